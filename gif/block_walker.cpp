// WalkToImage: from a block introducer to the next image descriptor, noting
// transparency and where an XMP packet lies on the way.
#include <cstring>

#include "gif/damage.h"
#include "gif/descriptor.h"
#include "gif/stream_io.h"
#include "gif/stream_steps.h"
#include "lzw/lzw.h"

namespace gif {

namespace {

constexpr uint8_t kImageIntroducer = 0x2C;  // ","
constexpr uint8_t kExtensionIntroducer = 0x21; // "!"
constexpr uint8_t kTrailer = 0x3B;              // ";"
constexpr uint32_t kScreenEnd = 13;             // signature, version and logical screen descriptor
constexpr uint8_t kGraphicControlLabel = 0xF9;
constexpr uint8_t kApplicationLabel = 0xFF;
constexpr uint8_t kApplicationBlockSize = 11;
constexpr uint8_t kTransparentFlag = 0x01;
constexpr uint32_t kTrailerStepShort = 255;   // after 0x01 0xFF (0xFE): lands after the terminator
constexpr uint32_t kTrailerStepLong = 256;    // after 0x01 0xFE

// The packet-end scan stops at either byte; only 0x01 can begin the trailer.
constexpr uint8_t kScanTrailerStart = 0x01;
constexpr uint8_t kScanNoTrailer = 0x00;

bool ReadByte(GifState& s, uint8_t& byte) { return StreamRead(s, &byte, 1) == 1; }

// A Graphic Control data sub-block: the first one with its transparency bit
// set in this walk supplies the index for the image the walk finds.
void ApplyGraphicControl(GifState& s, bool& gceSeen) {
    uint8_t control[4] = {};
    if (StreamRead(s, control, sizeof control) != sizeof control) return; // unread bytes apply nothing
    if ((control[0] & kTransparentFlag) && !gceSeen) {
        s.save.walkTransparent = 1;
        s.save.walkTransparentIndex = control[3];
        gceSeen = true;
    }
}

enum class XmpScan { NotXmp, WalkAsSubBlocks, Finished, StreamEnded };

// The two identifiers of a looping extension, whose sub-block holds a loop count.
bool IsLoopExtension(const uint8_t* identifier, const uint8_t* authentication) {
    return (std::memcmp(identifier, "NETSCAPE", 8) == 0 && std::memcmp(authentication, "2.0", 3) == 0) ||
           (std::memcmp(identifier, "ANIMEXTS", 8) == 0 && std::memcmp(authentication, "1.0", 3) == 0);
}

// The trailer's bytes after 0x01 0xFF 0xFE: 0xFD down to 0x00, then the terminator.
bool IsTrailerRest(const uint8_t (&rest)[kTrailerStepShort]) {
    for (uint32_t i = 0; i + 1 < kTrailerStepShort; ++i)
        if (rest[i] != uint8_t(0xFD - i)) return false;
    return rest[kTrailerStepShort - 1] == 0;
}

// An application sub-block of 11 bytes. For "XMP Data"/"XMP" the packet's raw
// bytes follow; its end is found by scanning for the trailer.
XmpScan LocateXmp(GifProc* p) {
    GifState& s = p->state;
    const uint32_t identifierPos = StreamTell(s);
    uint8_t identifier[8] = {};
    uint8_t authentication[3] = {};
    const uint32_t gotIdentifier = StreamRead(s, identifier, sizeof identifier);
    const uint32_t gotAuthentication = StreamRead(s, authentication, sizeof authentication);
    const bool complete = gotIdentifier == sizeof identifier && gotAuthentication == sizeof authentication;
    if (complete && IsLoopExtension(identifier, authentication)) NoteLoopExtension(p, identifierPos);
    if (!complete || std::memcmp(identifier, "XMP Data", 8) != 0 || std::memcmp(authentication, "XMP", 3) != 0)
        return XmpScan::NotXmp;

    const uint32_t packetPos = StreamTell(s);
    uint8_t scan = 0xFF;
    while (scan != kScanTrailerStart && scan != kScanNoTrailer)
        if (!ReadByte(s, scan)) return XmpScan::StreamEnded;
    if (scan == kScanNoTrailer) {
        Note(p, GF_NOTE_XMP_NO_TRAILER, packetPos);
        return XmpScan::WalkAsSubBlocks;
    }

    uint8_t b1 = 0;
    if (!ReadByte(s, b1)) return XmpScan::StreamEnded;
    uint32_t step = kTrailerStepShort;
    if (b1 == 0xFF) {
        uint8_t b2 = 0;
        if (!ReadByte(s, b2)) return XmpScan::StreamEnded;
        // QuirkXmpWithoutTrailer: only a packet whose trailer is recognised
        // replaces the one known, its position and length together; another
        // would send the host bytes that are not its packet.
        if (b2 == 0xFE) {
            s.save.xmpPos = packetPos;
            s.save.xmpLen = StreamTell(s) - packetPos - 3;
            // QuirkTrailerStepMustLandOnABlock (below), for the trailer itself:
            // the step is taken only over the trailer's own bytes.
            uint8_t rest[kTrailerStepShort];
            const bool whole = StreamRead(s, rest, sizeof rest) == sizeof rest && IsTrailerRest(rest);
            return whole ? XmpScan::Finished : XmpScan::WalkAsSubBlocks;
        } else {
            Note(p, GF_NOTE_XMP_NO_TRAILER, packetPos);
        }
    } else if (b1 == 0xFE) {
        step = kTrailerStepLong;
    } else {
        // A 0x01 that does not begin the trailer: some writers put ordinary
        // sub-blocks under this identifier, and the trailer is built so that a
        // sub-block walk entering it anywhere ends at its terminator.
        Note(p, GF_NOTE_XMP_NO_TRAILER, packetPos);
        return XmpScan::WalkAsSubBlocks;
    }
    StreamSkip(s, step);
    // QuirkTrailerStepMustLandOnABlock: a step that lands on no introducer went
    // through no trailer of ours; the packet is walked as sub-blocks instead, as
    // readers that know no XMP do, so the image after a damaged one is not lost.
    const uint32_t landing = StreamTell(s);
    uint8_t next = 0;
    if (!ReadByte(s, next) || (next != kExtensionIntroducer && next != kImageIntroducer && next != kTrailer))
        return XmpScan::WalkAsSubBlocks;
    StreamSeek(s, landing);
    return XmpScan::Finished;
}

// Steps over sub-blocks up to and past their terminator. False when the stream ends first.
bool SkipSubBlocks(GifState& s) {
    for (uint8_t size = 0;;) {
        if (!ReadByte(s, size)) return false;
        if (size == 0) return true;
        StreamSkip(s, size);
    }
}

// What follows a ",". QuirkCutDescriptorIsNoImage: a descriptor, colour table
// or minimum code size byte cut off is no image, so the file ends with the image
// before it instead of aborting on it. QuirkNoPixelsSteppedOver: an image of
// width or height 0 has nothing to deliver; the walk steps over it with its
// data, so the images after it are not lost. QuirkImpossibleCodeSizeSteppedOver:
// so is an image whose minimum code size is 12 or more, whose clear code no
// 12-bit code can hold.
enum class Descriptor { Image, QuirkNoPixelsSteppedOver, QuirkImpossibleCodeSizeSteppedOver, QuirkCutDescriptorIsNoImage };

Descriptor CheckDescriptor(GifState& s) {
    uint8_t d[kDescriptorSize];
    if (StreamRead(s, d, kDescriptorSize) != kDescriptorSize) return Descriptor::QuirkCutDescriptorIsNoImage;
    const uint8_t flags = DescriptorFlags(d);
    if (flags & kLocalTableFlag) StreamSkip(s, LocalTableBytes(flags));
    uint8_t minCodeSize = 0;
    if (!ReadByte(s, minCodeSize)) return Descriptor::QuirkCutDescriptorIsNoImage;
    if (DescriptorWidth(d) == 0 || DescriptorHeight(d) == 0) return Descriptor::QuirkNoPixelsSteppedOver;
    if (minCodeSize >= lzw::kImpossibleMinCodeSize) return Descriptor::QuirkImpossibleCodeSizeSteppedOver;
    return Descriptor::Image;
}

uint16_t WalkBlocks(GifProc* p) {
    GifState& s = p->state;
    bool gceSeen = false;
    // Transparency belongs to the image its extension precedes, not to later
    // ones; it travels in the save record with the image it belongs to.
    s.save.walkTransparent = 0;
    s.save.walkTransparentIndex = 0;

    // The file ends without its trailer at the stream's position.
    const auto noTrailer = [&] {
        Note(p, GF_NOTE_NO_TRAILER, StreamTell(s));
        return uint16_t(0);
    };
    for (;;) {
        uint8_t introducer = 0;
        if (!ReadByte(s, introducer)) return noTrailer();
        if (introducer == kImageIntroducer) {
            const uint32_t descPos = StreamTell(s);
            const Descriptor d = CheckDescriptor(s);
            if (d == Descriptor::QuirkCutDescriptorIsNoImage) return noTrailer();
            if (d == Descriptor::Image) {
                s.save.imagePos = descPos;
                s.save.walkKnown = 1;
                return 1;
            }
            // Stepped over with its data; noted even when the file ends inside it.
            Note(p, d == Descriptor::QuirkNoPixelsSteppedOver ? GF_NOTE_NO_PIXELS : GF_NOTE_IMPOSSIBLE_CODE_SIZE,
                 descPos);
            if (!SkipSubBlocks(s)) return noTrailer();
            // Stepped over: the transparency its extension gave goes with it.
            gceSeen = false;
            s.save.walkTransparent = 0;
            s.save.walkTransparentIndex = 0;
            continue;
        }
        if (introducer == kTrailer) return 0;
        if (introducer != kExtensionIntroducer) {
            Note(p, GF_NOTE_NO_BLOCK, StreamTell(s) - 1);
            return 0;
        }
        uint8_t label = 0;
        ReadByte(s, label); // a short stream shows up at the size byte

        for (;;) {
            uint8_t size = 0;
            const bool haveSize = ReadByte(s, size);
            uint32_t start = StreamTell(s);
            if (!haveSize) return noTrailer();
            // Without a position no sub-block can be skipped: seeking to it would wrap round.
            if (start == kNoPosition) return 0;
            if (label == kGraphicControlLabel && size != 0) {
                ApplyGraphicControl(s, gceSeen);
            } else if (label == kApplicationLabel && size == kApplicationBlockSize) {
                const XmpScan scan = LocateXmp(p);
                if (scan == XmpScan::StreamEnded) return noTrailer();
                if (scan == XmpScan::Finished) {
                    size = 0;
                    start = StreamTell(s);
                }
            }
            StreamSeek(s, start + size);
            if (size == 0) break;
        }
    }
}

} // namespace

uint16_t WalkToImage(GifProc* p) { return WalkBlocks(p); }

void EnsureWalkKnown(GifProc* p) {
    GifState& s = p->state;
    GifSave& v = s.save;
    if (v.walkKnown) return;
    const uint32_t target = v.imagePos;
    // The packet known at an image is the last one found before it.
    v.xmpPos = v.xmpLen = 0;
    StreamSeek(s, kScreenEnd + (s.hasGlobalTable ? 3u * s.globalEntries : 0));
    while (WalkBlocks(p) && v.imagePos < target) {
        StreamSeek(s, v.imagePos);
        CheckDescriptor(s); // an image: the walk found it
        if (!SkipSubBlocks(s)) break; // its data
    }
    if (v.imagePos != target) { // a record naming no image a walk finds: nothing is known of it
        v.walkTransparent = v.walkTransparentIndex = 0;
        v.xmpPos = v.xmpLen = 0;
    }
    v.imagePos = target;
    v.walkKnown = 1;
}

} // namespace gif

// WalkBlocks: from a block introducer to the next image descriptor, noting
// transparency and where an XMP packet lies on the way.
#include <cstring>

#include "gif/block_walker.h"

#include "gif/damage.h"
#include "gif/descriptor.h"
#include "gif/stream_buffers.h"
#include "gif/gif_blocks.h"
#include "gif/stream_io.h"
#include "lzw/lzw.h"

namespace gif {

namespace {

// An XMP packet's trailer: 0x01, then every byte from 0xFF down to 0x00, then
// the terminator. Its first three bytes tell where the packet ends; only the
// whole of it is stepped over.
constexpr uint8_t kTrailerCountdownTop = 0xFF;
constexpr uint32_t kTrailerHeadSize = 3;     // 0x01 0xFF 0xFE
constexpr uint32_t kTrailerAfterStart = 257; // 0xFF down to 0x00, then the terminator

// The packet-end scan stops at either byte; only 0x01 can begin the trailer.
constexpr uint8_t kScanTrailerStart = 0x01;
constexpr uint8_t kScanNoTrailer = 0x00;

// A skip shorter than this past the last read is read through, one read
// instead of a seek and a read.
constexpr uint32_t kReadThrough = kWalkBufSize / 2;
// The first read of a walk asks for this much: the walk between two frames
// (a control extension, the descriptor, a local table, the code size byte)
// fits, and a host copies less than a whole block for it.
constexpr uint32_t kFirstRead = 1024;

// The walk's view of the stream: blocks of up to kWalkBufSize bytes, parsed
// from memory. `pos` is where a reader going byte by byte would stand, and the
// stream is put there when the walk ends.
struct Input {
    GifState* s = nullptr;
    uint8_t* buf = nullptr;
    uint32_t pos = 0;           // the walk's position
    uint32_t bufPos = 0;        // stream position of buf[0]
    uint32_t len = 0;           // bytes in buf; the stream stands at bufPos + len
    uint32_t end = kNoPosition; // the stream's end, once a read delivered nothing
    bool readOnce = false;      // a block was read: the next ask is a whole one
};

Input Placed(GifState& s, uint32_t pos, uint32_t bufPos, uint32_t len) {
    Input in;
    in.s = &s;
    in.buf = WalkBuf(s);
    in.pos = pos;
    in.bufPos = bufPos;
    in.len = len;
    in.readOnce = len != 0;
    return in;
}

// From where the stream stands.
Input Here(GifState& s) {
    const uint32_t at = StreamTell(s);
    return Placed(s, at, at, 0);
}

uint32_t Avail(const Input& in) {
    const uint32_t into = in.pos - in.bufPos;
    return in.pos >= in.bufPos && into <= in.len ? in.len - into : 0;
}

// At least n bytes from pos in buf, as far as the stream has them. A read may
// deliver fewer bytes than asked before the end; only one that delivers none
// marks the end.
uint32_t Fill(Input& in, uint32_t n) {
    for (uint32_t avail = Avail(in); avail < n; avail = Avail(in)) {
        if (in.end != kNoPosition && in.pos + avail >= in.end) return avail;
        const uint32_t streamAt = in.bufPos + in.len;
        if (avail > 0) { // the tail runs on to where the stream stands
            std::memmove(in.buf, in.buf + (in.pos - in.bufPos), avail);
            in.bufPos = in.pos;
            in.len = avail;
        } else if (in.pos >= streamAt && in.pos - streamAt < kReadThrough) {
            in.bufPos = streamAt;
            in.len = 0;
        } else {
            StreamSeek(*in.s, in.pos);
            in.bufPos = in.pos;
            in.len = 0;
        }
        const uint32_t room = kWalkBufSize - in.len;
        const uint32_t got = StreamRead(*in.s, in.buf + in.len, in.readOnce || room < kFirstRead ? room : kFirstRead);
        in.readOnce = true;
        in.len += got;
        if (got == 0) in.end = in.bufPos + in.len;
    }
    return Avail(in);
}

// Up to n bytes into out; how many the stream had.
uint32_t ReadBytes(Input& in, void* out, uint32_t n) {
    const uint32_t avail = Fill(in, n);
    const uint32_t got = avail < n ? avail : n;
    std::memcpy(out, in.buf + (in.pos - in.bufPos), got);
    in.pos += got;
    return got;
}

bool ReadByte(Input& in, uint8_t& byte) {
    if (in.pos - in.bufPos < in.len && in.pos >= in.bufPos) {
        byte = in.buf[in.pos++ - in.bufPos];
        return true;
    }
    return ReadBytes(in, &byte, 1) == 1;
}

void Skip(Input& in, uint32_t count) { in.pos = Forward(in.pos, count); }

void SeekTo(Input& in, uint32_t position) { in.pos = position; }

uint32_t Position(const Input& in) { return in.pos; }

// The stream put where the walk stands.
void Finish(const Input& in) {
    if (in.bufPos + in.len != in.pos) StreamSeek(*in.s, in.pos);
}

// A Graphic Control data sub-block of `size` bytes: the first one with its
// transparency bit set in this walk supplies the index for the image the walk
// finds. QuirkShortControlHoldsNoIndex: one too short to hold the index gives
// none, and is noted; an index is never taken from the bytes after it.
void ApplyGraphicControl(GifProc* p, Input& in, uint8_t size, bool& gceSeen) {
    GifState& s = p->state;
    const uint32_t at = Position(in);
    uint8_t control[kGraphicControlBlockSize] = {};
    const uint32_t own = size < sizeof control ? size : uint32_t(sizeof control);
    if (ReadBytes(in, control, own) != own) return; // unread bytes apply nothing
    if (!(control[kGraphicControlFlagsPos] & kTransparentFlag) || gceSeen) return;
    if (own <= kTransparentIndexPos) {
        Note(p, GF_NOTE_SHORT_GRAPHIC_CONTROL, at);
        return;
    }
    s.save.walkTransparent = 1;
    s.save.walkTransparentIndex = control[kTransparentIndexPos];
    gceSeen = true;
}

enum class XmpScan { NotXmp, WalkAsSubBlocks, Finished, StreamEnded };

// The two identifiers of a looping extension, whose sub-block holds a loop count.
bool IsLoopExtension(const uint8_t* identifier, const uint8_t* authentication) {
    return (std::memcmp(identifier, "NETSCAPE", 8) == 0 && std::memcmp(authentication, "2.0", 3) == 0) ||
        (std::memcmp(identifier, "ANIMEXTS", 8) == 0 && std::memcmp(authentication, "1.0", 3) == 0);
}

// The packet's bytes up to the first 0x01 or 0x00: false when the stream ends first.
bool ScanPacket(Input& in, uint8_t& scan) {
    for (;;) {
        const uint32_t avail = Fill(in, 1);
        if (avail == 0) return false;
        const uint8_t* from = in.buf + (in.pos - in.bufPos);
        for (uint32_t i = 0; i < avail; ++i) {
            if (from[i] == kScanTrailerStart || from[i] == kScanNoTrailer) {
                scan = from[i];
                in.pos += i + 1;
                return true;
            }
        }
        in.pos += avail;
    }
}

// How the bytes after a packet's 0x01 stand against the trailer's 0xFF down to
// 0x00 and its terminator, `got` of them read.
enum class Trailer { Whole, HeadOnly, CutBeforeHead, NotTrailer };

uint8_t TrailerByteAfterStart(uint32_t i) {
    return i + 1 < kTrailerAfterStart ? uint8_t(kTrailerCountdownTop - i) : kBlockTerminator;
}

Trailer TrailerAfterStart(const uint8_t (&rest)[kTrailerAfterStart], uint32_t got) {
    uint32_t same = 0; // bytes from the first on that are the trailer's
    while (same < got && rest[same] == TrailerByteAfterStart(same)) ++same;
    if (same == kTrailerAfterStart) return Trailer::Whole;
    if (same >= kTrailerHeadSize - 1) return Trailer::HeadOnly; // 0xFF 0xFE: the packet ends at the 0x01
    return same == got ? Trailer::CutBeforeHead : Trailer::NotTrailer;
}

// An application sub-block of 11 bytes. For "XMP Data"/"XMP" the packet's raw
// bytes follow; its end is found by scanning for the trailer.
XmpScan LocateXmp(GifProc* p, Input& in) {
    GifState& s = p->state;
    const uint32_t identifierPos = Position(in);
    uint8_t identifier[8] = {};
    uint8_t authentication[3] = {};
    const uint32_t gotIdentifier = ReadBytes(in, identifier, sizeof identifier);
    const uint32_t gotAuthentication = ReadBytes(in, authentication, sizeof authentication);
    const bool complete = gotIdentifier == sizeof identifier && gotAuthentication == sizeof authentication;
    if (complete && IsLoopExtension(identifier, authentication)) NoteLoopExtension(p, identifierPos);
    if (!complete || std::memcmp(identifier, "XMP Data", 8) != 0 || std::memcmp(authentication, "XMP", 3) != 0)
        return XmpScan::NotXmp;

    const uint32_t packetPos = Position(in);
    uint8_t scan = 0;
    if (!ScanPacket(in, scan)) return XmpScan::StreamEnded;
    if (scan == kScanNoTrailer) {
        Note(p, GF_NOTE_XMP_NO_TRAILER, packetPos);
        return XmpScan::WalkAsSubBlocks;
    }
    const uint32_t trailerPos = Position(in) - 1;
    uint8_t rest[kTrailerAfterStart];
    const Trailer trailer = TrailerAfterStart(rest, ReadBytes(in, rest, sizeof rest));
    switch (trailer) {
        case Trailer::CutBeforeHead:
            return XmpScan::StreamEnded;
        case Trailer::NotTrailer:
            Note(p, GF_NOTE_XMP_NO_TRAILER, packetPos);
            break;
        case Trailer::Whole:
        case Trailer::HeadOnly:
            // QuirkXmpWithoutTrailer: only a packet whose trailer is recognised
            // replaces the one known, its position and length together; another
            // would send the host bytes that are not its packet.
            s.save.xmpPos = packetPos;
            s.save.xmpLen = trailerPos - packetPos;
            break;
    }
    // QuirkTrailerStepOnlyOverTheTrailer: the step is taken over the trailer's
    // own bytes only. Any other packet (a 0x01 in its text, a trailer damaged or
    // cut, ordinary sub-blocks under this identifier) is walked as sub-blocks
    // from its first byte, as readers that know no XMP do; the trailer is built
    // so that such a walk entering it anywhere ends at its terminator.
    return trailer == Trailer::Whole ? XmpScan::Finished : XmpScan::WalkAsSubBlocks;
}

// Steps over sub-blocks up to and past their terminator. False when the stream ends first.
bool SkipSubBlocks(Input& in) {
    for (uint8_t size = 0;;) {
        if (!ReadByte(in, size)) return false;
        if (size == 0) return true;
        Skip(in, size);
    }
}

// What follows a ",". QuirkCutDescriptorIsNoImage: a descriptor, colour table
// or minimum code size byte cut off is no image, so the file ends with the image
// before it instead of aborting on it. QuirkNoPixelsSteppedOver: an image of
// width or height 0 has nothing to deliver; the walk steps over it with its
// data, so the images after it are not lost. QuirkImpossibleCodeSizeSteppedOver:
// so is an image whose minimum code size is 12 or more, whose clear code no
// 12-bit code can hold.
enum class Descriptor {
    Image,
    QuirkNoPixelsSteppedOver,
    QuirkImpossibleCodeSizeSteppedOver,
    QuirkCutDescriptorIsNoImage
};

Descriptor CheckDescriptor(Input& in) {
    GifState& s = *in.s;
    const uint32_t descPos = Position(in);
    uint8_t d[kDescriptorSize];
    if (ReadBytes(in, d, kDescriptorSize) != kDescriptorSize) return Descriptor::QuirkCutDescriptorIsNoImage;
    // Set-up takes it from here instead of reading it again, and the code size byte.
    s.walked.pos = descPos;
    std::memcpy(s.walked.bytes, d, kDescriptorSize);
    s.walked.codeSizeRead = 0;
    const uint8_t flags = DescriptorFlags(d);
    if (flags & kLocalTableFlag) Skip(in, LocalTableBytes(flags));
    uint8_t minCodeSize = 0;
    if (!ReadByte(in, minCodeSize)) return Descriptor::QuirkCutDescriptorIsNoImage;
    s.walked.codeSize = minCodeSize;
    s.walked.codeSizeRead = 1;
    if (DescriptorWidth(d) == 0 || DescriptorHeight(d) == 0) return Descriptor::QuirkNoPixelsSteppedOver;
    if (minCodeSize >= lzw::kImpossibleMinCodeSize) return Descriptor::QuirkImpossibleCodeSizeSteppedOver;
    return Descriptor::Image;
}

uint16_t WalkBlocks(GifProc* p, Input& in) {
    GifState& s = p->state;
    bool gceSeen = false;
    // Transparency belongs to the image its extension precedes, not to later
    // ones; it travels in the save record with the image it belongs to.
    s.save.walkTransparent = 0;
    s.save.walkTransparentIndex = 0;

    // The file ends without its trailer: where the stream ran out, not where a
    // length byte reached past it.
    const auto noTrailer = [&] {
        Note(p, GF_NOTE_NO_TRAILER, in.end < in.pos ? in.end : in.pos);
        return uint16_t(0);
    };
    for (;;) {
        uint8_t introducer = 0;
        if (!ReadByte(in, introducer)) return noTrailer();
        if (introducer == kImageIntroducer) {
            const uint32_t descPos = Position(in);
            const Descriptor d = CheckDescriptor(in);
            if (d == Descriptor::QuirkCutDescriptorIsNoImage) return noTrailer();
            if (d == Descriptor::Image) {
                s.save.imagePos = descPos;
                s.save.walkKnown = 1;
                return 1;
            }
            // Stepped over with its data; noted even when the file ends inside it.
            Note(p, d == Descriptor::QuirkNoPixelsSteppedOver ? GF_NOTE_NO_PIXELS : GF_NOTE_IMPOSSIBLE_CODE_SIZE,
                 descPos);
            if (!SkipSubBlocks(in)) return noTrailer();
            // Stepped over: the transparency its extension gave goes with it.
            gceSeen = false;
            s.save.walkTransparent = 0;
            s.save.walkTransparentIndex = 0;
            continue;
        }
        if (introducer == kTrailer) return 0;
        if (introducer != kExtensionIntroducer) {
            Note(p, GF_NOTE_NO_BLOCK, Position(in) - 1);
            return 0;
        }
        uint8_t label = 0;
        ReadByte(in, label); // a short stream shows up at the size byte

        for (;;) {
            uint8_t size = 0;
            const bool haveSize = ReadByte(in, size);
            uint32_t start = Position(in);
            if (!haveSize) return noTrailer();
            if (label == kGraphicControlLabel && size != 0) {
                ApplyGraphicControl(p, in, size, gceSeen);
            } else if (label == kApplicationLabel && size == kApplicationBlockSize) {
                const XmpScan scan = LocateXmp(p, in);
                if (scan == XmpScan::StreamEnded) return noTrailer();
                if (scan == XmpScan::Finished) {
                    size = 0;
                    start = Position(in);
                }
            }
            SeekTo(in, Forward(start, size));
            if (size == 0) break;
        }
    }
}

bool XmpAsked(const GifState& s) { return s.xmpOutput != meta::XmpOutput::kNone; }

// QuirkFirstXmpPacketFromLater: with XMP asked for and no packet known at the
// image just found, the file's first packet a host can be given, wherever it
// stands, is taken as if it stood before that image, so metadata written after
// the images is not lost. The walk looks on once, seeking over image data; its
// position and every other field are left as they were.
void QuirkFirstXmpPacketFromLater(GifProc* p, Input& in) {
    GifState& s = p->state;
    if (!XmpAsked(s) || s.save.xmpLen != 0) return;
    const uint32_t back = in.pos;
    const GifSave kept = s.save;
    const uint32_t keptLoopPos = s.firstLoopPos;
    const WalkedDescriptor keptWalked = s.walked;
    const GfNotes keptNotes = p->notes;
    // Every image's data up to the first packet a host can be given.
    while (s.save.xmpLen == 0 && SkipSubBlocks(in) && WalkBlocks(p, in)) {}
    const uint32_t foundPos = s.save.xmpLen != 0 ? s.save.xmpPos : 0;
    const uint32_t foundLen = s.save.xmpLen;
    // Of what the look on met, only the packets it could not use are told now;
    // the rest is met again, and noted, when the walk gets there.
    const GfNotes met = p->notes;
    p->notes = keptNotes;
    for (uint32_t i = keptNotes.count; i < met.count; ++i) {
        const GfNote& n = met.ring[i % GF_NOTE_RING];
        if (n.kind == GF_NOTE_XMP_NO_TRAILER && i + GF_NOTE_RING >= met.count)
            Note(p, GF_NOTE_XMP_NO_TRAILER, n.position);
    }
    s.save = kept;
    s.firstLoopPos = keptLoopPos;
    s.walked = keptWalked;
    s.save.xmpPos = foundPos;
    s.save.xmpLen = foundLen;
    in.pos = back;
}

} // namespace

uint16_t WalkBlocks(GifProc* p) {
    Input in = Here(p->state);
    const uint16_t found = WalkBlocks(p, in);
    Finish(in);
    return found;
}

uint16_t WalkToFirstImage(GifProc* p, uint32_t walkStart, uint32_t got, uint32_t at) {
    Input in = Placed(p->state, walkStart, at - got, got);
    const uint16_t found = WalkBlocks(p, in);
    if (found) QuirkFirstXmpPacketFromLater(p, in);
    Finish(in);
    return found;
}

void EnsureWalkKnown(GifProc* p) {
    GifState& s = p->state;
    GifSave& v = s.save;
    if (v.walkKnown) return;
    const uint32_t target = v.imagePos;
    // The packet known at an image is the last one found before it.
    v.xmpPos = v.xmpLen = 0;
    StreamSeek(s, kHeaderSize + (s.hasGlobalTable ? kColourEntrySize * s.globalEntries : 0));
    Input in = Here(s);
    while (WalkBlocks(p, in) && v.imagePos < target) {
        if (!SkipSubBlocks(in)) break; // its data
    }
    if (v.imagePos != target) { // a record naming no image a walk finds: nothing is known of it
        v.walkTransparent = v.walkTransparentIndex = 0;
        v.xmpPos = v.xmpLen = 0;
    } else {
        QuirkFirstXmpPacketFromLater(p, in); // as the walk at open found it
    }
    Finish(in);
    v.imagePos = target;
    v.walkKnown = 1;
}

} // namespace gif

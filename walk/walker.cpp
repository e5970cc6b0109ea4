// Next: one step of the block grammar, from where the walk stands to the next
// value it can give.
#include <cstring>

#include "walk/walk.h"

namespace walk {

namespace {

constexpr uint8_t kScanNoTrailer = 0x00; // the packet-end scan stops at it too: no trailer can follow

// The identifiers of a looping extension, whose next sub-block holds a loop count.
bool IsLooping(const uint8_t* identifier, const uint8_t* authCode) {
    return (std::memcmp(identifier, "NETSCAPE", kIdentifierSize) == 0 &&
            std::memcmp(authCode, "2.0", kAuthCodeSize) == 0) ||
        (std::memcmp(identifier, "ANIMEXTS", kIdentifierSize) == 0 && std::memcmp(authCode, "1.0", kAuthCodeSize) == 0);
}

bool IsXmp(const uint8_t* identifier, const uint8_t* authCode) {
    return std::memcmp(identifier, "XMP Data", kIdentifierSize) == 0 &&
        std::memcmp(authCode, "XMP", kAuthCodeSize) == 0;
}

// Values are made in the caller's place, field by field: one built aside and
// copied would be read back in wide loads over its narrow stores, which the
// processor cannot forward.
void Init(Value& v, Kind kind, uint32_t pos) {
    v = Value{};
    v.kind = kind;
    v.pos = pos;
}

void Queue(Walker& w, Kind kind, uint8_t detail, uint32_t pos) {
    if (w.pendingCount == sizeof w.pending / sizeof w.pending[0]) return; // no step queues more
    w.pending[w.pendingCount++] = Pending{kind, detail, {}, pos};
}

void QueueNote(Walker& w, NoteKind kind, uint32_t pos) { Queue(w, Kind::kNote, uint8_t(kind), pos); }

// The walk is over once the queue is given: the note of a missing trailer at the
// source's real end comes before the end.
void QueueCut(Walker& w, Input& in, End end) {
    const uint32_t realEnd = RealEnd(in);
    QueueNote(w, NoteKind::kNoTrailer, realEnd);
    Queue(w, Kind::kEnd, uint8_t(end), realEnd);
    w.state = State::kEnded;
}

void FromPending(Walker& w, Value& v) {
    const Pending p = w.pending[w.pendingNext++];
    if (w.pendingNext == w.pendingCount) w.pendingNext = w.pendingCount = 0;
    Init(v, p.kind, p.pos);
    switch (p.kind) {
        case Kind::kNote:
            v.note.kind = NoteKind(p.detail);
            break;
        case Kind::kEnd:
            v.end = End(p.detail);
            w.end = v.end;
            w.endPos = p.pos;
            break;
        case Kind::kExtensionEnd:
        case Kind::kImageEnd:
            v.cut = p.detail;
            v.label = w.label;
            break;
        default:
            break;
    }
}

// With payloads: the span's bytes, as far as the source has them.
void TakePayload(Walker& w, Input& in, Value& v, uint32_t bytes) {
    if (!w.payloads) return;
    const uint32_t avail = Fill(in, bytes);
    v.got = avail < bytes ? avail : bytes;
    v.data = v.got != 0 ? At(in) : nullptr;
}

// Ends the walk at once with `end` at `pos`.
void Ended(Walker& w, End end, uint32_t pos, Value& v) {
    w.state = State::kEnded;
    Queue(w, Kind::kEnd, uint8_t(end), pos);
    FromPending(w, v);
}

void Header(Walker& w, Input& in, Value& v) {
    uint8_t h[kHeaderSize] = {};
    const uint32_t got = ReadBytes(in, h, kHeaderSize);
    // Fewer bytes than the signature, all of them its own, are a cut header.
    const uint32_t signature = got < kVersionPos ? got : kVersionPos;
    if (std::memcmp(h, kSignature, signature) != 0 || got == 0) return Ended(w, End::kNotGif, 0, v);
    if (got < kHeaderSize) return Ended(w, End::kCutInHeader, got, v);
    Init(v, Kind::kHeader, 0);
    Screen& s = v.screen;
    std::memcpy(s.version, h + kVersionPos, kVersionSize);
    s.width = Le16(h + kScreenWidthPos);
    s.height = Le16(h + kScreenHeightPos);
    s.flags = h[kScreenFlagsPos];
    s.background = h[kBackgroundPos];
    s.aspect = h[kAspectPos];
    s.hasTable = (s.flags & kGlobalTableFlag) != 0;
    s.tableBits = uint8_t(TableBits(s.flags));
    s.tableEntries = uint16_t(TableEntries(s.flags));
    s.tablePos = kGlobalTablePos;
    s.tableBytes = s.hasTable ? TableBytes(s.flags) : 0;
    if (std::memcmp(s.version, "87a", kVersionSize) != 0 && std::memcmp(s.version, "89a", kVersionSize) != 0)
        QueueNote(w, NoteKind::kSignatureVersion, kVersionPos);
    if (s.hasTable) {
        v.size = s.tableBytes;
        TakePayload(w, in, v, s.tableBytes);
        Skip(in, s.tableBytes);
    }
    w.tableEnd = kHeaderSize + s.tableBytes;
    w.state = State::kBlock;
}

// The fields of a descriptor's bytes into m, which is zero.
void FillDescriptor(const uint8_t* d, Image& m) {
    m.left = Le16(d + kDescriptorLeftPos);
    m.top = Le16(d + kDescriptorTopPos);
    m.width = Le16(d + kDescriptorWidthPos);
    m.height = Le16(d + kDescriptorHeightPos);
    m.flags = d[kDescriptorFlagsPos];
    m.interlaced = (m.flags & kInterlaceFlag) != 0;
    m.hasTable = (m.flags & kLocalTableFlag) != 0;
    if (m.hasTable) {
        m.tableBits = uint8_t(TableBits(m.flags));
        m.tableEntries = uint16_t(TableEntries(m.flags));
    }
}

// An image no decoder can give pixels of is stepped over with its data, and
// noted, so the images after it are not lost. QuirkNoPixelsSteppedOver: width
// or height 0, nothing to deliver. QuirkImpossibleCodeSizeSteppedOver: a
// minimum code size whose clear code no 12-bit code can hold.
StepOver StepOverOf(const Image& m) {
    if (m.width == 0 || m.height == 0) return StepOver::kNoPixels;
    if (m.minCodeSize >= kImpossibleMinCodeSize) return StepOver::kImpossibleCodeSize;
    return StepOver::kNo;
}

// After the ",": the descriptor, its local table stepped over, the minimum code size byte.
void Descriptor(Walker& w, Input& in, Value& v) {
    const uint32_t descPos = in.pos;
    uint8_t d[kDescriptorSize];
    // QuirkCutDescriptorIsNoImage: a descriptor, colour table or minimum code
    // size byte cut off is no image, so the file ends with the image before it.
    if (ReadBytes(in, d, kDescriptorSize) != kDescriptorSize) {
        QueueCut(w, in, End::kCutInDescriptor);
        return FromPending(w, v);
    }
    Init(v, Kind::kImage, descPos);
    Image& m = v.image;
    FillDescriptor(d, m);
    if (m.hasTable) {
        m.tablePos = in.pos;
        Skip(in, TableBytes(m.flags));
    }
    m.dataPos = in.pos;
    if (!ReadByte(in, m.minCodeSize)) {
        QueueCut(w, in, End::kCutInDescriptor);
        return FromPending(w, v);
    }
    m.stepOver = StepOverOf(m);
    if (m.stepOver == StepOver::kNoPixels) QueueNote(w, NoteKind::kNoPixels, descPos);
    if (m.stepOver == StepOver::kImpossibleCodeSize) QueueNote(w, NoteKind::kImpossibleCodeSize, descPos);
    w.state = State::kImageData;
}

void Block(Walker& w, Input& in, Value& v) {
    uint8_t introducer = 0;
    if (!ReadByte(in, introducer)) {
        const uint32_t realEnd = RealEnd(in);
        QueueCut(w, in, realEnd < w.tableEnd ? End::kCutInHeader : End::kCutAtBlock);
        return FromPending(w, v);
    }
    const uint32_t at = in.pos - 1;
    switch (introducer) {
        case kImageIntroducer:
            return Descriptor(w, in, v);
        case kExtensionIntroducer: {
            uint8_t label = 0;
            ReadByte(in, label); // a short source shows up at the size byte
            w.label = label;
            w.afterLoop = 0;
            w.state = State::kSubBlocks;
            Init(v, Kind::kExtension, at);
            v.label = label;
            return;
        }
        case kTrailer:
            w.state = State::kEnded;
            Queue(w, Kind::kEnd, uint8_t(End::kAtTrailer), at);
            return Init(v, Kind::kTrailerBlock, at);
        default:
            w.state = State::kEnded;
            QueueNote(w, NoteKind::kNoBlock, at);
            Queue(w, Kind::kEnd, uint8_t(End::kNoBlock), at);
            return FromPending(w, v);
    }
}

// A graphic control data sub-block of `size` bytes at `start`.
// QuirkShortControlHoldsNoIndex: its fields come from its own bytes only, so
// one shorter than 4 bytes gives none, never an index from the bytes after it;
// it is noted when its flags ask for transparency (the index it names is lost).
void GraphicControl(Walker& w, Input& in, uint32_t start, uint8_t size, Value& v) {
    Init(v, Kind::kGraphicControl, start);
    v.label = w.label;
    v.size = size;
    TakePayload(w, in, v, size);
    uint8_t c[kGraphicControlBlockSize] = {};
    const uint32_t own = size < kGraphicControlBlockSize ? size : kGraphicControlBlockSize;
    const uint32_t got = ReadBytes(in, c, own); // only bytes the source had
    if (got == kGraphicControlBlockSize) {
        Control& k = v.control;
        k.complete = 1;
        k.flags = c[kGraphicControlFlagsPos];
        k.disposal = uint8_t((k.flags >> kDisposalShift) & kDisposalMask);
        k.userInput = (k.flags & kUserInputFlag) != 0;
        k.transparent = (k.flags & kTransparentFlag) != 0;
        k.transparentIndex = c[kTransparentIndexPos];
        k.delay = Le16(c + kDelayPos);
    } else if (got == own && (c[kGraphicControlFlagsPos] & kTransparentFlag)) {
        QueueNote(w, NoteKind::kShortGraphicControl, start);
    }
    SeekTo(in, Forward(start, size));
}

// How the bytes after a packet's 0x01 stand against the trailer's 0xFF down to
// 0x00 and its terminator.
enum class Trailer {
    kWhole,         // all of it
    kHeadOnly,      // it begins 0xFF 0xFE, so the packet ends at the 0x01, but goes on otherwise or is cut
    kCutBeforeHead, // the source ends before 0xFF 0xFE could be told, every byte there the trailer's
    kOther,         // a byte that is not the trailer's before 0xFF 0xFE
};

constexpr uint32_t kTrailerAfterStart = kXmpTrailerSize - 1; // 0xFF down to 0x00, then the terminator
constexpr uint32_t kTrailerHeadAfterStart = 2;               // 0xFF 0xFE

uint8_t TrailerByteAfterStart(uint32_t i) {
    return i + 1 < kTrailerAfterStart ? uint8_t(kXmpCountdownTop - i) : kBlockTerminator;
}

// The trailer after the 0x01 that ended the packet's scan, read in one ask.
Trailer ReadTrailer(Input& in) {
    uint8_t rest[kTrailerAfterStart];
    const uint32_t got = ReadBytes(in, rest, sizeof rest);
    uint32_t same = 0; // bytes from the first on that are the trailer's
    while (same < got && rest[same] == TrailerByteAfterStart(same)) ++same;
    if (same == kTrailerAfterStart) return Trailer::kWhole;
    if (same >= kTrailerHeadAfterStart) return Trailer::kHeadOnly;
    return same == got ? Trailer::kCutBeforeHead : Trailer::kOther;
}

// The packet's bytes up to the first 0x01 or 0x00: false when the source ends first.
bool ScanPacket(Input& in, uint8_t& stop) {
    for (;;) {
        const uint32_t avail = Fill(in, 1);
        if (avail == 0) return false;
        const uint8_t* from = At(in);
        for (uint32_t i = 0; i < avail; ++i) {
            if (from[i] == kXmpTrailerStart || from[i] == kScanNoTrailer) {
                stop = from[i];
                in.pos += i + 1;
                return true;
            }
        }
        in.pos += avail;
    }
}

// The source ended inside the extension under way: the walk is over.
void QueueCutInExtension(Walker& w, Input& in) {
    Queue(w, Kind::kExtensionEnd, 1, RealEnd(in));
    QueueCut(w, in, End::kCutInExtension);
}

// After "XMP Data" "XMP". QuirkTrailerStepOnlyOverTheTrailer: the walk steps
// over a packet only by its whole trailer; any other packet (a 0x01 in its
// text, a trailer damaged or cut, ordinary sub-blocks under this identifier)
// is walked as sub-blocks from its first byte, as readers that know no XMP
// walk it, so no byte inside it can start a block; the trailer is built so
// that such a walk entering it anywhere ends at its terminator.
void XmpPacket(Walker& w, Input& in, Value& v) {
    const uint32_t packetPos = in.pos;
    Init(v, Kind::kXmpPacket, packetPos);
    v.label = w.label;
    uint8_t stop = 0;
    if (!ScanPacket(in, stop)) {
        v.size = in.pos - packetPos;
        QueueCutInExtension(w, in);
        return;
    }
    v.size = in.pos - 1 - packetPos;
    switch (stop == kXmpTrailerStart ? ReadTrailer(in) : Trailer::kOther) {
        case Trailer::kWhole:
            v.xmp.verified = v.xmp.lengthKnown = 1;
            w.state = State::kBlock;
            Queue(w, Kind::kExtensionEnd, 0, in.pos);
            return;
        case Trailer::kCutBeforeHead:
            QueueCutInExtension(w, in);
            return;
        case Trailer::kHeadOnly:
            v.xmp.lengthKnown = 1;
            break;
        case Trailer::kOther:
            QueueNote(w, NoteKind::kXmpNoTrailer, packetPos);
            break;
    }
    w.state = State::kSubBlocks;
    SeekTo(in, packetPos);
}

// An application data sub-block of 11 bytes at `start`.
void ApplicationBlock(Walker& w, Input& in, uint32_t start, Value& v) {
    Init(v, Kind::kApplication, start);
    v.label = w.label;
    v.size = kApplicationBlockSize;
    TakePayload(w, in, v, kApplicationBlockSize);
    Application& a = v.application;
    const uint32_t gotIdentifier = ReadBytes(in, a.identifier, kIdentifierSize);
    const uint32_t gotAuthCode = ReadBytes(in, a.authCode, kAuthCodeSize);
    a.complete = gotIdentifier == kIdentifierSize && gotAuthCode == kAuthCodeSize;
    if (!a.complete) {
        std::memset(a.identifier + gotIdentifier, 0, kIdentifierSize - gotIdentifier);
        std::memset(a.authCode + gotAuthCode, 0, kAuthCodeSize - gotAuthCode);
    }
    a.looping = a.complete && IsLooping(a.identifier, a.authCode);
    a.xmp = a.complete && IsXmp(a.identifier, a.authCode);
    if (a.xmp) w.state = State::kXmpPacket; // its packet is the next value
    if (a.looping) {
        w.afterLoop = 1;
        // The later of the two is the further one, whichever a walk met first.
        if (w.firstLoopPos == 0 || w.firstLoopPos == start) {
            w.firstLoopPos = start;
        } else {
            QueueNote(w, NoteKind::kLoopCounts, start > w.firstLoopPos ? start : w.firstLoopPos);
            if (start < w.firstLoopPos) w.firstLoopPos = start;
        }
    }
    if (!a.xmp) SeekTo(in, Forward(start, kApplicationBlockSize));
}

void PlainSubBlock(Walker& w, Input& in, uint32_t start, uint8_t size, Value& v) {
    Init(v, Kind::kSubBlock, start);
    v.label = w.label;
    v.size = size;
    TakePayload(w, in, v, size);
    if (w.afterLoop && v.got >= kLoopSubBlockSize && v.data[0] == kLoopSubBlockId) {
        v.hasLoopCount = 1;
        v.loopCount = Le16(v.data + 1);
    }
    w.afterLoop = 0;
    SeekTo(in, Forward(start, size));
}

// What a data sub-block of `size` bytes at `start` holds, by the extension's
// label: the one place that knows each kind of extension.
void ExtensionSubBlock(Walker& w, Input& in, uint32_t start, uint8_t size, Value& v) {
    switch (w.label) {
        case kGraphicControlLabel:
            return GraphicControl(w, in, start, size, v);
        case kApplicationLabel:
            // Every identifier-sized sub-block, not only the first.
            if (size == kApplicationBlockSize) return ApplicationBlock(w, in, start, v);
            break;
        default: // comments, plain text and labels GIF89a does not define: spans
            break;
    }
    PlainSubBlock(w, in, start, size, v);
}

void SubBlock(Walker& w, Input& in, Value& v) {
    uint8_t size = 0;
    if (!ReadByte(in, size)) {
        QueueCutInExtension(w, in);
        return FromPending(w, v);
    }
    const uint32_t start = in.pos;
    if (size == 0) {
        w.state = State::kBlock;
        Init(v, Kind::kExtensionEnd, start);
        v.label = w.label;
        return;
    }
    ExtensionSubBlock(w, in, start, size, v);
}

// The data of the image given last: sub-blocks up to and past their terminator.
void ImageData(Walker& w, Input& in, Value& v) {
    for (uint8_t size = 0;;) {
        if (!ReadByte(in, size)) {
            Queue(w, Kind::kImageEnd, 1, RealEnd(in));
            QueueCut(w, in, End::kCutInImageData);
            return FromPending(w, v);
        }
        if (size == 0) break;
        Skip(in, size);
    }
    w.state = State::kBlock;
    Init(v, Kind::kImageEnd, in.pos);
}

} // namespace

Image DescriptorOf(const uint8_t* d) {
    Image m{};
    FillDescriptor(d, m);
    return m;
}

Walker Begin(bool payloads) {
    Walker w{};
    w.state = State::kHeader;
    w.payloads = payloads;
    return w;
}

void ResumeAt(Walker& w, Input& in, uint32_t pos) {
    w.state = State::kBlock;
    w.pendingCount = w.pendingNext = 0;
    w.end = End::kNone;
    SeekTo(in, pos);
}

void NextInto(Walker& w, Input& in, Value& v) {
    if (w.pendingCount != 0) return FromPending(w, v);
    switch (w.state) {
        case State::kHeader:
            return Header(w, in, v);
        case State::kBlock:
            return Block(w, in, v);
        case State::kSubBlocks:
            return SubBlock(w, in, v);
        case State::kXmpPacket:
            return XmpPacket(w, in, v);
        case State::kImageData:
            return ImageData(w, in, v);
        case State::kEnded:
            break;
    }
    Init(v, Kind::kEnd, w.endPos);
    v.end = w.end;
}

} // namespace walk

// The filter's walk over the blocks between images, by the block grammar
// (walk/): a byte source over the host stream, and the one place that maps
// the grammar's values to the stream state and the host's notes.
#include "gif/block_walker.h"

#include "gif/damage.h"
#include "gif/stream_buffers.h"
#include "gif/stream_io.h"
#include "lzw/lzw.h"

namespace gif {

namespace {

static_assert(walk::kImpossibleMinCodeSize == lzw::kImpossibleMinCodeSize,
              "the walk steps over exactly the images the code stream refuses");

// The first read of a walk asks for this much: the walk between two frames
// (a control extension, the descriptor, a local table, the code size byte)
// fits, and a host copies less than a whole block for it.
constexpr uint32_t kFirstRead = 1024;

uint32_t ReadStream(void* context, uint8_t* buffer, uint32_t count) {
    return StreamRead(*static_cast<GifState*>(context), buffer, count);
}

void SeekStream(void* context, uint32_t position) { StreamSeek(*static_cast<GifState*>(context), position); }

walk::Source SourceOf(GifState& s) { return {&s, &ReadStream, &SeekStream}; }

// A walk going on at the block where the stream stands.
void ResumeHere(GifProc* p) {
    GifState& s = p->state;
    BlockWalk& b = p->blockWalk;
    b.input = walk::InputAt(SourceOf(s), WalkBuf(s), kWalkBufSize, kFirstRead, StreamTell(s));
    walk::ResumeAt(b.walker, b.input, b.input.pos);
}

GfNoteKind NoteKindOf(walk::NoteKind kind) {
    switch (kind) {
        case walk::NoteKind::kSignatureVersion:
            return GF_NOTE_SIGNATURE_VERSION;
        case walk::NoteKind::kNoBlock:
            return GF_NOTE_NO_BLOCK;
        case walk::NoteKind::kNoTrailer:
            return GF_NOTE_NO_TRAILER;
        case walk::NoteKind::kNoPixels:
            return GF_NOTE_NO_PIXELS;
        case walk::NoteKind::kImpossibleCodeSize:
            return GF_NOTE_IMPOSSIBLE_CODE_SIZE;
        case walk::NoteKind::kXmpNoTrailer:
            return GF_NOTE_XMP_NO_TRAILER;
        case walk::NoteKind::kLoopCounts:
            return GF_NOTE_LOOP_COUNTS;
        case walk::NoteKind::kShortGraphicControl:
            return GF_NOTE_SHORT_GRAPHIC_CONTROL;
    }
    return GF_NOTE_NO_BLOCK; // not reached: every kind is a case
}

// What one walk to an image keeps between its values.
struct Found {
    bool control = false; // a graphic control gave the transparency for the image the walk finds
};

enum class Step { kGoOn, kImage, kNoImage };

// One value of the grammar into the stream state: the save record's image,
// transparency and packet, the descriptor for set-up, and the notes.
Step Take(GifProc* p, const walk::Value& v, Found& found) {
    GifState& s = p->state;
    GifSave& save = s.save;
    switch (v.kind) {
        case walk::Kind::kGraphicControl:
            // The first with its transparency bit in this walk supplies the
            // index for the image the walk finds; later ones change nothing.
            if (v.control.complete && v.control.transparent && !found.control) {
                save.walkTransparent = 1;
                save.walkTransparentIndex = v.control.transparentIndex;
                found.control = true;
            }
            return Step::kGoOn;
        case walk::Kind::kXmpPacket:
            // QuirkXmpWithoutTrailer: only a packet whose trailer is recognised
            // replaces the one known, its position and length together; another
            // would send the host bytes that are not its packet.
            if (v.xmp.lengthKnown) {
                save.xmpPos = v.pos;
                save.xmpLen = v.size;
            }
            return Step::kGoOn;
        case walk::Kind::kImage:
            // Set-up takes the descriptor and code size from here instead of reading them again.
            p->blockWalk.imagePos = v.pos;
            p->blockWalk.image = v.image;
            if (v.image.stepOver != walk::StepOver::kNo) return Step::kGoOn; // its data is stepped over next
            save.imagePos = v.pos;
            save.walkKnown = 1;
            return Step::kImage;
        case walk::Kind::kImageEnd:
            // Only an image stepped over has its data walked: the transparency
            // its extension gave goes with it.
            if (!v.cut) {
                found.control = false;
                save.walkTransparent = 0;
                save.walkTransparentIndex = 0;
            }
            return Step::kGoOn;
        case walk::Kind::kNote:
            // A short control after one that gave the index cost the image nothing.
            if (v.note.kind == walk::NoteKind::kShortGraphicControl && found.control) return Step::kGoOn;
            Note(p, NoteKindOf(v.note.kind), v.pos);
            return Step::kGoOn;
        case walk::Kind::kEnd:
            return Step::kNoImage;
        case walk::Kind::kHeader:
        case walk::Kind::kExtension:
        case walk::Kind::kSubBlock:
        case walk::Kind::kApplication:
        case walk::Kind::kExtensionEnd:
        case walk::Kind::kTrailerBlock:
            return Step::kGoOn;
    }
    return Step::kGoOn;
}

// The walk on from where it stands to the next image it gives. Transparency
// belongs to the image its extension precedes, not to later ones; it travels
// in the save record with the image it belongs to.
bool WalkToImage(GifProc* p) {
    GifSave& save = p->state.save;
    BlockWalk& b = p->blockWalk;
    save.walkTransparent = 0;
    save.walkTransparentIndex = 0;
    Found found;
    for (;;) {
        const Step step = Take(p, walk::Next(b.walker, b.input), found);
        if (step != Step::kGoOn) return step == Step::kImage;
    }
}

// The data of the image the walk gave last, stepped over. False when the stream ends first.
bool StepOverImageData(GifProc* p) {
    BlockWalk& b = p->blockWalk;
    for (;;) {
        const walk::Value v = walk::Next(b.walker, b.input);
        if (v.kind == walk::Kind::kImageEnd) return !v.cut;
        if (v.kind == walk::Kind::kEnd) return false;
    }
}

bool XmpAsked(const GifState& s) { return s.xmpOutput != meta::XmpOutput::kNone; }

// QuirkFirstXmpPacketFromLater: with XMP asked for and no packet known at the
// image just found, the file's first packet a host can be given, wherever it
// stands, is taken as if it stood before that image, so metadata written after
// the images is not lost. The walk looks on once, seeking over image data; its
// position and every other field are left as they were.
void QuirkFirstXmpPacketFromLater(GifProc* p) {
    GifState& s = p->state;
    BlockWalk& b = p->blockWalk;
    if (!XmpAsked(s) || s.save.xmpLen != 0) return;
    const uint32_t back = b.input.pos;
    const GifSave kept = s.save;
    const walk::Walker keptWalker = b.walker;
    const uint32_t keptImagePos = b.imagePos;
    const walk::Image keptImage = b.image;
    const GfNotes keptNotes = p->notes;
    // Every image's data up to the first packet a host can be given.
    while (s.save.xmpLen == 0 && StepOverImageData(p) && WalkToImage(p)) {}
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
    b.walker = keptWalker;
    b.imagePos = keptImagePos;
    b.image = keptImage;
    s.save.xmpPos = foundPos;
    s.save.xmpLen = foundLen;
    walk::SeekTo(b.input, back);
}

} // namespace

bool WalkScreen(GifProc* p, uint32_t got, uint32_t at) {
    GifState& s = p->state;
    BlockWalk& b = p->blockWalk;
    b.imagePos = 0; // no descriptor of this stream's yet
    b.walker = walk::Begin(false);
    b.input = walk::InputAfterRead(SourceOf(s), WalkBuf(s), kWalkBufSize, at - got, got, 0);
    const walk::Value v = walk::Next(b.walker, b.input);
    if (v.kind != walk::Kind::kHeader) return false;
    s.globalBits = v.screen.tableBits;
    s.hasGlobalTable = v.screen.hasTable;
    s.globalEntries = v.screen.tableEntries;
    return true;
}

bool WalkToFirstImage(GifProc* p) {
    const bool found = WalkToImage(p);
    if (found) QuirkFirstXmpPacketFromLater(p);
    walk::Settle(p->blockWalk.input);
    return found;
}

bool WalkBlocks(GifProc* p) {
    ResumeHere(p);
    const bool found = WalkToImage(p);
    walk::Settle(p->blockWalk.input);
    return found;
}

void EnsureWalkKnown(GifProc* p) {
    GifState& s = p->state;
    GifSave& v = s.save;
    if (v.walkKnown) return;
    const uint32_t target = v.imagePos;
    // The packet known at an image is the last one found before it.
    v.xmpPos = v.xmpLen = 0;
    StreamSeek(s, BlocksStart(s));
    ResumeHere(p);
    while (WalkToImage(p) && v.imagePos < target) {
        if (!StepOverImageData(p)) break; // its data
    }
    if (v.imagePos != target) { // a record naming no image a walk finds: nothing is known of it
        v.walkTransparent = v.walkTransparentIndex = 0;
        v.xmpPos = v.xmpLen = 0;
    } else {
        QuirkFirstXmpPacketFromLater(p); // as the walk at open found it
    }
    walk::Settle(p->blockWalk.input);
    v.imagePos = target;
    v.walkKnown = 1;
}

} // namespace gif

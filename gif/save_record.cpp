// FillSave and RestoreFromSave: the save record against the live state.
#include "gif/save_record.h"

#include <cstddef>
#include <iterator>

#include "gif/block_walker.h"
#include "gif/image_setup.h"
#include "gif/rows.h"
#include "gif/stream_io.h"

namespace gif {

namespace {

uint32_t OffsetIn(const lzw::Reader& r, const uint8_t* ptr) { return ptr != nullptr ? uint32_t(ptr - r.blockBuf) : 0; }

// The last clear code at or before the record's row: a read from the record
// takes up the code stream there. None for a record of no row of this image.
void SaveClear(GifProc* p) {
    GifState& s = p->state;
    GifSave& v = s.save;
    const uint32_t upTo = LiveIndicesBefore(s, s.rowIndex);
    const ClearMarks& marks = p->clears;
    const ClearMark& m = marks.last.pixel <= upTo ? marks.last : marks.beforeCall;
    const bool usable = s.descPos == v.imagePos && m.at.blockPos != 0 && m.pixel <= upTo;
    v.clearBlockPos = usable ? m.at.blockPos : 0;
    v.clearBitInBlock = usable ? m.at.bitInBlock : 0;
    v.clearPixel = usable ? m.pixel : 0;
    v.clearBeyond = usable ? m.beyond : 0;
}

ClearMark ClearOf(const GifSave& v) { return {{v.clearBlockPos, v.clearBitInBlock, 0}, v.clearPixel, v.clearBeyond}; }

} // namespace

void FillSave(GifProc* p) {
    GifState& s = p->state;
    GifSave& v = s.save;
    v.rowsDone = s.rowIndex;
    v.betweenSections = s.descPos != v.imagePos;
    const lzw::CodeWords& w = s.code.words;
    const lzw::Reader& r = s.code.reader;
    v.savedBufBasePos = r.bufBasePos;
    const uint16_t words[6] = {w.firstFree, w.codeLimit, w.nextCode, w.codeSize, w.clearCode, w.endCode};
    static_assert(std::size(words) == std::size(GifSave{}.savedLzwWords));
    for (size_t i = 0; i < std::size(words); ++i) v.savedLzwWords[i] = words[i];
    v.savedReaderPtrs[0] = OffsetIn(r, r.readPtr);
    v.savedReaderPtrs[1] = OffsetIn(r, r.bufEnd);
    v.savedReaderPtrs[2] = OffsetIn(r, r.safeEnd);
    v.savedReaderPtrs[3] = OffsetIn(r, r.nextLenPtr);
    v.savedBitOffset = r.bitOffset;
    v.savedAfterData = r.afterData;
    v.savedAfterDataPos = r.afterDataPos;
    SaveClear(p);
    v.resumePos = StreamTell(s);
    s.liveResumePos = v.resumePos;
}

// Any record this stream gave resumes exactly: the decoder's tables, its pending
// string and an interlaced image's kept rows are not in the record, so a record
// of another image or row is rebuilt by decoding that image again up to its row:
// from the record's clear code where it names one (after a clear the decoder
// needs only its place), else from the image's first code.
bool RestoreFromSave(GifProc* p, bool liveTrusted) {
    GifState& s = p->state;
    const GifSave& v = s.save;
    if (PlaceOf(v) != Place::kInRows) return false; // rows come after a section start
    if (liveTrusted && s.descPos == v.imagePos && s.rowIndex == v.rowsDone) {
        StreamSeek(s, v.resumePos); // the host goes on where the last call stopped
        return true;
    }
    const uint32_t target = v.rowsDone;
    // QuirkReplayIsSilent: the rows before the record's are decoded again
    // without output, and the data's faults among them were reported when they
    // were first read; a record resumes as the straight read went on past them.
    s.phase = Phase::kReplaying;
    const ClearMark clear = ClearOf(v);
    // A clear saves decoding only past the indices the live state decoded.
    const auto pastDecoded = [p] { return p->damage.endPixel < UINT32_MAX ? p->damage.endPixel + 1 : UINT32_MAX; };
    const bool liveImage = liveTrusted && s.descPos == v.imagePos;
    if (liveImage && s.rowIndex <= target) {
        StreamSeek(s, s.liveResumePos); // the live state stands at an earlier row of this image
        ResumeAtClear(p, clear, target, pastDecoded());
    } else if (!liveImage || !ResumeAtClear(p, clear, target, 0)) {
        // Past the row in this image, the set-up it made stands (an interlaced
        // image's store): only a record without a clear sets the image up again.
        EnsureWalkKnown(p);
        s.descPos = v.imagePos;
        ImageSetUp(p); // its rows from the first
        ResumeAtClear(p, clear, target, pastDecoded());
    }
    ProduceRowsUpTo(p, target);
    s.phase = Phase::kInCall; // the call that restores goes on
    return true;
}

} // namespace gif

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
    v.resumePos = StreamTell(s);
    s.liveResumePos = v.resumePos;
}

// Any record this stream gave resumes exactly: the decoder's tables, its pending
// string and an interlaced image's kept rows are not in the record, so a record
// of another image or row is rebuilt by decoding that image again up to its row.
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
    if (!liveTrusted || s.descPos != v.imagePos || s.rowIndex > target) {
        EnsureWalkKnown(p);
        s.descPos = v.imagePos;
        ImageSetUp(p); // its rows from the first
    } else {
        StreamSeek(s, s.liveResumePos); // the live state stands at an earlier row of this image
    }
    ProduceRowsUpTo(p, target);
    s.phase = Phase::kInCall; // the call that restores goes on
    return true;
}

} // namespace gif

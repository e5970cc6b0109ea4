// FillSave and RestoreFromSave: the save record against the live state.
#include "gif/stream_io.h"
#include "gif/stream_steps.h"
#include "lzw/lzw.h"

namespace gif {

namespace {

uint32_t OffsetIn(const GifState& s, const uint8_t* ptr) { return uint32_t(ptr - s.blockBuf); }

// Offsets from a record the host kept: whatever it stored, the pointer stays in blockBuf.
uint8_t* PointerAt(const GifState& s, uint32_t offset) {
    return s.blockBuf + (offset < kBlockBufSize ? offset : kBlockBufSize - 1);
}

} // namespace

void FillSave(GifProc* p) {
    GifState& s = p->state;
    GifSave& v = s.save;
    v.rowsDone = s.rowIndex;
    v.savedBufBasePos = s.bufBasePos;
    const uint16_t words[6] = {s.firstFree, s.codeLimit, s.nextCode, s.codeSize, s.clearCode, s.endCode};
    for (int i = 0; i < 6; ++i) v.savedLzwWords[i] = words[i];
    v.savedReaderPtrs[0] = OffsetIn(s, s.readPtr);
    v.savedReaderPtrs[1] = OffsetIn(s, s.bufEnd);
    v.savedReaderPtrs[2] = OffsetIn(s, s.safeEnd);
    v.savedReaderPtrs[3] = OffsetIn(s, s.nextLenPtr);
    v.savedBitOffset = s.bitOffset;
    v.savedAfterData = s.afterData;
    v.savedAfterDataPos = s.afterDataPos;
    v.resumePos = StreamTell(s);
}

void RestoreFromSave(GifProc* p) {
    GifState& s = p->state;
    const GifSave& v = s.save;
    // A host going on where the last call stopped: the live state is the saved one.
    if (s.descPos == v.imagePos && s.rowIndex == v.rowsDone) {
        StreamSeek(s, v.resumePos);
        return;
    }
    s.descPos = v.imagePos;
    s.rowIndex = v.rowsDone;
    if (s.bufBasePos != v.savedBufBasePos) {
        s.bufBasePos = v.savedBufBasePos;
        StreamSeek(s, s.bufBasePos);
        const uint32_t got = StreamRead(s, s.blockBuf, kBlockBufSize);
        for (uint32_t i = got; i < kBlockBufSize; ++i) s.blockBuf[i] = 0;
    }
    s.firstFree = v.savedLzwWords[0];
    s.codeLimit = v.savedLzwWords[1];
    s.nextCode = v.savedLzwWords[2];
    s.codeSize = v.savedLzwWords[3];
    s.clearCode = v.savedLzwWords[4];
    s.endCode = v.savedLzwWords[5];
    s.readPtr = PointerAt(s, v.savedReaderPtrs[0]);
    s.bufEnd = PointerAt(s, v.savedReaderPtrs[1]);
    s.safeEnd = PointerAt(s, v.savedReaderPtrs[2]);
    s.nextLenPtr = PointerAt(s, v.savedReaderPtrs[3]);
    s.bitOffset = v.savedBitOffset;
    s.afterData = v.savedAfterData;
    s.afterDataPos = v.savedAfterDataPos;
    lzw::ClampReader(s);
    StreamSeek(s, v.resumePos);
}

} // namespace gif

#include "gif/code_stream.h"

#include <algorithm>
#include <cstring>

#include "gif/damage.h"
#include "gif/fatal.h"
#include "gif/stream_io.h"
#include "giffilter/platform_imports.h"
#include "sink/output_calls.h"

namespace gif {

namespace {

uint32_t ReadFromStream(void* context, uint8_t* buffer, uint32_t count) {
    return StreamRead(static_cast<GifProc*>(context)->state, buffer, count);
}

uint32_t TellStream(void* context) { return StreamTell(static_cast<GifProc*>(context)->state); }

// Rows decoded ahead, a batch at kAheadOffset.
constexpr uint32_t kAheadBytes = 16384;  // a batch: at most this many indices
constexpr uint32_t kAheadMinRows = 4;    // wider rows are decoded one at a time, in place
static_assert(kAheadBytes / kAheadMinRows + lzw::kRowSlack <= kAheadOffset);
static_assert(kAheadOffset + kAheadBytes + lzw::kRowSlack <= kRowBufSize);

// The code stream's faults: a guard no input reaches (the stack's limit) and,
// at Start, the minimum code size.
void FatalFromCodeStream(void* context, lzw::Fatal cause, uint32_t) {
    GifProc* p = static_cast<GifProc*>(context);
    if (cause == lzw::Fatal::kBadMinCodeSize) p->damage.end = GF_END_IMPOSSIBLE_CODE_SIZE;
    ReportFatal(p, cause == lzw::Fatal::kBadMinCodeSize ? FatalCause::kBadMinCodeSize : FatalCause::kChainTooLong);
}

lzw::Io IoOf(GifProc* p) { return {p, &ReadFromStream, &TellStream, &FatalFromCodeStream}; }

constexpr lzw::Heap kProcessHeap = {&OSHeapAlloc, &OSHeapRealloc, &OSHeapFree};

} // namespace

void ReportFatal(GifProc* p, FatalCause cause) {
    p->state.fatalCause = uint8_t(cause);
    // A fault of the data met again while a record's rows are decoded anew was
    // reported when the straight read met it (QuirkReplayIsSilent); the heap's is new.
    if (p->state.replaying && cause != FatalCause::kStoreAllocation) return;
    out::Abort(p->host, GF_ABORT_BAD_DATA);
}

void LzwInit(GifProc* p) { lzw::Start(p->state.code, IoOf(p)); }

uint16_t LzwDecodeRow(GifProc* p) {
    GifState& s = p->state;
    DamageCount(p, s.rowBuf, lzw::DecodeIndices(s.code, s.rowBuf, s.width, IoOf(p)));
    return s.code.reader.end == lzw::kDataCut ? 0 : 1;
}

void LzwDecodeTail(GifProc* p) {
    GifState& s = p->state;
    // Enough to tell a string run past the end and a few stray codes from the
    // rest of a stream; past it the codes are stepped over unread.
    constexpr uint32_t kTailChunk = 4096, kTailChunks = 64;
    for (uint32_t i = 0; i < kTailChunks && s.code.reader.end == lzw::kCodesGoOn; ++i)
        DamageCount(p, s.rowBuf, lzw::DecodeIndices(s.code, s.rowBuf, kTailChunk, IoOf(p)));
    lzw::Reader& r = s.code.reader;
    if (r.end == lzw::kCodesGoOn) {
        const bool found = lzw::SkipToTerminator(r, IoOf(p)) != 0;
        r.end = found ? lzw::kCodesEnded : lzw::kDataCut;
        r.endCause = found ? lzw::kEndByTerminator : lzw::kEndByCut;
    }
}

namespace {

// Live rows of the current image from `row` on: all rows, or the odd ones of an interlaced image.
uint32_t LiveRowsLeft(const GifState& s, uint32_t row) {
    return s.interlaced ? (s.height - row + 1) / 2 : s.height - row;
}

// Decodes `rows` live rows from `row` on into `out`, noting the row the data
// was cut in: the one holding the first index not decoded.
void DecodeLiveRows(GifProc* p, uint8_t* out, uint32_t rows, uint32_t row) {
    GifState& s = p->state;
    const uint32_t count = rows * s.width;
    const uint32_t decoded = lzw::DecodeIndices(s.code, out, count, IoOf(p));
    DamageCount(p, out, decoded);
    if (decoded < count && s.code.reader.end == lzw::kDataCut && s.cutRow == kNoCutRow)
        s.cutRow = row + (decoded / s.width) * (s.interlaced ? 2 : 1);
}

} // namespace

void ResetLiveRows(GifState& s) {
    s.aheadRows = s.aheadNext = 0;
    s.cutRow = kNoCutRow;
}

const uint8_t* DecodeLiveRowSlow(GifProc* p) {
    GifState& s = p->state;
    const uint32_t row = s.rowIndex;
    if (s.width > kAheadBytes / kAheadMinRows) {
        DecodeLiveRows(p, s.rowBuf, 1, row);
        return s.rowBuf;
    }
    uint8_t* const ahead = s.rowBuf + kAheadOffset;
    if (s.aheadNext == s.aheadRows) {
        const uint32_t rows = std::min<uint32_t>(kAheadBytes / s.width, LiveRowsLeft(s, row));
        DecodeLiveRows(p, ahead, rows, row);
        s.aheadRows = uint16_t(rows);
        s.aheadNext = 0;
    }
    return ahead + uint32_t(s.aheadNext++) * s.width;
}

void PackRow(GifState& s) { lzw::PackRow(s.rowBuf, s.width, s.header.bitsPerPixel); }

void InterlaceStoreAppend(GifProc* p) {
    GifState& s = p->state;
    if (s.store.closed) return; // the refusal was reported once
    if (!lzw::StoreAppend(s.store, s.rowBuf, s.rowBytes, kProcessHeap)) ReportFatal(p, FatalCause::kStoreAllocation);
}

void InterlaceStoreFree(GifState& s) { lzw::StoreFree(s.store, kProcessHeap); }

uint16_t SkipImageData(GifProc* p) { return lzw::SkipToTerminator(p->state.code.reader, IoOf(p)); }

} // namespace gif

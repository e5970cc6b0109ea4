#include "gif/rows.h"

#include <algorithm>
#include <cstring>

#include "gif/code_stream.h"
#include "gif/damage.h"
#include "gif/fatal.h"
#include "gif/interlace_passes.h"
#include "gif/row_buffer.h"
#include "gif/stream_buffers.h"

namespace gif {

namespace {

// `count` indices of the current image into `out`, counted for its damage record.
lzw::Decoded DecodeCounted(GifProc* p, uint8_t* out, uint32_t count) {
    const lzw::Decoded d = Decode(p, out, count);
    DamageCount(p, out, d);
    return d;
}

// Every index of the image fits the delivered depth: packing need not look for one that does not.
bool IndicesFit(const GifState& s) { return lzw::IndicesFitDepth(s.code.decoder.minCodeSize, s.header.bitsPerPixel); }

// ---- the interlace store: even rows kept at set-up ----

bool RowFromStore(const GifState& s, uint32_t row) { return s.interlaced && row % 2 == 0; }

// Byte offset of an even row in the store: passes 1, 2, 3 lie back to back.
uint32_t StoreOffset(const GifState& s, uint32_t row) {
    if (row % 8 == 0) return (row / 8) * s.rowBytes;
    if (row % 8 == 4) return s.pass2Offset + ((row - 4) / 8) * s.rowBytes;
    return s.pass3Offset + ((row - 2) / 4) * s.rowBytes;
}

// QuirkMissingStoredRowIsZero: the store holds an even row unless the data was
// cut or the store could not grow before it; such a row is 0, in its place.
bool StoreHolds(const GifState& s, uint32_t row) { return lzw::StoreHolds(s.store, StoreOffset(s, row), s.rowBytes); }

// Passes 1 to 3 hold the even rows; they are decoded now and kept packed.
void DecodeEvenRows(GifProc* p) {
    GifState& s = p->state;
    const EvenPasses passes = EvenPassesOf(s.height);
    s.pass2Offset = passes.pass1 * s.rowBytes;
    s.pass3Offset = passes.pass2 * s.rowBytes + s.pass2Offset;
    if (!ImageHasRows(s)) return;
    for (uint32_t i = 0, evenRows = (uint32_t(s.height) + 1) / 2; i < evenRows; ++i) {
        DecodeCounted(p, s.rowBuf, s.width);
        lzw::PackRow(s.rowBuf, s.width, s.header.bitsPerPixel, IndicesFit(s));
        StoreAppend(p);
        // Once the code stream has ended or was cut, every later row is 0: none
        // is decoded or kept, as the store reads the rows it lacks as 0
        // (QuirkInterlacedCutDeliversAllRows, QuirkMissingStoredRowIsZero).
        if (s.code.reader.ended != lzw::Result::kRowDone) return;
    }
}

// ---- live rows, narrow ones decoded ahead ----

// Live rows of the current image from `row` on: all rows, or the odd ones of an interlaced image.
uint32_t LiveRowsLeft(const GifState& s, uint32_t row) {
    return s.interlaced ? (s.height - row + 1) / 2 : s.height - row;
}

// Decodes `rows` live rows from `row` on into `out`, noting the row the data
// was cut in: the one holding the first index not decoded.
void DecodeLiveRows(GifProc* p, uint8_t* out, uint32_t rows, uint32_t row) {
    GifState& s = p->state;
    const lzw::Decoded d = DecodeCounted(p, out, rows * s.width);
    if (d.result == lzw::Result::kDataCut && s.cutRow == kNoCutRow)
        s.cutRow = row + (d.indices / s.width) * (s.interlaced ? 2 : 1);
}

// The live row holding index `pixel` of the code stream; kNoCutRow for an
// index of an interlaced image's even rows, which are no live row.
uint32_t LiveRowHolding(const GifState& s, uint32_t pixel) {
    if (!s.interlaced) return pixel / s.width;
    const uint32_t evenIndices = LiveIndicesBefore(s, 0);
    return pixel < evenIndices ? kNoCutRow : 1 + 2 * ((pixel - evenIndices) / s.width);
}

// DecodeLiveRow when the next row was not decoded ahead: out of line, so that
// the common case keeps its few registers.
[[gnu::noinline]] const uint8_t* DecodeLiveRowSlow(GifProc* p) {
    GifState& s = p->state;
    const uint32_t row = s.rowIndex;
    if (s.width > kAheadWidest) {
        DecodeLiveRows(p, s.rowBuf, 1, row);
        return s.rowBuf;
    }
    const uint32_t rows = AheadRows(s.width, LiveRowsLeft(s, row));
    uint8_t* const ahead = s.rowBuf + AheadOffset(s.width);
    DecodeLiveRows(p, ahead, rows, row);
    s.aheadRows = uint16_t(rows);
    s.aheadNext = 1;
    return ahead;
}

// Decodes the next live row (rowIndex, not from the interlace store), one index
// a byte, and says where its indices lie: at rowBuf, or in the rows decoded
// ahead. Narrow rows are decoded many at a time, so that the decoder's set-up
// and its words are paid once for them, not per row: they decode exactly as
// row by row. Most rows were decoded ahead and are handed out without a call.
const uint8_t* DecodeLiveRow(GifProc* p) {
    GifState& s = p->state;
    if (s.aheadNext < s.aheadRows) [[likely]]
        return s.rowBuf + AheadOffset(s.width) + uint32_t(s.aheadNext++) * s.width;
    return DecodeLiveRowSlow(p);
}

} // namespace

void StartRows(GifProc* p) {
    GifState& s = p->state;
    p->clears = {};
    s.rowIndex = 0;
    s.aheadRows = s.aheadNext = 0;
    s.cutRow = kNoCutRow;
    // Room for the image's rows, or none of them goes out (ImageHasRows).
    s.rowsRefused = 0;
    if (ImageHasRows(s) && !GrowRowBuffer(p, RowBufferBytes(s.width, s.height))) {
        s.rowsRefused = 1;
        ReportFatal(p, FatalCause::kRowBufferAllocation);
    }
    if (s.interlaced) DecodeEvenRows(p);
}

void ProduceRow(GifProc* p) {
    GifState& s = p->state;
    const uint32_t row = s.rowIndex;
    if (!RowFromStore(s, row)) {
        lzw::PackRowFrom(DecodeLiveRow(p), s.rowBuf, s.width, s.header.bitsPerPixel, IndicesFit(s));
    } else if (StoreHolds(s, row)) {
        std::memcpy(s.rowBuf, s.store.rows + StoreOffset(s, row), s.rowBytes);
    } else {
        std::memset(s.rowBuf, 0, s.rowBytes);
    }
    s.rowIndex = uint16_t(row + 1);
}

void ProduceRowsUpTo(GifProc* p, uint32_t target) {
    GifState& s = p->state;
    while (s.rowIndex < target && RowAvailable(s, s.rowIndex)) ProduceRow(p);
}

namespace {

// Decodes without output the live indices from `from` up to `to`, where live
// rows are decoded and as many as fit there at a time, noting the row the data
// was cut in as the rows decoded there would.
void SkipLiveIndices(GifProc* p, uint32_t from, uint32_t to) {
    GifState& s = p->state;
    const bool narrow = s.width <= kAheadWidest;
    uint8_t* const out = narrow ? s.rowBuf + AheadOffset(s.width) : s.rowBuf;
    const uint32_t room = narrow ? kAheadBytes : s.width; // what the row buffer holds there (RowBufferBytes)
    while (from < to && s.code.reader.ended == lzw::Result::kRowDone) {
        const uint32_t count = std::min(to - from, room);
        const lzw::Decoded d = DecodeCounted(p, out, count);
        if (d.result == lzw::Result::kDataCut && s.cutRow == kNoCutRow) s.cutRow = LiveRowHolding(s, from + d.indices);
        from += count;
    }
}

} // namespace

bool ResumeAtClear(GifProc* p, const ClearMark& mark, uint32_t target, uint32_t from) {
    GifState& s = p->state;
    if (mark.at.blockPos <= s.dataPos || mark.at.bitInBlock > lzw::kMaxBitInBlock || mark.beyond > mark.pixel)
        return false;
    if (!RowAvailable(s, target)) return false;
    const uint32_t upTo = LiveIndicesBefore(s, target);
    if (mark.pixel > upTo || mark.pixel < from) return false;
    RestartCodeStream(p, mark.at);
    DamageResumeAt(p, mark); // the last clear met is this one
    s.aheadRows = s.aheadNext = 0;
    s.cutRow = kNoCutRow;
    SkipLiveIndices(p, mark.pixel, upTo);
    s.rowIndex = uint16_t(target);
    return true;
}

} // namespace gif

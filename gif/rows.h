// Row production: row rowIndex of the current image into rowBuf, packed, in
// display order. A row comes from one of two places: decoded live (narrow rows
// many at a time, ahead of their delivery), or, for an even row of an
// interlaced image, the interlace store filled when the image was set up. Row
// delivery and the save record's restore both take rows from here alone.
#pragma once

#include <cstdint>

#include "gif/gif_state.h"

namespace gif {

inline constexpr uint32_t kNoCutRow = 0xFFFFFFFF; // cutRow while the image's data was not cut

// True when the current image has rows to deliver at all: not when the heap
// refused the row buffer they need. An image whose set-up SOAbort left is never
// read: the call after it finds the phase kInCall and sets the image up again,
// or reads no row.
inline bool ImageHasRows(const GifState& s) { return s.width != 0 && s.height != 0 && !s.rowsRefused; }

// A row goes out only below the height.
inline bool RowAvailable(const GifState& s, uint32_t row) { return ImageHasRows(s) && row < s.height; }

// Indices the code stream gives before those of display row `row` (below the
// height): the rows above it, or for an interlaced image its even rows, which
// come first, and the odd rows above it.
inline uint32_t LiveIndicesBefore(const GifState& s, uint32_t row) {
    const uint32_t rows = s.interlaced ? (uint32_t(s.height) + 1) / 2 + row / 2 : row;
    return rows * s.width;
}

// The image just set up goes out from its first row: an interlaced image's
// even rows are decoded now and kept packed, the rest as they are asked for.
void StartRows(GifProc* p);

// Row rowIndex into rowBuf, packed; rowIndex moves on, and cutRow says where the data was cut.
void ProduceRow(GifProc* p);

// Produces, without output, the rows before `target` that a straight read would have produced.
void ProduceRowsUpTo(GifProc* p, uint32_t target);

// Takes up the code stream at a record's clear code and decodes on, without
// output, to where row `target` begins, as a straight read stood there. Only
// a clear at index `from` or later is taken up, where the caller's live state
// gains by it. An interlaced image's store of even rows, which no record holds,
// stays as its set-up made it: the indices of even rows after the clear are
// decoded again, not kept. False, with nothing changed, when the clear lies
// before `from`, past the row, or does not fit the image.
bool ResumeAtClear(GifProc* p, const ClearMark& mark, uint32_t target, uint32_t from);

} // namespace gif

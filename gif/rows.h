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

// True when the current image has rows to deliver at all. An image whose
// set-up SOAbort left is never read: the call after it finds the phase
// kInCall and sets the image up again, or reads no row.
inline bool ImageHasRows(const GifState& s) { return s.width != 0 && s.height != 0; }

// A row goes out only below the height.
inline bool RowAvailable(const GifState& s, uint32_t row) { return ImageHasRows(s) && row < s.height; }

// The image just set up goes out from its first row: an interlaced image's
// even rows are decoded now and kept packed, the rest as they are asked for.
void StartRows(GifProc* p);

// Row rowIndex into rowBuf, packed; rowIndex moves on, and cutRow says where the data was cut.
void ProduceRow(GifProc* p);

// Produces, without output, the rows before `target` that a straight read would have produced.
void ProduceRowsUpTo(GifProc* p, uint32_t target);

} // namespace gif

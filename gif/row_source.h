// Where row r of the current image comes from: decoded live, or an even row of
// an interlaced image kept in the store at set-up.
#pragma once

#include <cstdint>

#include "gif/gif_state.h"

namespace gif {

// True when the current image has rows to deliver at all. An image whose
// set-up SOAbort left is never read: the call after it finds the phase
// kLeftByAbort and sets the image up again, or reads no row.
inline bool ImageHasRows(const GifState& s) { return s.width != 0 && s.height != 0; }

inline bool RowFromStore(const GifState& s, uint32_t row) { return s.interlaced && row % 2 == 0; }

// Byte offset of an even row in the store: passes 1, 2, 3 lie back to back.
inline uint32_t StoreOffset(const GifState& s, uint32_t row) {
    if (row % 8 == 0) return (row / 8) * s.rowBytes;
    if (row % 8 == 4) return s.pass2Offset + ((row - 4) / 8) * s.rowBytes;
    return s.pass3Offset + ((row - 2) / 4) * s.rowBytes;
}

// A row goes out only below the height.
inline bool RowAvailable(const GifState& s, uint32_t row) { return ImageHasRows(s) && row < s.height; }

// QuirkMissingStoredRowIsZero: the store holds an even row unless the data was
// cut or the store could not grow before it; such a row is 0, in its place.
inline bool StoreHolds(const GifState& s, uint32_t row) { return lzw::StoreHolds(s.store, StoreOffset(s, row), s.rowBytes); }

} // namespace gif

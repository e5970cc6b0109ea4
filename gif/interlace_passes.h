// Where an interlaced image's rows lie: passes 1 to 3 hold the even rows, which
// the interlace store keeps back to back in that order; pass 4 the odd ones.
#pragma once

#include <cstdint>

namespace gif {

// Rows of passes 1, 2 and 3: every 8th row from 0, every 8th from 4, every 4th from 2.
struct EvenPasses {
    uint32_t pass1, pass2, pass3;
};
inline EvenPasses EvenPassesOf(uint32_t height) { return {(height + 7) / 8, (height + 3) / 8, (height + 1) / 4}; }

// Row `row` in decode order of an interlaced image of `height` rows: its display row.
inline uint32_t InterlacedDisplayRow(uint32_t row, uint32_t height) {
    const EvenPasses p = EvenPassesOf(height);
    if (row < p.pass1) return row * 8;
    row -= p.pass1;
    if (row < p.pass2) return 4 + row * 8;
    row -= p.pass2;
    if (row < p.pass3) return 2 + row * 4;
    return 1 + (row - p.pass3) * 2;
}

} // namespace gif

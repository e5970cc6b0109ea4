// PackRow: one index per byte to the delivered depth, in place, first pixel in the high bits.
#include <cstring>

#include "lzw/lzw.h"

namespace lzw {

void PackRow(gif::GifState& s) {
    uint8_t* row = s.rowBuf;
    const uint32_t width = s.width;
    if (s.paletteBits == 1) {
        // The last byte takes up to 7 places past the row; they must be 0 whatever the buffer held.
        std::memset(row + width, 0, (8 - width % 8) % 8);
        for (uint32_t k = 0; 8 * k < width; ++k) {
            const uint8_t* in = row + 8 * k;
            uint32_t byte = 0;
            for (int i = 0; i < 8; ++i) byte = (byte << 1) | in[i];
            row[k] = uint8_t(byte);
        }
    } else if (s.paletteBits <= 4) {
        std::memset(row + width, 0, width % 2);
        for (uint32_t k = 0; 2 * k < width; ++k) row[k] = uint8_t(row[2 * k] << 4 | row[2 * k + 1]);
    }
    // 5 to 8 bits: the indices are the row.
}

} // namespace lzw

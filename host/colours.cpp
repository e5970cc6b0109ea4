/*
 * Turns an image's palette, or grey levels where it has none, into 256 RGBA entries, and splits
 * packed rows into one index per byte. Those bytes can look up the table directly, since it has an
 * entry for each value.
 */
#include "colours.h"

#include <algorithm>
#include <cstring>

namespace fh {

ColourTable ColoursOf(const DecodedImage& image) {
    ColourTable t{};
    const uint32_t depth = image.header.bitsPerPixel;
    // Depth 2 gives levels 3, so indices 0 to 3 become 0, 85, 170 and 255. A depth outside 1 to 8
    // falls back to 255, which also keeps the division below from zero.
    const uint32_t levels = depth >= 1 && depth <= 8 ? (1u << depth) - 1 : 255;
    const uint32_t entries = std::min<uint32_t>(image.paletteEntries, 256);
    for (uint32_t index = 0; index < 256; ++index) {
        uint8_t* out = t.rgba[index];
        if (entries == 0) {
            const auto grey = uint8_t(std::min<uint32_t>(index, levels) * 255 / levels);
            out[0] = out[1] = out[2] = grey;
        } else if (index < entries) {
            std::memcpy(out, image.palette + 3 * index, 3);
        } // else black: GIF viewers commonly show an index past the table so
        out[3] = 255;
    }
    if ((image.header.flags & GF_HEADER_TRANSPARENT) != 0 && image.header.transparentIndex < 256)
        t.rgba[image.header.transparentIndex][3] = 0;
    return t;
}

void UnpackRow(const uint8_t* packed, uint32_t width, uint32_t depth, uint8_t* indices) {
    if (depth == 8) {
        std::memcpy(indices, packed, width);
        return;
    }
    const uint32_t mask = (1u << depth) - 1;
    for (uint32_t x = 0; x < width; ++x) {
        const uint32_t bit = x * depth;
        // At depth 2, pixel 5 starts at bit 10: byte 1, shifted right by 8 - 2 - 2 = 4.
        indices[x] = uint8_t((packed[bit / 8] >> (8 - depth - bit % 8)) & mask);
    }
}

} // namespace fh

// How a delivered image's indices become colours, for its RGBA pixels and for
// the frames it is drawn into: one table of 256 entries per image.
#pragma once

#include <cstdint>

#include "image_decode.h"

namespace fh {

struct ColourTable {
    uint8_t rgba[256][4];
};

// The palette delivered with the image, an index past its end opaque black;
// without a palette, grey levels of the delivered depth. The transparent index
// the filter's header gives, whatever the table, has alpha 0.
ColourTable ColoursOf(const DecodedImage& image);

// Pixels [0, width) of a row packed at `depth` (1, 2, 4 or 8) bits, the first
// pixel in the high bits, one byte each.
void UnpackRow(const uint8_t* packed, uint32_t width, uint32_t depth, uint8_t* indices);

} // namespace fh

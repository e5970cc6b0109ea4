// The bench's made inputs as images on a canvas, and the file the tests' GIF
// writer (tests/support/gif_writer.h) makes of one: real LZW with
// variable-width codes and a clear code whenever the table fills, so the files
// exercise a decoder the way large photos and scans do.
#pragma once

#include <cstdint>
#include <vector>

#include "support/gif_writer.h"

namespace bench {

using gifw::Bytes;
using gifw::Rgb;

// One image of a file: its place on the canvas and one palette index a pixel.
struct Frame {
    uint16_t left = 0, top = 0, width = 0, height = 0;
    std::vector<uint8_t> pixels; // width * height, top row first
    bool interlaced = false;
    uint16_t delayCs = 0; // written in a Graphic Control Extension when the file animates
};

struct GifImage {
    uint16_t width = 0, height = 0;
    unsigned bitsPerPixel = 8; // 1..8: global colour table of 1 << bitsPerPixel entries
    std::vector<Rgb> palette;  // padded with black to the table size
    std::vector<Frame> frames;
    bool animated = false; // adds the looping application extension and a GCE per frame
};

// The whole file: GIF87a, or GIF89a when animated; the colour resolution is
// the table's depth; data in 255-byte sub-blocks.
Bytes EncodeGif(const GifImage& image);

} // namespace bench

// A small GIF writer for the bench's generated inputs: real LZW with
// variable-width codes and a clear code whenever the table fills, so the
// files exercise a decoder the way large photos and scans do.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace bench {

using Bytes = std::vector<uint8_t>;

struct Rgb {
    uint8_t r, g, b;
};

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

// LZW data of `pixels` as a GIF stores it: the code stream packed LSB first,
// not yet split into sub-blocks. minCodeSize is 2..8.
Bytes lzwEncode(const uint8_t* pixels, size_t count, unsigned minCodeSize);

// The whole file, data in 255-byte sub-blocks.
Bytes encodeGif(const GifImage& image);

} // namespace bench

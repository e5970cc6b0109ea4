// The peers, each used the way its own documentation shows: giflib row by
// row into one buffer, stb_image's loader for a whole image or animation,
// Wuffs frame by frame into one indexed canvas.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "ours.h"

namespace bench {

// DGifOpen over memory, DGifGetLine per row into one row buffer; extensions skipped.
DecodeResult DecodeGiflib(const uint8_t* data, size_t size);

// stbi_load_gif_from_memory (every frame composited) when `animated`,
// otherwise stbi_load_from_memory.
DecodeResult DecodeStb(const uint8_t* data, size_t size, bool animated);

// Wuffs' GIF decoder as its own benchmarks run it: internal buffers left
// uninitialised, every frame into one canvas of palette indices
// (INDEXED__BGRA_BINARY, blend SRC). Each decode initializes the decoder
// afresh; its memory and the canvas are kept across decodes, as ours keeps
// its instance. Without wuffs-v0.4.c at build time, Available() is false.
class WuffsGif {
public:
    WuffsGif();
    ~WuffsGif();
    WuffsGif(const WuffsGif&) = delete;
    WuffsGif& operator=(const WuffsGif&) = delete;

    static bool Available();
    DecodeResult Decode(const uint8_t* data, size_t size);

private:
    struct Buffers;
    std::unique_ptr<Buffers> b_;
};

// Every image's palette indices in display order (interlace undone), by
// giflib: the check that the GIF writer writes what it means to.
std::vector<std::vector<uint8_t>> GiflibIndices(const uint8_t* data, size_t size);

} // namespace bench

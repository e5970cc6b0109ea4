// The peers, each used the way its own documentation shows: giflib row by
// row into one buffer, stb_image's loader for a whole image or animation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "ours.h"

namespace bench {

// DGifOpen over memory, DGifGetLine per row into one row buffer; extensions skipped.
DecodeResult decodeGiflib(const uint8_t* data, size_t size);

// stbi_load_gif_from_memory (every frame composited) when `animated`,
// otherwise stbi_load_from_memory.
DecodeResult decodeStb(const uint8_t* data, size_t size, bool animated);

// Every image's palette indices in display order (interlace undone), by
// giflib: the check that our own encoder writes what it means to.
std::vector<std::vector<uint8_t>> giflibIndices(const uint8_t* data, size_t size);

} // namespace bench

// Image data to rows: sub-block bit reader, LZW row decoder, packing, interlace store.
#pragma once

#include <bit>
#include <cstdint>

#include "gif/gif_state.h"

namespace lzw {

// Codes, strings and packed pixels are moved as little-endian words.
static_assert(std::endian::native == std::endian::little);

inline constexpr uint16_t kNoCode = 0xFFFF;      // oldCode right after a clear: the next code starts afresh
inline constexpr uint16_t kMaxCodeSize = 12;
inline constexpr uint32_t kReadChunk = 4096;     // bytes asked of the stream per read
inline constexpr uint32_t kStackLimit = 4095;    // a longer string means a looping prefix chain

// Reads the minimum code size byte and resets the reader and the code words.
uint16_t LzwInit(GifProc* p);
// 1 when a code can be read (or the terminator has been merged), 0 when the stream ended.
uint16_t BlockReaderRefill(GifProc* p);

inline constexpr uint16_t kCodeMask[13] = {0x0000, 0x0001, 0x0003, 0x0007, 0x000F, 0x001F, 0x003F,
                                           0x007F, 0x00FF, 0x01FF, 0x03FF, 0x07FF, 0x0FFF};

// Decodes the next row of indices into rowBuf. 1 when the row is complete or an
// end code was met, 0 when the stream ended first; the rest of the row is 0.
uint16_t LzwDecodeRow(GifProc* p);

// Packs the decoded row in place to the delivered depth; pad bits are 0.
void PackRow(gif::GifState& s);

// Appends the packed row to the interlace store.
uint16_t InterlaceStoreAppend(GifProc* p);
void InterlaceStoreFree(gif::GifState& s);

} // namespace lzw

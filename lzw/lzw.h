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

// Where an image's code stream stands. It ends at its end code or at its
// data's terminator, whichever comes first; no code is read after either, so
// the bytes that follow the image data never become pixels. Only a stream that
// delivers nothing more cuts the data.
enum CodeStreamEnd : uint8_t {
    kCodesGoOn = 0,
    kCodesEnded = 1, // end code or terminator: the rest of the image is 0, the file goes on
    kDataCut = 2,    // the stream ended inside the image data
};

// Reads the minimum code size byte and resets the reader and the code words.
uint16_t LzwInit(GifProc* p);

enum RefillResult : uint16_t {
    kRefillCut = 0,    // the stream delivered nothing more
    kRefillReady = 1,  // a whole code lies before the next length byte and the end of what was delivered
    kRefillEnded = 2,  // the code stream has ended (codeStreamEnd says how)
};
RefillResult BlockReaderRefill(GifProc* p);

// Steps over what is left of the image data, unread, to its terminator.
// 1 when it was found (afterData and afterDataPos noted), 0 when the stream ended first.
uint16_t SkipToTerminator(gif::GifState& s);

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

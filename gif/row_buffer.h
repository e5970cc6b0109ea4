// The row buffer (GifState::rowBuf): a heap block of its own, grown at image
// set-up to what the image needs (RowBufferBytes), its regions and their users
// declared here alone.
//
//   [0, width + slack)           the row going out: decoded one index a byte
//                                and packed in place, or packed from the rows
//                                decoded ahead, or copied from the interlace store
//   [AheadOffset(width), + min(kAheadBytes, width * height) + slack)
//                                narrow rows decoded ahead, many at a time, and
//                                the indices a replay from a clear code decodes
//                                without output, kAheadBytes at a time; only
//                                rows of at most kAheadWidest use it, and the
//                                row going out, packed, stays below it. An
//                                interlaced image's even rows are decoded at
//                                set-up, before any row is decoded ahead.
//
// The slack past either is lzw::RowSlack of the image's pixels: no string of
// the image runs further past the end of what a call asks for.
#pragma once

#include <algorithm>
#include <cstdint>

#include "lzw/lzw.h"

namespace gif {

inline constexpr uint32_t kAheadBytes = 16384;                        // a batch: at most this many indices
inline constexpr uint32_t kAheadMinRows = 4;                          // a batch holds at least this many rows
inline constexpr uint32_t kAheadWidest = kAheadBytes / kAheadMinRows; // wider rows decode one at a time, in place
inline constexpr uint32_t kRowAlign = 64;                             // rows decoded ahead begin on a cache line

// Where the rows decoded ahead begin: past the packed row that goes out.
constexpr uint32_t AheadOffset(uint32_t width) { return (width + kRowAlign - 1) / kRowAlign * kRowAlign; }

// Rows of `width` decoded ahead at once, when `liveRows` live rows are left.
constexpr uint32_t AheadRows(uint32_t width, uint32_t liveRows) { return std::min(kAheadBytes / width, liveRows); }

// What an image of `width` (1..) and `height` (1..) rows needs of the row buffer.
constexpr uint32_t RowBufferBytes(uint32_t width, uint32_t height) {
    const uint64_t pixels = uint64_t(width) * height;
    if (width > kAheadWidest) return width + lzw::RowSlack(pixels);
    return AheadOffset(width) + uint32_t(std::min<uint64_t>(kAheadBytes, pixels)) + lzw::RowSlack(pixels);
}

// A row going out, decoded in place, fits below what rows decoded ahead need.
static_assert(RowBufferBytes(kAheadWidest, 1) >= kAheadWidest + lzw::RowSlack(kAheadWidest));
static_assert(RowBufferBytes(1, 1) == kRowAlign + 1 + lzw::RowSlack(1));
static_assert(RowBufferBytes(lzw::kMaxRowWidth, 65535) == lzw::kMaxRowWidth + lzw::kRowSlack);

} // namespace gif

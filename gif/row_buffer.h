// The row buffer (GifState::rowBuf): one allocation per stream, its regions
// and their users declared here alone.
//
//   [0, width + kRowSlack)       the row going out: decoded one index a byte
//                                and packed in place, or packed from the rows
//                                decoded ahead, or copied from the interlace store
//   [0, kSetUpScratch)           before a section's rows: the file header at
//                                open, a descriptor, a colour table
//   [kAheadOffset, + kAheadBytes + kRowSlack)
//                                narrow rows decoded ahead, many at a time;
//                                only rows of at most kAheadWidest use it, so
//                                the row going out stays below it
#pragma once

#include <cstdint>

#include "lzw/lzw.h"

namespace gif {

inline constexpr uint32_t kRowBufSize = 131072;

inline constexpr uint32_t kAheadOffset = 65536;
inline constexpr uint32_t kAheadBytes = 16384;                        // a batch: at most this many indices
inline constexpr uint32_t kAheadMinRows = 4;                          // a batch holds at least this many rows
inline constexpr uint32_t kAheadWidest = kAheadBytes / kAheadMinRows; // wider rows decode one at a time, in place
inline constexpr uint32_t kSetUpScratch = 768;                        // the largest: a colour table of 256 entries

// The widest row with its slack, and every scratch, fit the buffer.
static_assert(lzw::kMaxRowWidth + lzw::kRowSlack <= kRowBufSize);
static_assert(kSetUpScratch <= kRowBufSize);
// While rows decoded ahead are in use, the row going out stays below them.
static_assert(kAheadWidest + lzw::kRowSlack <= kAheadOffset);
static_assert(kAheadOffset + kAheadBytes + lzw::kRowSlack <= kRowBufSize);

} // namespace gif

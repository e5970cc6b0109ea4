// The stream's buffers: one allocation from the process heap, held from open to close.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gif/gif_state.h"
#include "lzw/lzw.h"
#include "lzw/string_table.h"

namespace gif {

// The walk reads the stream in blocks of this size, the most a read may ask.
inline constexpr uint32_t kWalkBufSize = lzw::kBlockBufSize;

// Offsets in the allocation, each part on a cache line of its own. The row
// buffer comes first: its address is the allocation's.
inline constexpr size_t kBufferAlign = 64;
constexpr size_t AlignUp(size_t n) { return (n + kBufferAlign - 1) / kBufferAlign * kBufferAlign; }
inline constexpr size_t kWalkBufOffset = AlignUp(kRowBufSize);
inline constexpr size_t kBlockBufOffset = AlignUp(kWalkBufOffset + kWalkBufSize);
inline constexpr size_t kStackOffset = AlignUp(kBlockBufOffset + lzw::kBlockBufSize);
inline constexpr size_t kTableOffset = AlignUp(kStackOffset + lzw::kStackSize);
inline constexpr size_t kGlobalTableOffset = AlignUp(kTableOffset + lzw::kTableSize * sizeof(lzw::Entry));
inline constexpr size_t kBuffersSize = kGlobalTableOffset + kSetUpScratch;

inline uint8_t* WalkBuf(const GifState& s) { return s.rowBuf + kWalkBufOffset; }
// The global colour table as open read it, while GifState::globalTableKept says so.
inline uint8_t* KeptGlobalTable(const GifState& s) { return s.rowBuf + kGlobalTableOffset; }

} // namespace gif

// The stream's buffers, from the process heap: one block of fixed parts made
// at the first open, the row buffer, grown at each image's set-up to what it
// needs (row_buffer.h), and the code stream's string table, grown with the code
// sizes its images reach (lzw::TableHolds). The instance keeps them between
// streams (GifProc::kept), so a host that opens many small files pays for them once.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gif/gif_state.h"
#include "lzw/lzw.h"

namespace gif {

// The walk reads the stream in blocks of this size, the most a read may ask,
// into the code stream's raw data buffer: the two are never in use at once. A
// walk runs only where no code stream goes on after it from what it had read
// (at open, before an image's set-up starts its code stream afresh, and after
// an image's data ended at its terminator), and it leaves the stream where it
// stands (walk::Settle), so the code stream reads from there, as it would
// with a buffer of its own.
inline constexpr uint32_t kWalkBufSize = lzw::kBlockBufSize;
// Before a section's rows: a descriptor, a colour table of 256 entries.
inline constexpr uint32_t kSetUpScratch = 768;

// Offsets in the fixed block, each part on a cache line of its own. The code
// stream's raw data, which the walk's blocks share, comes first: its address
// is the block's.
inline constexpr size_t kBufferAlign = 64;
constexpr size_t AlignUp(size_t n) { return (n + kBufferAlign - 1) / kBufferAlign * kBufferAlign; }
inline constexpr size_t kStackOffset = AlignUp(lzw::kBlockBufSize);
inline constexpr size_t kGlobalTableOffset = AlignUp(kStackOffset + lzw::kStackSize);
inline constexpr size_t kScratchOffset = AlignUp(kGlobalTableOffset + kSetUpScratch);
inline constexpr size_t kFixedBuffersSize = kScratchOffset + kSetUpScratch;

inline uint8_t* FixedBuffers(const GifState& s) { return s.code.reader.blockBuf; }
inline uint8_t* WalkBuf(const GifState& s) { return FixedBuffers(s); }
// The global colour table as open read it, while GifState::globalTableKept says so.
inline uint8_t* KeptGlobalTable(const GifState& s) { return FixedBuffers(s) + kGlobalTableOffset; }
// Where set-up reads a descriptor and section start a colour table.
inline uint8_t* SetUpScratch(const GifState& s) { return FixedBuffers(s) + kScratchOffset; }

// The row buffer holds what the image set up now needs: grown with the heap's
// realloc when it does not, and never shrunk. False when the heap refused: the
// buffer stays as it was.
bool GrowRowBuffer(GifProc* p, uint32_t bytes);

} // namespace gif

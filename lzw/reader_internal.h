// What the reader and the row decoder share inside the code-stream layer.
#pragma once

#include <algorithm>
#include <cstdint>

#include "lzw/lzw.h"

namespace lzw {

inline constexpr uint16_t kNoCode = 0xFFFF; // oldCode right after a clear: the next code starts afresh

// Entry w: the low w bits set, for a code w bits wide.
inline constexpr uint16_t kCodeMask[kMaxCodeSize + 1] = {0x0000, 0x0001, 0x0003, 0x0007, 0x000F, 0x001F, 0x003F,
                                                         0x007F, 0x00FF, 0x01FF, 0x03FF, 0x07FF, 0x0FFF};

enum RefillResult : uint16_t {
    kRefillCut = 0,   // the source delivered nothing more
    kRefillReady = 1, // a whole code lies before the next length byte and the end of what was delivered
    kRefillEnded = 2, // the code stream has ended at its terminator
};

// Makes a whole code of `codeSize` bits readable at readPtr, merging sub-blocks
// and reading the source as needed, or says why it cannot. `pastLastPixel`:
// the caller wants no more pixels, so padding before the terminator is no code.
RefillResult Refill(Reader& r, uint32_t codeSize, const Io& io, bool pastLastPixel);

// The table holds `entries` entries (kTableSize at most), grown on the heap
// when it does not: at least to kLeastTableEntries, never shrunk. False when
// the heap refused, or there is none; the table stays as it was.
bool TableHolds(Decoder& d, uint32_t entries, const Heap* heap);
// What the table holds from Start on: the control codes and every code of the first size.
inline uint32_t FirstSizeEntries(const CodeStream& c) {
    return std::max<uint32_t>(c.words.firstFree, 1u << (c.decoder.minCodeSize + 1));
}

// The code words as after a clear code: the table empty again, codes one bit
// wider than the minimum code size.
inline void ResetCodeWords(CodeStream& c) {
    c.words.codeSize = uint16_t(c.decoder.minCodeSize + 1);
    c.words.codeLimit = uint16_t(1u << c.words.codeSize);
    c.words.nextCode = c.words.firstFree;
}

} // namespace lzw

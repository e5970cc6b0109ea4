// PackRow: one index per byte to the delivered depth, in place, first pixel in the high bits.
// Eight indices are packed per step while they fit the depth; a step with an
// index that does not (corrupt data) goes one index at a time.
#include <cstring>

#include "lzw/lzw.h"

namespace lzw {

namespace {

constexpr uint64_t kOneBitGather = 0x8040201008040201ULL; // the low bit of byte i to bit 63 - i
constexpr uint64_t kAbove1 = 0xFEFEFEFEFEFEFEFEULL;
constexpr uint64_t kAbove15 = 0xF0F0F0F0F0F0F0F0ULL;
constexpr uint64_t kLowBytes = 0x00FF00FF00FF00FFULL;

uint64_t Load8(const uint8_t* p) {
    uint64_t x;
    std::memcpy(&x, p, 8);
    return x;
}

// An index the depth cannot hold goes out as 0: masked, it would show another
// colour, and unmasked it would spill into its neighbours' bits.
uint32_t QuirkIndexOutsideDepth1(uint8_t index) { return index <= 1 ? index : 0; }
uint32_t QuirkIndexOutsideDepth4(uint8_t index) { return index <= 15 ? index : 0; }

uint8_t PackOneBitScalar(const uint8_t* in) {
    uint32_t byte = 0;
    for (int i = 0; i < 8; ++i) byte = (byte << 1) | QuirkIndexOutsideDepth1(in[i]);
    return uint8_t(byte);
}

void PackOneBit(uint8_t* row, uint32_t width) {
    // The last byte takes up to 7 places past the row; they must be 0 whatever the buffer held.
    std::memset(row + width, 0, (8 - width % 8) % 8);
    for (uint32_t k = 0; 8 * k < width; ++k) {
        const uint64_t x = Load8(row + 8 * k);
        row[k] = (x & kAbove1) == 0 ? uint8_t((x * kOneBitGather) >> 56) : PackOneBitScalar(row + 8 * k);
    }
}

void PackFourBit(uint8_t* row, uint32_t width) {
    std::memset(row + width, 0, width % 2);
    uint32_t k = 0; // output bytes done
    for (; 2 * k + 8 <= width; k += 4) {
        const uint64_t x = Load8(row + 2 * k);
        if (x & kAbove15) break;
        uint64_t lanes = ((x & kLowBytes) << 4) | ((x >> 8) & kLowBytes); // each 16-bit lane: one output byte
        lanes = (lanes | lanes >> 8) & 0x0000FFFF0000FFFFULL;
        const uint32_t packed = uint32_t(lanes | lanes >> 16);
        std::memcpy(row + k, &packed, 4);
    }
    for (; 2 * k < width; ++k) row[k] = uint8_t(QuirkIndexOutsideDepth4(row[2 * k]) << 4 | QuirkIndexOutsideDepth4(row[2 * k + 1]));
}

} // namespace

void PackRow(uint8_t* row, uint32_t width, uint32_t depth) {
    if (depth == 1) PackOneBit(row, width);
    else if (depth == 4) PackFourBit(row, width);
    // 8 bits: the indices are the row.
}

} // namespace lzw

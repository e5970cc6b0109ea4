// PackRow: one index per byte to the delivered depth, in place, first pixel in the high bits.
// 64 (1 bit) or 32 (4 bits) indices are packed per step with SSE2 while they
// fit the depth, then eight per step in a 64-bit word; a step with an index that does not
// (corrupt data) goes one index at a time.
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

#if defined(__SSE2__)
// True when every one of the 16 indices is at most `most`.
bool AllAtMost(__m128i x, __m128i most) {
    return _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_subs_epu8(x, most), _mm_setzero_si128())) == 0xFFFF;
}

// 64 indices of 0 or 1 at row + 64j to 8 bytes at row + 8j: each index's bit
// moved to the top of its byte and gathered (movemask puts index i in bit i),
// then the bits of each byte turned round, as the first pixel goes high. All
// four loads come before the store over them.
uint32_t PackOneBitWide(uint8_t* row, uint32_t width) {
    const __m128i one = _mm_set1_epi8(1);
    uint32_t j = 0;
    for (; 64 * j + 64 <= width; ++j) {
        const auto* in = reinterpret_cast<const __m128i*>(row + 64 * j);
        const __m128i a = _mm_loadu_si128(in), b = _mm_loadu_si128(in + 1);
        const __m128i c = _mm_loadu_si128(in + 2), d = _mm_loadu_si128(in + 3);
        if (!AllAtMost(_mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d)), one)) break;
        uint64_t bits = uint64_t(uint32_t(_mm_movemask_epi8(_mm_slli_epi16(a, 7)))) |
                        uint64_t(uint32_t(_mm_movemask_epi8(_mm_slli_epi16(b, 7)))) << 16 |
                        uint64_t(uint32_t(_mm_movemask_epi8(_mm_slli_epi16(c, 7)))) << 32 |
                        uint64_t(uint32_t(_mm_movemask_epi8(_mm_slli_epi16(d, 7)))) << 48;
        bits = (bits >> 1 & 0x5555555555555555ULL) | (bits & 0x5555555555555555ULL) << 1;
        bits = (bits >> 2 & 0x3333333333333333ULL) | (bits & 0x3333333333333333ULL) << 2;
        bits = (bits >> 4 & 0x0F0F0F0F0F0F0F0FULL) | (bits & 0x0F0F0F0F0F0F0F0FULL) << 4;
        std::memcpy(row + 8 * j, &bits, 8);
    }
    return 8 * j; // output bytes done
}

// 32 indices of 0 to 15 at row + 32j to 16 bytes at row + 16j: in each 16-bit
// lane the first index to the high nibble, the second to the low, then the
// lanes narrowed to bytes. Both loads come before the store over them.
uint32_t PackFourBitWide(uint8_t* row, uint32_t width) {
    const __m128i fifteen = _mm_set1_epi8(15);
    const __m128i lowByte = _mm_set1_epi16(0xFF);
    uint32_t j = 0;
    for (; 32 * j + 32 <= width; ++j) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 32 * j));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 32 * j + 16));
        if (!AllAtMost(_mm_or_si128(a, b), fifteen)) break;
        const __m128i pa = _mm_or_si128(_mm_slli_epi16(_mm_and_si128(a, lowByte), 4), _mm_srli_epi16(a, 8));
        const __m128i pb = _mm_or_si128(_mm_slli_epi16(_mm_and_si128(b, lowByte), 4), _mm_srli_epi16(b, 8));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + 16 * j), _mm_packus_epi16(pa, pb));
    }
    return 16 * j;
}
#else
uint32_t PackOneBitWide(uint8_t*, uint32_t) { return 0; }
uint32_t PackFourBitWide(uint8_t*, uint32_t) { return 0; }
#endif

// The last byte takes up to 7 places past the row; they must be 0 whatever the
// buffer held. The row has room for 8 bytes past it: one store, no call.
void ZeroPastRow(uint8_t* row, uint32_t width) {
    const uint64_t zero = 0;
    std::memcpy(row + width, &zero, 8);
}

void PackOneBit(uint8_t* row, uint32_t width) {
    ZeroPastRow(row, width);
    for (uint32_t k = PackOneBitWide(row, width); 8 * k < width; ++k) {
        const uint64_t x = Load8(row + 8 * k);
        row[k] = (x & kAbove1) == 0 ? uint8_t((x * kOneBitGather) >> 56) : PackOneBitScalar(row + 8 * k);
    }
}

void PackFourBit(uint8_t* row, uint32_t width) {
    ZeroPastRow(row, width);
    uint32_t k = PackFourBitWide(row, width); // output bytes done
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

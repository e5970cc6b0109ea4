// PackRow: one index per byte to the delivered depth, in place or into another
// buffer, first pixel in the high bits.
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
uint32_t PackOneBitWide(const uint8_t* in, uint8_t* out, uint32_t width) {
    const __m128i one = _mm_set1_epi8(1);
    uint32_t j = 0;
    for (; 64 * j + 64 <= width; ++j) {
        const auto* group = reinterpret_cast<const __m128i*>(in + 64 * j);
        const __m128i a = _mm_loadu_si128(group), b = _mm_loadu_si128(group + 1);
        const __m128i c = _mm_loadu_si128(group + 2), d = _mm_loadu_si128(group + 3);
        if (!AllAtMost(_mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d)), one)) break;
        uint64_t bits = uint64_t(uint32_t(_mm_movemask_epi8(_mm_slli_epi16(a, 7)))) |
                        uint64_t(uint32_t(_mm_movemask_epi8(_mm_slli_epi16(b, 7)))) << 16 |
                        uint64_t(uint32_t(_mm_movemask_epi8(_mm_slli_epi16(c, 7)))) << 32 |
                        uint64_t(uint32_t(_mm_movemask_epi8(_mm_slli_epi16(d, 7)))) << 48;
        bits = (bits >> 1 & 0x5555555555555555ULL) | (bits & 0x5555555555555555ULL) << 1;
        bits = (bits >> 2 & 0x3333333333333333ULL) | (bits & 0x3333333333333333ULL) << 2;
        bits = (bits >> 4 & 0x0F0F0F0F0F0F0F0FULL) | (bits & 0x0F0F0F0F0F0F0F0FULL) << 4;
        std::memcpy(out + 8 * j, &bits, 8);
    }
    return 8 * j; // output bytes done
}

// 32 indices of 0 to 15 at row + 32j to 16 bytes at row + 16j: in each 16-bit
// lane the first index to the high nibble, the second to the low, then the
// lanes narrowed to bytes. Both loads come before the store over them.
uint32_t PackFourBitWide(const uint8_t* in, uint8_t* out, uint32_t width) {
    const __m128i fifteen = _mm_set1_epi8(15);
    const __m128i lowByte = _mm_set1_epi16(0xFF);
    uint32_t j = 0;
    for (; 32 * j + 32 <= width; ++j) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 32 * j));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 32 * j + 16));
        if (!AllAtMost(_mm_or_si128(a, b), fifteen)) break;
        const __m128i pa = _mm_or_si128(_mm_slli_epi16(_mm_and_si128(a, lowByte), 4), _mm_srli_epi16(a, 8));
        const __m128i pb = _mm_or_si128(_mm_slli_epi16(_mm_and_si128(b, lowByte), 4), _mm_srli_epi16(b, 8));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * j), _mm_packus_epi16(pa, pb));
    }
    return 16 * j;
}
#else
uint32_t PackOneBitWide(const uint8_t*, uint8_t*, uint32_t) { return 0; }
uint32_t PackFourBitWide(const uint8_t*, uint8_t*, uint32_t) { return 0; }
#endif

uint8_t PackEight(const uint8_t* in) {
    const uint64_t x = Load8(in);
    return (x & kAbove1) == 0 ? uint8_t((x * kOneBitGather) >> 56) : PackOneBitScalar(in);
}

void PackOneBit(const uint8_t* in, uint8_t* out, uint32_t width) {
    uint32_t k = PackOneBitWide(in, out, width); // output bytes done
    for (; 8 * k + 8 <= width; ++k) out[k] = PackEight(in + 8 * k);
    if (8 * k < width) {
        // The last byte's places past the row are 0, whatever follows the row in `in`.
        uint8_t last[8] = {};
        std::memcpy(last, in + 8 * k, width - 8 * k);
        out[k] = PackEight(last);
    }
}

void PackFourBit(const uint8_t* in, uint8_t* out, uint32_t width) {
    uint32_t k = PackFourBitWide(in, out, width); // output bytes done
    for (; 2 * k + 8 <= width; k += 4) {
        const uint64_t x = Load8(in + 2 * k);
        if (x & kAbove15) break;
        uint64_t lanes = ((x & kLowBytes) << 4) | ((x >> 8) & kLowBytes); // each 16-bit lane: one output byte
        lanes = (lanes | lanes >> 8) & 0x0000FFFF0000FFFFULL;
        const uint32_t packed = uint32_t(lanes | lanes >> 16);
        std::memcpy(out + k, &packed, 4);
    }
    for (; 2 * k + 1 < width; ++k)
        out[k] = uint8_t(QuirkIndexOutsideDepth4(in[2 * k]) << 4 | QuirkIndexOutsideDepth4(in[2 * k + 1]));
    if (2 * k < width) out[k] = uint8_t(QuirkIndexOutsideDepth4(in[2 * k]) << 4); // the last pixel alone
}

} // namespace

void PackRowFrom(const uint8_t* in, uint8_t* out, uint32_t width, uint32_t depth) {
    if (depth == 1) PackOneBit(in, out, width);
    else if (depth == 4) PackFourBit(in, out, width);
    else if (in != out) std::memcpy(out, in, width); // 8 bits: the indices are the row
}

void PackRow(uint8_t* row, uint32_t width, uint32_t depth) { PackRowFrom(row, row, width, depth); }

} // namespace lzw

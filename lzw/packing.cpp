// PackRow: one index per byte to the delivered depth, in place or into another
// buffer, first pixel in the high bits.
// With SSE2, 1-bit rows go 64, 32 and 16 indices a step, and 4-bit rows 32 a
// step, an index the depth cannot hold made 0 on the way; then eight per step
// in a 64-bit word, where a step with such an index (corrupt data) goes one
// index at a time.
#include <algorithm>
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

// `count` (1 to 8) indices to one byte, the first in the high bit; the places
// past them are 0, whatever follows them in `in`.
uint8_t PackOneBitScalar(const uint8_t* in, uint32_t count) {
    uint32_t byte = 0;
    for (uint32_t i = 0; i < count; ++i) byte |= QuirkIndexOutsideDepth1(in[i]) << (7 - i);
    return uint8_t(byte);
}

#if defined(__SSE2__)
// The 1-bit steps take each 8 indices as one output byte: an index equal to 1
// gives its place's weight (128 for the first), any other nothing, which is
// QuirkIndexOutsideDepth1 as it stands, and the sum of absolute differences
// against 0 adds up the 8 weights in each half of the register.
__m128i OneBitSums(const uint8_t* in) {
    const __m128i weights = _mm_set_epi8(1, 2, 4, 8, 16, 32, 64, char(128), 1, 2, 4, 8, 16, 32, 64, char(128));
    const __m128i ones = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in)), _mm_set1_epi8(1));
    return _mm_sad_epu8(_mm_and_si128(ones, weights), _mm_setzero_si128());
}

// Output bytes from sums held one per 64-bit half: the signed packs keep them
// (below 256) and bring them together, the unsigned one narrows them to bytes.
// Each step's loads come before its store, which in place lands below them.
uint32_t PackOneBitWide(const uint8_t* in, uint8_t* out, uint32_t width) {
    const uint32_t steps = width / 64;
    for (uint32_t j = 0; j < steps; ++j) {
        const uint8_t* at = in + 64 * j;
        const __m128i ab = _mm_packs_epi32(OneBitSums(at), OneBitSums(at + 16));
        const __m128i cd = _mm_packs_epi32(OneBitSums(at + 32), OneBitSums(at + 48));
        const __m128i words = _mm_packs_epi32(ab, cd);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 8 * j), _mm_packus_epi16(words, words));
    }
    uint32_t k = 8 * steps; // output bytes done
    if (8 * k + 32 <= width) {
        __m128i words = _mm_packs_epi32(OneBitSums(in + 8 * k), OneBitSums(in + 8 * k + 16));
        words = _mm_packs_epi32(words, words);
        const uint32_t four = uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(words, words)));
        std::memcpy(out + k, &four, 4);
        k += 4;
    }
    if (8 * k + 16 <= width) {
        __m128i words = _mm_packs_epi32(OneBitSums(in + 8 * k), _mm_setzero_si128());
        words = _mm_packs_epi32(words, words);
        const uint16_t two = uint16_t(_mm_cvtsi128_si32(_mm_packus_epi16(words, words)));
        std::memcpy(out + k, &two, 2);
        k += 2;
    }
    return k;
}

// 32 indices to 16 bytes a step: each index above 15 is first made 0
// (QuirkIndexOutsideDepth4: kept where the minimum with 15 is itself), then in
// each 16-bit lane the first index goes to the high nibble, the second to the
// low, and the lanes are narrowed to bytes. Both loads come before the store,
// which in place lands below them. With every index known to fit, no index is
// looked at, and each lane's two go to its high byte in two steps (the first
// shifted up by 12 lands above the second, its neighbour shifted out).
template <bool kAllFit>
uint32_t PackFourBitWide(const uint8_t* in, uint8_t* out, uint32_t width) {
    const __m128i fifteen = _mm_set1_epi8(15);
    const __m128i lowByte = _mm_set1_epi16(0xFF);
    auto inDepth = [&](const uint8_t* at) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        if constexpr (kAllFit) return x;
        return _mm_and_si128(x, _mm_cmpeq_epi8(_mm_min_epu8(x, fifteen), x));
    };
    auto pairs = [&](__m128i x) {
        if constexpr (kAllFit) return _mm_srli_epi16(_mm_or_si128(x, _mm_slli_epi16(x, 12)), 8);
        return _mm_or_si128(_mm_slli_epi16(_mm_and_si128(x, lowByte), 4), _mm_srli_epi16(x, 8));
    };
    const uint32_t steps = width / 32;
    for (uint32_t j = 0; j < steps; ++j) {
        const __m128i a = inDepth(in + 32 * j), b = inDepth(in + 32 * j + 16);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * j), _mm_packus_epi16(pairs(a), pairs(b)));
    }
    return 16 * steps;
}
#else
uint32_t PackOneBitWide(const uint8_t*, uint8_t*, uint32_t) { return 0; }
template <bool kAllFit>
uint32_t PackFourBitWide(const uint8_t*, uint8_t*, uint32_t) {
    return 0;
}
#endif

uint8_t PackEight(const uint8_t* in) {
    const uint64_t x = Load8(in);
    return (x & kAbove1) == 0 ? uint8_t((x * kOneBitGather) >> 56) : PackOneBitScalar(in, 8);
}

void PackOneBit(const uint8_t* in, uint8_t* out, uint32_t width) {
    uint32_t k = PackOneBitWide(in, out, width); // output bytes done
    for (; 8 * k + 8 <= width; ++k) out[k] = PackEight(in + 8 * k);
    if (8 * k < width) out[k] = PackOneBitScalar(in + 8 * k, width - 8 * k); // the last byte, index by index
}

void PackFourBit(const uint8_t* in, uint8_t* out, uint32_t width, bool allFit) {
    uint32_t k =
        allFit ? PackFourBitWide<true>(in, out, width) : PackFourBitWide<false>(in, out, width); // output bytes done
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

void PackRowFrom(const uint8_t* in, uint8_t* out, uint32_t width, uint32_t depth, bool allFit) {
    if (depth == 1)
        PackOneBit(in, out, width);
    else if (depth == 4)
        PackFourBit(in, out, width, allFit);
    else if (in != out)
        std::memcpy(out, in, width); // 8 bits: the indices are the row
}

void PackRow(uint8_t* row, uint32_t width, uint32_t depth, bool allFit) { PackRowFrom(row, row, width, depth, allFit); }

// 16 indices a step: the compare gives 0xFF (-1) for each at or above `bound`, taken
// away from byte counters for at most 255 steps, which the sums of absolute
// differences against 0 then add up, 8 a half.
uint32_t CountAtOrAbove(const uint8_t* indices, uint32_t count, uint32_t bound) {
    uint32_t total = 0;
    uint32_t i = 0;
#if defined(__SSE2__)
    const __m128i floor = _mm_set1_epi8(char(bound));
    constexpr uint32_t kMostSteps = 255; // a byte counter's reach
    while (count - i >= 16) {
        const uint32_t steps = std::min<uint32_t>((count - i) / 16, kMostSteps);
        __m128i counters = _mm_setzero_si128();
        for (uint32_t k = 0; k < steps; ++k, i += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(indices + i));
            counters = _mm_sub_epi8(counters, _mm_cmpeq_epi8(_mm_max_epu8(v, floor), v));
        }
        const __m128i sums = _mm_sad_epu8(counters, _mm_setzero_si128());
        total += uint32_t(_mm_cvtsi128_si32(sums)) + uint32_t(_mm_extract_epi16(sums, 4));
    }
#endif
    for (; i < count; ++i) total += indices[i] >= bound;
    return total;
}

} // namespace lzw

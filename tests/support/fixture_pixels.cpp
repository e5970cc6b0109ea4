/*
 * Builds repeatable inputs for the GIF writer: index lists, palettes, code lists and whole images.
 * Noise() and Runs() step their own copy of the seed, so a call's result depends on its arguments
 * alone. An image carries either pixels to encode or ready codes.
 */
#include "support/fixture_pixels.h"

#include <algorithm>
#include <utility>

namespace gifw {

uint32_t NextRandom(uint32_t& state) {
    state = state * 1664525u + 1013904223u;
    // The low bits of such a generator repeat quickly (the lowest just alternates), so they are
    // dropped before callers take a remainder.
    return state >> 8;
}

Indices Noise(size_t count, uint32_t colours, uint32_t seed, uint32_t lowest) {
    Indices out(count);
    // colours must be greater than lowest, as their difference is the divisor.
    for (auto& p : out) p = uint16_t(lowest + NextRandom(seed) % (colours - lowest));
    return out;
}

Indices Runs(size_t count, uint32_t colours, uint32_t seed) {
    Indices out;
    while (out.size() < count) {
        const uint16_t index = uint16_t(NextRandom(seed) % colours);
        // The last run is cut so that the total is exactly count.
        out.insert(out.end(), std::min<size_t>(1 + NextRandom(seed) % 24, count - out.size()), index);
    }
    return out;
}

Indices FitToByte(Indices v) {
    for (auto& p : v)
        if (p > 0xFF) p = 0;
    return v;
}

std::vector<uint16_t> Singles(const Indices& pixels, size_t count, const std::vector<uint16_t>& more) {
    std::vector<uint16_t> codes{4};
    codes.insert(codes.end(), pixels.begin(), pixels.begin() + ptrdiff_t(count));
    codes.insert(codes.end(), more.begin(), more.end());
    return codes;
}

Image Picture(uint16_t width, uint16_t height, Indices pixels) {
    Image s;
    s.width = width;
    s.height = height;
    s.pixels = std::move(pixels);
    return s;
}

Image EndedAtOnce(uint16_t width, uint16_t height, int minCodeSize) {
    Image s = Picture(width, height, {});
    s.minCodeSize = minCodeSize;
    const uint16_t clear = uint16_t(1u << minCodeSize);
    // Size 2 gives codes 4 and 5 at 3 bits each, which fit one byte.
    s.codes = WithWidths(minCodeSize, {clear, uint16_t(clear + 1)});
    return s;
}

Palette Grey(size_t entries) {
    Palette p(entries);
    for (size_t i = 0; i < entries; ++i) p[i] = {uint8_t(i), uint8_t(i), uint8_t(i)};
    return p;
}

Palette Ramp(size_t entries) {
    Palette p(entries);
    // Four entries give 0, 85, 170, 255 in the first channel; the others wrap modulo 256.
    for (size_t i = 0; i < entries; ++i)
        p[i] = {uint8_t(i * 255 / std::max<size_t>(entries - 1, 1)), uint8_t(255 - i * 7), uint8_t(i * 37 + 1)};
    return p;
}

size_t SecondOf(const Bytes& bytes, const std::string& text) {
    const auto first = std::search(bytes.begin(), bytes.end(), text.begin(), text.end());
    // Searching resumes one byte after the first match, so overlapping matches count; a single
    // match gives bytes.size().
    return size_t(std::search(first + 1, bytes.end(), text.begin(), text.end()) - bytes.begin());
}

} // namespace gifw

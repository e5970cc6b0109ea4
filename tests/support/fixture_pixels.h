// Pixels and palettes for fixtures the tiny GIF writer encodes: seeded random
// indices, runs of one index, hand-made code values, images from their size and
// pixels or codes, palettes, and a search in the bytes written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "support/gif_writer.h"

namespace gifw {

// A linear congruential step: the same seed gives the same fixture everywhere.
uint32_t NextRandom(uint32_t& state);

// Every index drawn at random from lowest..colours-1: fills the code table quickly.
Indices Noise(size_t count, uint32_t colours, uint32_t seed, uint32_t lowest = 0);

// Runs of one index, 1 to 24 long: long strings, and codes equal to the next entry.
Indices Runs(size_t count, uint32_t colours, uint32_t seed);

// Minimum code size 9 carries indices no row byte holds: they decode as 0.
Indices FitToByte(Indices v);

// At minimum code size 2: a clear (4), one single-index code for each of the
// first `count` of `pixels`, then `more`.
std::vector<uint16_t> Singles(const Indices& pixels, size_t count, const std::vector<uint16_t>& more = {});

// An image at the screen's corner with no local table, its pixels in display order.
Image Picture(uint16_t width, uint16_t height, Indices pixels);

// An image at the screen's corner whose code stream is a clear and then the end
// code: any size declared by a few bytes, nothing to decode.
Image EndedAtOnce(uint16_t width, uint16_t height, int minCodeSize = 2);

// Entry i is (i, i, i).
Palette Grey(size_t entries);

// Entries whose three channels all change from one to the next.
Palette Ramp(size_t entries);

// Where `text` stands the second time in `bytes`: a block written twice.
size_t SecondOf(const Bytes& bytes, const std::string& text);

} // namespace gifw

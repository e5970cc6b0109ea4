// Pixels and palettes for fixtures the tiny GIF writer encodes: seeded random
// indices, runs of one index, an image from its size and pixels, and palettes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "support/gif_writer.h"

namespace gifw {

// A linear congruential step: the same seed gives the same fixture everywhere.
uint32_t nextRandom(uint32_t& state);

// Every index drawn at random from lowest..colours-1: fills the code table quickly.
Indices noise(size_t count, uint32_t colours, uint32_t seed, uint32_t lowest = 0);

// Runs of one index, 1 to 24 long: long strings, and codes equal to the next entry.
Indices runs(size_t count, uint32_t colours, uint32_t seed);

// Minimum code size 9 carries indices no row byte holds: they decode as 0.
Indices fitToByte(Indices v);

// An image at the screen's corner with no local table, its pixels in display order.
Image picture(uint16_t width, uint16_t height, Indices pixels);

// Entry i is (i, i, i).
Palette grey(size_t entries);

// Entries whose three channels all change from one to the next.
Palette ramp(size_t entries);

} // namespace gifw

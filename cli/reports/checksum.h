// SHA-256 checksums of what a file decodes to, so that two decodes (of two
// files, or by two tools) can be compared by a line of text.
#pragma once

#include <giffilter/frames.h>

#include <cstdint>
#include <string>

// Images of more pixels are not summed: hashing a few bytes' worth of declared 65535x65535 image
// would take seconds.
inline constexpr uint64_t kChecksumMaxPixels = uint64_t{16384} * 16384;

// Of an image's colour indices (GFD_LAYOUT_INDICES): one byte a pixel, width bytes a row, the
// rows top to bottom in display order (a row never delivered is index 0). Lowercase hex.
std::string IndexSha256(const GfdPixelRows& indices);

// Of a frame's bytes: red, green, blue, alpha a pixel, rows top to bottom. Lowercase hex.
std::string RgbaSha256(const GfdFrameView& frame);

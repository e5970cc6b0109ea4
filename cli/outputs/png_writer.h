// Writing delivered images as PNG files.
#pragma once

#include <giffilter/frames.h>

#include <cstdint>
#include <functional>
#include <string>

// Writes an image's rows as delivered (GFD_LAYOUT_DELIVERED) to `path`: a
// palette PNG of the delivered depth with the image's palette (and tRNS for the
// transparent index), or a greyscale PNG of that depth when no palette came.
// The file appears only when complete. Returns false with `error` set when the
// image cannot be written.
bool writePng(const std::string& path, const GfdImage& image, const GfdPixelRows& rows, std::string& error);

// Fills row `y` with width * 4 bytes of red, green, blue, alpha.
using RgbaRows = std::function<void(uint32_t y, uint8_t* row)>;

// An 8-bit RGBA PNG of width x height, its rows from `rows`; like writePng otherwise.
bool writeRgbaPng(const std::string& path, uint32_t width, uint32_t height, const RgbaRows& rows, std::string& error);

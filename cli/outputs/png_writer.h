// Writing delivered images as PNG files.
#pragma once

#include <giffilter/frames.h>

#include <cstdint>
#include <functional>
#include <string>

// zlib's compression level of the PNGs: 0 (stored) to 9 (smallest, slowest). The default is
// zlib's own, where time against bytes turns: on the made 1280x720 animation's palette frames
// level 3 takes 41 % of its time for 25 % more bytes, level 9 2.8 times its time for 5 % fewer.
inline constexpr int kPngLevelMin = 0, kPngLevelMax = 9;
inline constexpr int kPngLevelDefault = 6;

// How the PNGs are compressed.
struct PngSettings {
    int level = kPngLevelDefault; // kPngLevelMin..kPngLevelMax
};

// Writes an image's rows as delivered (GFD_LAYOUT_DELIVERED) to `path`: a
// palette PNG of the delivered depth with the image's palette (and tRNS for the
// transparent index), or a greyscale PNG of that depth when no palette came.
// The file appears only when complete. Returns false with `error` set when the
// image cannot be written.
bool WritePng(const std::string& path, const GfdImage& image, const GfdPixelRows& rows, const PngSettings& settings,
              std::string& error);

// Fills row `y` with width * 4 bytes of red, green, blue, alpha.
using RgbaRows = std::function<void(uint32_t y, uint8_t* row)>;

// An 8-bit RGBA PNG of width x height, its rows from `rows`; like WritePng otherwise.
bool WriteRgbaPng(const std::string& path, uint32_t width, uint32_t height, const RgbaRows& rows,
                  const PngSettings& settings, std::string& error);

// The `width` x `height` RGBA pixels `rgba` (a composed frame) as a palette PNG when they have at
// most kPaletteMaxColours colours: the smallest depth that holds them, tRNS for the entries not
// opaque; it reads back as the same RGBA. Otherwise, or when not `paletteAllowed`, as WriteRgbaPng.
bool WritePicturePng(const std::string& path, uint32_t width, uint32_t height, const uint8_t* rgba, bool paletteAllowed,
                     const PngSettings& settings, std::string& error);

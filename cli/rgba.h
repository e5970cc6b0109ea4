// Delivered images as colours: palette lookup, the transparent index clear,
// images without a palette as grey. And a contact sheet of a file's images.
#pragma once

#include <giffilter/filterhost.h>

#include <cstdint>
#include <string>
#include <vector>

// The header describes rows that are there and can be unpacked (1, 2, 4 or 8 bits per pixel).
bool hasUsableRows(const FhImage& image);

// Row `y` of a usable image as 4 bytes per pixel into `out` (width * 4 bytes). Indices
// past the palette are opaque black, as GIF viewers commonly show them.
void rgbaRow(const FhImage& image, uint32_t y, uint8_t* out);

struct RgbaPicture {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> pixels; // width * height * 4
};

// Sheets stay within this many pixels a side; a larger grid is scaled down.
inline constexpr uint32_t kSheetMaxSide = 2048;
// Images past this many are left off the sheet.
inline constexpr uint32_t kSheetMaxImages = 64;
// Clear pixels around and between the cells.
inline constexpr uint32_t kSheetGap = 4;

// The usable images of `doc` (at most kSheetMaxImages) in a grid of equal cells
// about as wide as it is tall, each image centred in its cell, in document order,
// on a clear background. Empty when no image is usable.
RgbaPicture contactSheet(const FhDocument& doc);

// A contact sheet: pictures (a file's images or frames) scaled into one grid.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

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

// Fills row `y` of a picture with width * 4 bytes of red, green, blue, alpha.
using RgbaRowSource = std::function<void(uint32_t y, uint8_t* row)>;

// A grid of `count` equal cells, the largest picture's size scaled to fit within kSheetMaxSide,
// about as wide as it is tall, on a clear background; pictures go in one at a time, so that a
// sheet of many large frames never holds them all.
class SheetBuilder {
public:
    SheetBuilder(uint32_t count, uint32_t largestWidth, uint32_t largestHeight);
    // Picture `n` (below count) of width x height, centred in its cell, one scale for all.
    void Add(uint32_t n, uint32_t width, uint32_t height, const RgbaRowSource& rows);
    const RgbaPicture& Sheet() const { return sheet_; }

private:
    uint32_t columns_, cellWidth_, cellHeight_;
    double scale_;
    RgbaPicture sheet_;
    std::vector<uint8_t> source_;
};

/*
 * Scales pictures one at a time into a grid whose layout is fixed at construction. The constructor
 * settles columns, scale and cell size and clears the sheet; each Add then computes its cell from
 * n alone, so pictures may come in any order, and pulls only the source rows it samples into one
 * reused buffer.
 */
#include "outputs/sheet.h"

#include <algorithm>
#include <cmath>

SheetBuilder::SheetBuilder(uint32_t count, uint32_t largestWidth, uint32_t largestHeight) {
    columns_ = std::max<uint32_t>(1, static_cast<uint32_t>(std::ceil(std::sqrt(static_cast<double>(count)))));
    const uint32_t rows = std::max<uint32_t>(1, (count + columns_ - 1) / columns_);
    // One scale for every picture, so that their sizes stay comparable.
    const double roomAcross = kSheetMaxSide - kSheetGap * (columns_ + 1);
    const double roomDown = kSheetMaxSide - kSheetGap * (rows + 1);
    // The tighter direction decides, and 1.0 keeps small pictures from being enlarged. Five
    // pictures of at most 1000x500 make 3 columns and 2 rows: 2032 / 3000 across against 2036 /
    // 1000 down gives about 0.677, cells of 677x338 and a sheet of 2047x688.
    scale_ = std::min({1.0, roomAcross / (static_cast<double>(std::max(largestWidth, 1u)) * columns_),
                       roomDown / (static_cast<double>(std::max(largestHeight, 1u)) * rows)});
    cellWidth_ = std::max<uint32_t>(1, static_cast<uint32_t>(std::floor(largestWidth * scale_)));
    cellHeight_ = std::max<uint32_t>(1, static_cast<uint32_t>(std::floor(largestHeight * scale_)));
    sheet_.width = columns_ * cellWidth_ + (columns_ + 1) * kSheetGap;
    sheet_.height = rows * cellHeight_ + (rows + 1) * kSheetGap;
    sheet_.pixels.assign(size_t{sheet_.width} * sheet_.height * 4, 0);
}

void SheetBuilder::Add(uint32_t n, uint32_t sourceWidth, uint32_t sourceHeight, const RgbaRowSource& rows) {
    const auto scaled = [this](uint32_t size) {
        return std::max<uint32_t>(1, static_cast<uint32_t>(std::floor(size * scale_)));
    };
    // A picture larger than the sizes given to the constructor is squeezed into its cell, since
    // spilling over would overwrite neighbours or run past the buffer.
    const uint32_t width = std::min(cellWidth_, scaled(sourceWidth));
    const uint32_t height = std::min(cellHeight_, scaled(sourceHeight));
    const uint32_t left = kSheetGap + (n % columns_) * (cellWidth_ + kSheetGap) + (cellWidth_ - width) / 2;
    const uint32_t top = kSheetGap + (n / columns_) * (cellHeight_ + kSheetGap) + (cellHeight_ - height) / 2;
    source_.resize(size_t{sourceWidth} * 4);
    for (uint32_t y = 0; y < height; ++y) {
        // Nearest neighbour: each sheet pixel takes the source pixel under its centre.
        const auto sy = static_cast<uint32_t>((y + 0.5) * sourceHeight / height);
        rows(std::min(sy, sourceHeight - 1), source_.data());
        uint8_t* out = sheet_.pixels.data() + (size_t{top + y} * sheet_.width + left) * 4;
        for (uint32_t x = 0; x < width; ++x) {
            const auto sx = std::min(static_cast<uint32_t>((x + 0.5) * sourceWidth / width), sourceWidth - 1);
            std::copy_n(source_.data() + size_t{sx} * 4, 4, out + size_t{x} * 4);
        }
    }
}

/*
 * Turns packed palette or grey rows into RGBA and lays several pictures out on one sheet.
 * contactSheet picks the images that pass hasUsableRows, sizes a SheetBuilder by the largest of
 * them and adds them in order; the builder then pulls source rows through a callback, which
 * rgbaRow answers by unpacking indices and colouring them. The row functions do no checks of their
 * own, so hasUsableRows has to hold for an image before they run on it.
 */
#include "outputs/rgba.h"

#include <algorithm>
#include <cmath>

// Pixels are packed from the high bit down, and at depths of 1, 2, 4 or 8 none straddles two
// bytes. Pixel 5 at depth 2 starts at bit 10: byte 1, shifted right by 8 - 2 - 2 = 4, masked with
// 3.
uint32_t indexAt(const uint8_t* row, uint32_t x, uint32_t depth) {
    const uint32_t bit = x * depth;
    return (row[bit / 8] >> (8 - depth - bit % 8)) & ((1u << depth) - 1);
}

namespace {

// The filter's transparent index marks its pixels whatever the table: past its end or without one too.
void colourOf(const FhImage& image, uint32_t index, uint8_t* out) {
    const uint32_t depth = image.header.bitsPerPixel;
    const bool transparent =
        (image.header.flags & GF_HEADER_TRANSPARENT) != 0 && index == image.header.transparentIndex;
    out[3] = transparent ? 0 : 255;
    if (image.paletteSize == 0) {
        // Spreads the index over the full range, so the highest one is white: at depth 2, index 2
        // gives 2 * 255 / 3 = 170.
        const auto grey = static_cast<uint8_t>(index * 255 / ((1u << depth) - 1));
        out[0] = out[1] = out[2] = grey;
        return;
    }
    // An index past the table becomes black instead of reading beyond the palette.
    const bool inPalette = index < std::min<uint32_t>(image.paletteSize, 256);
    for (int c = 0; c < 3; ++c) {
        out[c] = inPalette ? image.palette[3 * index + c] : 0;
    }
}

} // namespace

// The row length must match exactly: 10 pixels at 1 bit need (10 + 7) / 8 = 2 bytes. The product
// is taken in 64 bits so that a huge width cannot wrap round to a matching value.
bool hasUsableRows(const FhImage& image) {
    const GifBitmapHeader& h = image.header;
    const uint32_t bits = h.bitsPerPixel;
    return h.width > 0 && h.height > 0 && (bits == 1 || bits == 2 || bits == 4 || bits == 8) && image.rows != nullptr &&
        image.rowBytes == (uint64_t{h.width} * bits + 7) / 8;
}

void rgbaRow(const FhImage& image, uint32_t y, uint8_t* out) {
    const uint8_t* row = image.rows + size_t{y} * image.rowBytes;
    for (uint32_t x = 0; x < image.header.width; ++x) {
        colourOf(image, indexAt(row, x, image.header.bitsPerPixel), out + size_t{x} * 4);
    }
}

SheetBuilder::SheetBuilder(uint32_t count, uint32_t largestWidth, uint32_t largestHeight) {
    // Rounding the root up gives a grid with no more rows than columns: 5 pictures take 3 columns
    // and 2 rows. A count of 0 still gets one cell.
    columns_ = std::max<uint32_t>(1, static_cast<uint32_t>(std::ceil(std::sqrt(static_cast<double>(count)))));
    const uint32_t rows = std::max<uint32_t>(1, (count + columns_ - 1) / columns_);
    // One scale for every picture, so that their sizes stay comparable.
    const double roomAcross = kSheetMaxSide - kSheetGap * (columns_ + 1);
    const double roomDown = kSheetMaxSide - kSheetGap * (rows + 1);
    scale_ = std::min({1.0, roomAcross / (static_cast<double>(std::max(largestWidth, 1u)) * columns_),
                       roomDown / (static_cast<double>(std::max(largestHeight, 1u)) * rows)});
    cellWidth_ = std::max<uint32_t>(1, static_cast<uint32_t>(std::floor(largestWidth * scale_)));
    cellHeight_ = std::max<uint32_t>(1, static_cast<uint32_t>(std::floor(largestHeight * scale_)));
    sheet_.width = columns_ * cellWidth_ + (columns_ + 1) * kSheetGap;
    sheet_.height = rows * cellHeight_ + (rows + 1) * kSheetGap;
    sheet_.pixels.assign(size_t{sheet_.width} * sheet_.height * 4, 0);
}

void SheetBuilder::add(uint32_t n, uint32_t sourceWidth, uint32_t sourceHeight, const RgbaRowSource& rows) {
    const auto scaled = [this](uint32_t size) {
        return std::max<uint32_t>(1, static_cast<uint32_t>(std::floor(size * scale_)));
    };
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
            // Shrinking 4 pixels to 2 takes source pixels 1 and 3.
            const auto sx = std::min(static_cast<uint32_t>((x + 0.5) * sourceWidth / width), sourceWidth - 1);
            std::copy_n(source_.data() + size_t{sx} * 4, 4, out + size_t{x} * 4);
        }
    }
}

RgbaPicture contactSheet(const FhDocument& doc) {
    std::vector<const FhImage*> images;
    // The limit counts usable images, so a skipped one takes no place on the sheet.
    for (uint32_t i = 0; i < doc.imageCount && images.size() < kSheetMaxImages; ++i) {
        if (hasUsableRows(doc.images[i])) {
            images.push_back(&doc.images[i]);
        }
    }
    if (images.empty()) {
        return {};
    }
    uint32_t largestWidth = 0, largestHeight = 0;
    for (const FhImage* image : images) {
        largestWidth = std::max(largestWidth, image->header.width);
        largestHeight = std::max(largestHeight, image->header.height);
    }
    SheetBuilder builder(static_cast<uint32_t>(images.size()), largestWidth, largestHeight);
    for (uint32_t n = 0; n < images.size(); ++n) {
        const FhImage& image = *images[n];
        builder.add(n, image.header.width, image.header.height,
                    [&](uint32_t y, uint8_t* row) { rgbaRow(image, y, row); });
    }
    return builder.sheet();
}

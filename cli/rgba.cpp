/*
 * Unpacks palette-indexed rows into RGBA bytes and arranges a document's images in one grid
 * picture. contactSheet keeps the images that pass hasUsableRows, derives one cell size and one
 * scale, then fills the sheet row by row from what rgbaRow unpacks. rgbaRow checks nothing itself,
 * so hasUsableRows has to hold before it is called.
 */
#include "rgba.h"

#include <algorithm>
#include <cmath>

namespace {

// The leftmost pixel sits in the high bits. At depth 2, x = 5 starts at bit 10: byte 1, shifted
// right by 4, masked with 3. The depth must divide 8, or an index would straddle two bytes.
uint32_t indexAt(const uint8_t* row, uint32_t x, uint32_t depth) {
    const uint32_t bit = x * depth;
    return (row[bit / 8] >> (8 - depth - bit % 8)) & ((1u << depth) - 1);
}

void colourOf(const FhImage& image, uint32_t index, uint8_t* out) {
    const uint32_t depth = image.header.bitsPerPixel;
    if (image.paletteSize == 0) {
        // Stretches the index over the full range: depth 2 gives 0, 85, 170 and 255.
        const auto grey = static_cast<uint8_t>(index * 255 / ((1u << depth) - 1));
        out[0] = out[1] = out[2] = grey;
        out[3] = 255;
        return;
    }
    const bool inPalette = index < std::min<uint32_t>(image.paletteSize, 256);
    for (int c = 0; c < 3; ++c) {
        out[c] = inPalette ? image.palette[3 * index + c] : 0;
    }
    // A transparent index beyond the palette is ignored, so such pixels stay opaque black. A
    // transparent pixel keeps its palette colour and only its alpha is 0.
    const bool transparent = (image.header.flags & GF_HEADER_TRANSPARENT) != 0 &&
                             image.header.transparentIndex < image.paletteSize && index == image.header.transparentIndex;
    out[3] = transparent ? 0 : 255;
}

} // namespace

bool hasUsableRows(const FhImage& image) {
    const GifBitmapHeader& h = image.header;
    const uint32_t bits = h.bitsPerPixel;
    // Rows must be packed with no padding beyond the last byte: 10 pixels of 4 bits need 5 bytes.
    // The 64-bit product cannot wrap for a huge width.
    return h.width > 0 && h.height > 0 && (bits == 1 || bits == 2 || bits == 4 || bits == 8) && image.rows != nullptr &&
           image.rowBytes == (uint64_t{h.width} * bits + 7) / 8;
}

void rgbaRow(const FhImage& image, uint32_t y, uint8_t* out) {
    const uint8_t* row = image.rows + size_t{y} * image.rowBytes;
    for (uint32_t x = 0; x < image.header.width; ++x) {
        colourOf(image, indexAt(row, x, image.header.bitsPerPixel), out + size_t{x} * 4);
    }
}

RgbaPicture contactSheet(const FhDocument& doc) {
    std::vector<const FhImage*> images;
    for (uint32_t i = 0; i < doc.imageCount && images.size() < kSheetMaxImages; ++i) {
        if (hasUsableRows(doc.images[i])) {
            images.push_back(&doc.images[i]);
        }
    }
    RgbaPicture sheet;
    if (images.empty()) {
        return sheet;
    }
    const auto count = static_cast<uint32_t>(images.size());
    // Five images give 3 columns and 2 rows.
    const auto columns = static_cast<uint32_t>(std::ceil(std::sqrt(static_cast<double>(count))));
    const uint32_t rows = (count + columns - 1) / columns;
    uint32_t cellWidth = 0, cellHeight = 0;
    for (const FhImage* image : images) {
        cellWidth = std::max(cellWidth, image->header.width);
        cellHeight = std::max(cellHeight, image->header.height);
    }
    // One scale for every image, so that their sizes stay comparable.
    const double roomAcross = kSheetMaxSide - kSheetGap * (columns + 1);
    const double roomDown = kSheetMaxSide - kSheetGap * (rows + 1);
    // Gaps are taken off before scaling and keep their size. The 1.0 stops small images from being
    // enlarged. A single 4080 by 100 image gets scale 0.5, a 2040 by 50 cell and a sheet 2048
    // wide.
    const double scale =
        std::min({1.0, roomAcross / (static_cast<double>(cellWidth) * columns), roomDown / (static_cast<double>(cellHeight) * rows)});
    const auto scaled = [scale](uint32_t size) {
        // Rounding down keeps the grid within its room; the minimum of 1 keeps a very thin image
        // from vanishing.
        return std::max<uint32_t>(1, static_cast<uint32_t>(std::floor(size * scale)));
    };
    cellWidth = scaled(cellWidth);
    cellHeight = scaled(cellHeight);
    sheet.width = columns * cellWidth + (columns + 1) * kSheetGap;
    sheet.height = rows * cellHeight + (rows + 1) * kSheetGap;
    sheet.pixels.assign(size_t{sheet.width} * sheet.height * 4, 0);

    std::vector<uint8_t> source;
    for (uint32_t n = 0; n < count; ++n) {
        const FhImage& image = *images[n];
        const uint32_t width = std::min(cellWidth, scaled(image.header.width));
        const uint32_t height = std::min(cellHeight, scaled(image.header.height));
        const uint32_t left = kSheetGap + (n % columns) * (cellWidth + kSheetGap) + (cellWidth - width) / 2;
        const uint32_t top = kSheetGap + (n / columns) * (cellHeight + kSheetGap) + (cellHeight - height) / 2;
        source.resize(size_t{image.header.width} * 4);
        for (uint32_t y = 0; y < height; ++y) {
            // Nearest neighbour: each sheet pixel takes the source pixel under its centre.
            const auto sy = static_cast<uint32_t>((y + 0.5) * image.header.height / height);
            // For 4 source rows shown as 2, rows 1 and 3 are taken. The clamp holds rounding
            // inside the image.
            rgbaRow(image, std::min(sy, image.header.height - 1), source.data());
            uint8_t* out = sheet.pixels.data() + (size_t{top + y} * sheet.width + left) * 4;
            for (uint32_t x = 0; x < width; ++x) {
                const auto sx = std::min(static_cast<uint32_t>((x + 0.5) * image.header.width / width),
                                         image.header.width - 1);
                std::copy_n(source.data() + size_t{sx} * 4, 4, out + size_t{x} * 4);
            }
        }
    }
    return sheet;
}

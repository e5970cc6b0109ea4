#include "outputs/png_writer.h"

#include "outputs/part_files.h"
#include "outputs/picture_colours.h"

#include <png.h>

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

void OnPngError(png_structp png, png_const_charp message) {
    auto* buffer = static_cast<char*>(png_get_error_ptr(png));
    std::snprintf(buffer, kPartMessageSize, "%s", message);
    png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

// The largest pixel value in the packed rows (MSB-first, `depth` bits each).
uint32_t LargestIndex(const GfdPixelRows& image) {
    const uint32_t depth = image.bitsPerPixel;
    const uint32_t mask = (1u << depth) - 1;
    uint32_t largest = 0;
    for (uint32_t y = 0; y < image.height; ++y) {
        const uint8_t* row = image.rows + static_cast<size_t>(y) * image.rowBytes;
        for (uint32_t x = 0; x < image.width; ++x) {
            const uint32_t bit = x * depth;
            const uint32_t value = (row[bit / 8] >> (8 - depth - bit % 8)) & mask;
            largest = std::max(largest, value);
        }
    }
    return largest;
}

bool StartPng(png_structp& png, png_infop& info, const PngSettings& settings, char* message) {
    png = png_create_write_struct(PNG_LIBPNG_VER_STRING, message, OnPngError, OnPngWarning);
    info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
        std::snprintf(message, kPartMessageSize, "libpng could not start");
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    png_set_compression_level(png, settings.level);
    // No row filters: a GIF's pixels are palette colours, often dithered, and filtering their
    // rows makes them larger and slower to write (RGBA frames of the made 1280x720 animation at
    // level 6: 11.3 MB in 5.1 s with libpng's adaptive choice, 8.0 MB in 2.8 s without).
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    return true;
}

// The PNG depth that holds `colours` palette entries.
int PaletteDepth(uint32_t colours) { return colours <= 2 ? 1 : colours <= 4 ? 2 : colours <= 16 ? 4 : 8; }

// Kept free of C++ objects: libpng reports errors by longjmp, which skips destructors.
bool WriteImage(FILE* file, const GfdImage& image, const GfdPixelRows& rows, const PngSettings& settings,
                char* message) {
    png_structp png = nullptr;
    png_infop info = nullptr;
    if (!StartPng(png, info, settings, message)) {
        return false;
    }
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);

    const int depth = static_cast<int>(rows.bitsPerPixel);
    const bool indexed = image.paletteEntries > 0;
    png_set_IHDR(png, info, rows.width, rows.height, depth, indexed ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_GRAY,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (indexed) {
        // PNG allows at most 2^depth entries; the filter never sends more, but a file could claim it.
        const uint32_t delivered = std::min<uint32_t>({image.paletteEntries, 256u, 1u << depth});
        // Corrupt data can hold indices past the colour table, which PNG forbids: those
        // entries are added as black, as GIF viewers commonly show them.
        const uint32_t entries = delivered == (1u << depth) ? delivered : std::max(delivered, LargestIndex(rows) + 1);
        png_color colours[256] = {};
        for (uint32_t i = 0; i < delivered; ++i) {
            colours[i] = {image.palette[3 * i], image.palette[3 * i + 1], image.palette[3 * i + 2]};
        }
        png_set_PLTE(png, info, colours, static_cast<int>(entries));
        if (image.transparent && image.transparentIndex < entries) {
            png_byte alpha[256];
            std::memset(alpha, 255, sizeof alpha);
            alpha[image.transparentIndex] = 0;
            png_set_tRNS(png, info, alpha, static_cast<int>(image.transparentIndex + 1), nullptr);
        }
    }
    png_write_info(png, info);
    // The filter's packed rows are MSB-first, as PNG packs sub-byte pixels: written as they are.
    for (uint32_t y = 0; y < rows.height; ++y) {
        png_write_row(png, rows.rows + static_cast<size_t>(y) * rows.rowBytes);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

// As WriteImage; `row` is the caller's buffer of width * 4 bytes, so that nothing here owns memory.
bool WriteRgbaImage(FILE* file, uint32_t width, uint32_t height, const RgbaRows& rows, uint8_t* row,
                    const PngSettings& settings, char* message) {
    png_structp png = nullptr;
    png_infop info = nullptr;
    if (!StartPng(png, info, settings, message)) {
        return false;
    }
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (uint32_t y = 0; y < height; ++y) {
        rows(y, row);
        png_write_row(png, row);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

// As WriteRgbaImage, the pixels as indices of `colours` (collected from `rgba`); `row` holds width bytes.
bool WritePaletteImage(FILE* file, uint32_t width, uint32_t height, const uint8_t* rgba, const PictureColours& colours,
                       uint8_t* row, const PngSettings& settings, char* message) {
    png_structp png = nullptr;
    png_infop info = nullptr;
    if (!StartPng(png, info, settings, message)) {
        return false;
    }
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    const int depth = PaletteDepth(colours.size());
    png_set_IHDR(png, info, width, height, depth, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color entries[kPaletteMaxColours];
    png_byte alpha[kPaletteMaxColours];
    for (uint32_t i = 0; i < colours.size(); ++i) {
        const std::array<uint8_t, 4> entry = colours.Entry(i);
        entries[i] = {entry[0], entry[1], entry[2]};
        alpha[i] = entry[3];
    }
    png_set_PLTE(png, info, entries, static_cast<int>(colours.size()));
    if (colours.Translucent() > 0) {
        png_set_tRNS(png, info, alpha, static_cast<int>(colours.Translucent()), nullptr);
    }
    png_write_info(png, info);
    png_set_packing(png); // one index a byte in `row`, packed by libpng to the depth
    for (uint32_t y = 0; y < height; ++y) {
        colours.IndexRow(rgba + size_t{y} * width * 4, width, row);
        png_write_row(png, row);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace

bool WritePng(const std::string& path, const GfdImage& image, const GfdPixelRows& rows, const PngSettings& settings,
              std::string& error) {
    return WriteFileAside(path, error,
                          [&](FILE* file, char* message) { return WriteImage(file, image, rows, settings, message); });
}

bool WriteRgbaPng(const std::string& path, uint32_t width, uint32_t height, const RgbaRows& rows,
                  const PngSettings& settings, std::string& error) {
    if (width == 0 || height == 0) {
        error = "nothing to write (" + std::to_string(width) + "x" + std::to_string(height) + ")";
        return false;
    }
    std::vector<uint8_t> row(size_t{width} * 4);
    return WriteFileAside(path, error, [&](FILE* file, char* message) {
        return WriteRgbaImage(file, width, height, rows, row.data(), settings, message);
    });
}

bool WritePicturePng(const std::string& path, uint32_t width, uint32_t height, const uint8_t* rgba, bool paletteAllowed,
                     const PngSettings& settings, std::string& error) {
    PictureColours colours;
    if (!paletteAllowed || width == 0 || height == 0 || !colours.Collect(rgba, uint64_t{width} * height)) {
        return WriteRgbaPng(
            path, width, height,
            [&](uint32_t y, uint8_t* row) { std::copy_n(rgba + size_t{y} * width * 4, size_t{width} * 4, row); },
            settings, error);
    }
    std::vector<uint8_t> row(width);
    return WriteFileAside(path, error, [&](FILE* file, char* message) {
        return WritePaletteImage(file, width, height, rgba, colours, row.data(), settings, message);
    });
}

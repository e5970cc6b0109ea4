#include "outputs/png_writer.h"

#include "outputs/part_files.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

void onPngError(png_structp png, png_const_charp message) {
    auto* buffer = static_cast<char*>(png_get_error_ptr(png));
    std::snprintf(buffer, kPartMessageSize, "%s", message);
    png_longjmp(png, 1);
}

void onPngWarning(png_structp, png_const_charp) {}

// The largest pixel value in the packed rows (MSB-first, `depth` bits each).
uint32_t largestIndex(const GfdPixelRows& image) {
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

bool startPng(png_structp& png, png_infop& info, char* message) {
    png = png_create_write_struct(PNG_LIBPNG_VER_STRING, message, onPngError, onPngWarning);
    info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
        std::snprintf(message, kPartMessageSize, "libpng could not start");
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    return true;
}

// Kept free of C++ objects: libpng reports errors by longjmp, which skips destructors.
bool writeImage(FILE* file, const GfdImage& image, const GfdPixelRows& rows, char* message) {
    png_structp png = nullptr;
    png_infop info = nullptr;
    if (!startPng(png, info, message)) {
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
        const uint32_t entries = delivered == (1u << depth) ? delivered : std::max(delivered, largestIndex(rows) + 1);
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

// As writeImage; `row` is the caller's buffer of width * 4 bytes, so that nothing here owns memory.
bool writeRgbaImage(FILE* file, uint32_t width, uint32_t height, const RgbaRows& rows, uint8_t* row, char* message) {
    png_structp png = nullptr;
    png_infop info = nullptr;
    if (!startPng(png, info, message)) {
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

} // namespace

bool writePng(const std::string& path, const GfdImage& image, const GfdPixelRows& rows, std::string& error) {
    return writeFileAside(path, error,
                          [&](FILE* file, char* message) { return writeImage(file, image, rows, message); });
}

bool writeRgbaPng(const std::string& path, uint32_t width, uint32_t height, const RgbaRows& rows, std::string& error) {
    if (width == 0 || height == 0) {
        error = "nothing to write (" + std::to_string(width) + "x" + std::to_string(height) + ")";
        return false;
    }
    std::vector<uint8_t> row(size_t{width} * 4);
    return writeFileAside(path, error, [&](FILE* file, char* message) {
        return writeRgbaImage(file, width, height, rows, row.data(), message);
    });
}

#include "png_writer.h"

#include "describe.h"

#include <png.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>

namespace {

constexpr size_t kMessageSize = 256;

void onPngError(png_structp png, png_const_charp message) {
    auto* buffer = static_cast<char*>(png_get_error_ptr(png));
    std::snprintf(buffer, kMessageSize, "%s", message);
    png_longjmp(png, 1);
}

void onPngWarning(png_structp, png_const_charp) {}

bool usableDepth(uint32_t bits) {
    return bits == 1 || bits == 2 || bits == 4 || bits == 8;
}

// The largest pixel value in the packed rows (MSB-first, `depth` bits each).
uint32_t largestIndex(const FhImage& image) {
    const uint32_t depth = image.header.bitsPerPixel;
    const uint32_t mask = (1u << depth) - 1;
    uint32_t largest = 0;
    for (uint32_t y = 0; y < image.header.height; ++y) {
        const uint8_t* row = image.rows + static_cast<size_t>(y) * image.rowBytes;
        for (uint32_t x = 0; x < image.header.width; ++x) {
            const uint32_t bit = x * depth;
            const uint32_t value = (row[bit / 8] >> (8 - depth - bit % 8)) & mask;
            largest = std::max(largest, value);
        }
    }
    return largest;
}

// Kept free of C++ objects: libpng reports errors by longjmp, which skips destructors.
bool writeImage(FILE* file, const FhImage& image, char* message) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, message, onPngError, onPngWarning);
    if (png == nullptr) {
        std::snprintf(message, kMessageSize, "libpng could not start");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        std::snprintf(message, kMessageSize, "libpng could not start");
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);

    const GifBitmapHeader& h = image.header;
    const int depth = static_cast<int>(h.bitsPerPixel);
    const bool indexed = image.paletteSize > 0;
    png_set_IHDR(png, info, h.width, h.height, depth, indexed ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_GRAY,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (indexed) {
        // PNG allows at most 2^depth entries; the filter never sends more, but a file could claim it.
        const uint32_t delivered = std::min<uint32_t>({image.paletteSize, 256u, 1u << depth});
        // Corrupt data can hold indices past the colour table, which PNG forbids: those
        // entries are added as black, as GIF viewers commonly show them.
        const uint32_t entries =
            delivered == (1u << depth) ? delivered : std::max(delivered, largestIndex(image) + 1);
        png_color colours[256] = {};
        for (uint32_t i = 0; i < delivered; ++i) {
            colours[i] = {image.palette[3 * i], image.palette[3 * i + 1], image.palette[3 * i + 2]};
        }
        png_set_PLTE(png, info, colours, static_cast<int>(entries));
        if (hasTransparency(image) && h.transparentIndex < entries) {
            png_byte alpha[256];
            std::memset(alpha, 255, sizeof alpha);
            alpha[h.transparentIndex] = 0;
            png_set_tRNS(png, info, alpha, static_cast<int>(h.transparentIndex + 1), nullptr);
        }
    }
    png_write_info(png, info);
    // The filter's packed rows are MSB-first, as PNG packs sub-byte pixels: written as they are.
    for (uint32_t y = 0; y < h.height; ++y) {
        png_write_row(png, image.rows + static_cast<size_t>(y) * image.rowBytes);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace

bool writePng(const std::string& path, const FhImage& image, std::string& error) {
    const GifBitmapHeader& h = image.header;
    const uint64_t packedRow = (static_cast<uint64_t>(h.width) * h.bitsPerPixel + 7) / 8;
    if (h.width == 0 || h.height == 0 || !usableDepth(h.bitsPerPixel) || image.rows == nullptr ||
        image.rowBytes != packedRow) {
        error = "no usable image header (" + std::to_string(h.width) + "x" + std::to_string(h.height) + ", " +
                std::to_string(h.bitsPerPixel) + " bpp)";
        return false;
    }

    // Written aside and renamed, so a failed write never leaves a broken file under the real name.
    const std::string partial = path + ".part";
    FILE* file = std::fopen(partial.c_str(), "wb");
    if (file == nullptr) {
        error = "cannot create " + partial + ": " + std::strerror(errno);
        return false;
    }
    char message[kMessageSize] = {};
    const bool written = writeImage(file, image, message);
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) {
        error = "cannot write " + path + ": " + (written ? std::strerror(errno) : message);
        std::remove(partial.c_str());
        return false;
    }
    if (std::rename(partial.c_str(), path.c_str()) != 0) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        std::remove(partial.c_str());
        return false;
    }
    return true;
}

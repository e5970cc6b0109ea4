/*
 * Decodes the same bytes with giflib and stb_image and reports both in the DecodeResult used for
 * the filter. The giflib functions share WalkGiflib, which steps through the file's records and
 * hands each image to a callback that must read its rows. DecodeGiflib only touches the rows and
 * counts them, while GiflibIndices keeps the palette indices in display order. stb_image returns
 * all its pixels in one block, which is touched afterwards.
 */
#include "peers.h"

#include <gif_lib.h>
#include <stb/stb_image.h>

#include <cstdlib>
#include <cstring>

namespace bench {
namespace {

// `at` never passes `size`, because ReadMemory takes no more than what is left.
struct MemoryReader {
    const uint8_t* data;
    size_t size;
    size_t at;
};

// Returns fewer bytes than asked for at the end of the data, which is how giflib learns that the
// input ran out.
int ReadMemory(GifFileType* gif, GifByteType* out, int count) {
    auto* m = static_cast<MemoryReader*>(gif->UserData);
    const size_t n = std::min(size_t(count), m->size - m->at);
    std::memcpy(out, m->data + m->at, n);
    m->at += n;
    return int(n);
}

// Reads the extension to its end, where giflib gives a null block; the next record can only be
// found from there.
bool SkipExtension(GifFileType* gif) {
    int code = 0;
    GifByteType* block = nullptr;
    if (DGifGetExtension(gif, &code, &block) != GIF_OK) return false;
    while (block != nullptr)
        if (DGifGetExtensionNext(gif, &block) != GIF_OK) return false;
    return true;
}

// Walks the records; `onImage` reads the rows of each image descriptor.
template <class OnImage>
bool WalkGiflib(const uint8_t* data, size_t size, OnImage onImage, const char** why = nullptr) {
    // giflib keeps this address as its user data, so the reader has to live until the file is
    // closed.
    MemoryReader reader{data, size, 0};
    int error = 0;
    GifFileType* gif = DGifOpen(&reader, ReadMemory, &error);
    if (gif == nullptr) {
        if (why != nullptr) *why = GifErrorString(error);
        return false;
    }
    bool ok = false;
    for (bool more = true; more;) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif, &type) != GIF_OK) break;
        switch (type) {
            case IMAGE_DESC_RECORD_TYPE:
                if (DGifGetImageDesc(gif) != GIF_OK || !onImage(gif)) more = false;
                break;
            case EXTENSION_RECORD_TYPE:
                if (!SkipExtension(gif)) more = false;
                break;
            case TERMINATE_RECORD_TYPE:
                // Only the trailer record makes the walk a success; data that stops earlier fails
                // even if every image so far was read.
                ok = true;
                more = false;
                break;
            default:
                more = false;
                break;
        }
    }
    // Read before DGifCloseFile, which frees `gif`.
    if (!ok && why != nullptr) *why = GifErrorString(gif->Error);
    DGifCloseFile(gif, &error);
    return ok;
}

} // namespace

// Takes rows in the order they are stored, so an interlaced image is not rearranged. One buffer
// serves all images and grows to the widest.
DecodeResult DecodeGiflib(const uint8_t* data, size_t size) {
    DecodeResult r;
    std::vector<GifPixelType> row;
    r.ok = WalkGiflib(
        data, size,
        [&](GifFileType* gif) {
            const int w = gif->Image.Width, h = gif->Image.Height;
            // An image 0 pixels wide has rows of nothing: never index the buffer for it.
            if (row.size() < size_t(w)) row.resize(size_t(w));
            for (int y = 0; y < h; ++y) {
                if (DGifGetLine(gif, row.data(), w) != GIF_OK) return false;
                if (w > 0) r.touch += row[0] + row[size_t(w) - 1];
            }
            ++r.images;
            r.rows += uint64_t(h);
            r.pixels += uint64_t(w) * uint64_t(h);
            return true;
        },
        &r.why);
    return r;
}

DecodeResult DecodeStb(const uint8_t* data, size_t size, bool animated) {
    constexpr int kChannels = 4; // RGBA: what stb's GIF loader produces anyway
    DecodeResult r;
    int w = 0, h = 0, frames = 1, channels = 0;
    stbi_uc* pixels = nullptr;
    int* delays = nullptr;
    if (animated)
        pixels = stbi_load_gif_from_memory(data, int(size), &delays, &w, &h, &frames, &channels, kChannels);
    else
        pixels = stbi_load_from_memory(data, int(size), &w, &h, &channels, kChannels);
    if (pixels == nullptr) {
        r.why = stbi_failure_reason();
        return r;
    }
    // Touch each row's ends, as the other two decoders' row routines do.
    const size_t stride = size_t(w) * kChannels;
    // The frames lie one after another in the block, so 3 frames of height 10 are walked as 30
    // rows.
    for (size_t y = 0; y < size_t(h) * size_t(frames); ++y)
        r.touch += pixels[y * stride] + pixels[y * stride + stride - 1];
    r.images = uint32_t(frames);
    r.rows = uint64_t(h) * uint64_t(frames);
    r.pixels = uint64_t(w) * uint64_t(h) * uint64_t(frames);
    r.ok = true;
    stbi_image_free(pixels);
    std::free(delays); // stb allocates the delays with its default STBI_MALLOC
    return r;
}

// Gives one index per pixel for each image, top row first, to compare or check decoders by
// content. A failed walk gives an empty list, not the images read before the failure.
std::vector<std::vector<uint8_t>> GiflibIndices(const uint8_t* data, size_t size) {
    std::vector<std::vector<uint8_t>> images;
    const bool ok = WalkGiflib(data, size, [&](GifFileType* gif) {
        const int w = gif->Image.Width, h = gif->Image.Height;
        std::vector<uint8_t> pixels(size_t(w) * size_t(h));
        std::vector<int> order; // display row of each stored row
        if (gif->Image.Interlace) {
            // The four interlace passes. For a height of 10 the stored rows belong at 0, 8, then
            // 4, then 2, 6, then 1, 3, 5, 7, 9, so the third row read goes to display row 4.
            static constexpr int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
            for (int pass = 0; pass < 4; ++pass)
                for (int y = kStart[pass]; y < h; y += kStep[pass]) order.push_back(y);
        } else {
            for (int y = 0; y < h; ++y) order.push_back(y);
        }
        for (int y : order)
            if (DGifGetLine(gif, &pixels[size_t(y) * size_t(w)], w) != GIF_OK) return false;
        images.push_back(std::move(pixels));
        return true;
    });
    if (!ok) images.clear();
    return images;
}

} // namespace bench

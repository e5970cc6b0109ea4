/*
 * Builds each shown frame on one RGBA canvas that lives across images. The caller alternates draw,
 * a read of frame and dispose: draw remembers the image's placement and, where needed, a copy of
 * the canvas, and dispose uses both to prepare the canvas for the next image. canvasSize supplies
 * the dimensions from the file's blocks.
 */
#include "outputs/coalesce.h"

#include <algorithm>

Compositor::Compositor(uint32_t width, uint32_t height) {
    canvas_.width = width;
    canvas_.height = height;
    canvas_.pixels.assign(size_t{width} * height * 4, 0);
}

void Compositor::draw(const FhImage& image, const GfdImage& place) {
    last_ = place;
    // Saved before the early return below, so dispose has a canvas to restore even when nothing is
    // drawn.
    if (place.disposal == kDisposalPrevious) {
        before_ = canvas_.pixels;
    }
    if (!hasUsableRows(image) || place.left >= canvas_.width || place.top >= canvas_.height) {
        return;
    }
    const uint32_t width = std::min(image.header.width, canvas_.width - place.left);
    const uint32_t rows = std::min({image.header.height, image.rowsDelivered, canvas_.height - place.top});
    row_.resize(size_t{image.header.width} * 4);
    for (uint32_t y = 0; y < rows; ++y) {
        rgbaRow(image, y, row_.data());
        // On a canvas 100 wide, left 10 and top 2 put row 0 at byte (2 * 100 + 10) * 4 = 840.
        uint8_t* out = canvas_.pixels.data() + (size_t{place.top + y} * canvas_.width + place.left) * 4;
        for (uint32_t x = 0; x < width; ++x) {
            const uint8_t* pixel = row_.data() + size_t{x} * 4;
            if (pixel[3] != 0) {
                std::copy_n(pixel, 4, out + size_t{x} * 4);
            }
        }
    }
}

void Compositor::dispose() {
    if (last_.disposal == kDisposalPrevious && !before_.empty()) {
        canvas_.pixels.swap(before_);
        before_.clear();
    } else if (last_.disposal == kDisposalBackground && last_.left < canvas_.width && last_.top < canvas_.height) {
        const uint32_t width = std::min<uint32_t>(last_.width, canvas_.width - last_.left);
        const uint32_t height = std::min<uint32_t>(last_.height, canvas_.height - last_.top);
        for (uint32_t y = 0; y < height; ++y) {
            uint8_t* out = canvas_.pixels.data() + (size_t{last_.top + y} * canvas_.width + last_.left) * 4;
            std::fill_n(out, size_t{width} * 4, uint8_t{0});
        }
    }
    // Forgetting the placement makes a second dispose without a draw do nothing.
    last_ = {};
}

void canvasSize(const FileDocument& blocks, uint32_t& width, uint32_t& height) {
    width = blocks.info().canvasWidth;
    height = blocks.info().canvasHeight;
    if (width != 0 && height != 0) {
        return;
    }
    // One zero side discards the other too. Images 20 wide at left 10 and 25 wide at left 0 give a
    // width of 30.
    width = height = 0;
    for (uint32_t k = 0; k < blocks.imageCount(); ++k) {
        const GfdImage& image = blocks.image(k);
        width = std::max<uint32_t>(width, uint32_t{image.left} + image.width);
        height = std::max<uint32_t>(height, uint32_t{image.top} + image.height);
    }
}

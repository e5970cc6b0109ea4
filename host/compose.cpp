/*
 * Works out the canvas of a document's frames, cuts each image's rectangle to it, and draws or
 * clears the part that is left. DrawRow and ClearSpan check no bounds, so their span must come
 * from SpanOn for the same canvas.
 */
#include "compose.h"

#include <algorithm>
#include <cstring>

namespace fh {

GfdCanvas CanvasOf(const GfdDocument& doc, bool clip) {
    GfdCanvas c{};
    c.screenWidth = doc.info.canvasWidth;
    c.screenHeight = doc.info.canvasHeight;
    if (c.screenWidth == 0 || c.screenHeight == 0) {
        // No screen to speak of: the smallest one from 0,0 that holds every image.
        c.screenWidth = c.screenHeight = 0;
        for (const GfdImage& image : doc.images) {
            c.screenWidth = std::max<uint32_t>(c.screenWidth, uint32_t(image.left) + image.width);
            c.screenHeight = std::max<uint32_t>(c.screenHeight, uint32_t(image.top) + image.height);
        }
    }
    c.frameCount = uint32_t(doc.images.size());
    c.width = c.screenWidth;
    c.height = c.screenHeight;
    if (!clip) return c;
    // The union of the images' parts on the screen.
    uint32_t left = UINT32_MAX, top = UINT32_MAX, right = 0, bottom = 0;
    for (const GfdImage& image : doc.images) {
        const uint32_t r = std::min<uint32_t>(uint32_t(image.left) + image.width, c.screenWidth);
        const uint32_t b = std::min<uint32_t>(uint32_t(image.top) + image.height, c.screenHeight);
        // An image without area or wholly off the screen adds nothing: left 120 on a screen 100
        // wide gives r = 100.
        if (image.left >= r || image.top >= b) continue;
        left = std::min<uint32_t>(left, image.left);
        top = std::min<uint32_t>(top, image.top);
        right = std::max(right, r);
        bottom = std::max(bottom, b);
    }
    // Each image counted above had r greater than its left, so 0 means none was; left and top are
    // then still UINT32_MAX.
    if (right == 0) {
        c.width = c.height = 0;
        return c;
    }
    c.left = left;
    c.top = top;
    c.width = right - left;
    c.height = bottom - top;
    return c;
}

Span SpanOn(const GfdCanvas& c, const GfdImage& image) {
    // The sums are 64-bit so that they cannot wrap. An image at 10, 50 wide, on a canvas at 20, 30
    // wide, covers 20 to 50: span left 0, width 30, imageX 10.
    const uint64_t right = std::min<uint64_t>(uint64_t(image.left) + image.width, uint64_t(c.left) + c.width);
    const uint64_t bottom = std::min<uint64_t>(uint64_t(image.top) + image.height, uint64_t(c.top) + c.height);
    const uint64_t left = std::max<uint64_t>(image.left, c.left);
    const uint64_t top = std::max<uint64_t>(image.top, c.top);
    if (left >= right || top >= bottom) return Span{};
    return Span{uint32_t(left - c.left), uint32_t(top - c.top),       uint32_t(right - left),
                uint32_t(bottom - top),  uint32_t(left - image.left), uint32_t(top - image.top)};
}

void DrawRow(Pixels canvas, const GfdCanvas& c, const Span& span, uint32_t y, const uint8_t* indices,
             const ColourTable& colours) {
    uint8_t* out = canvas + (size_t(span.top + y) * c.width + span.left) * 4;
    for (uint32_t x = 0; x < span.width; ++x, out += 4) {
        const uint8_t* colour = colours.rgba[indices[x]];
        // ColoursOf gives alpha 0 or 255 and nothing between, so a pixel is copied or skipped,
        // without blending.
        if (colour[3] != 0) std::memcpy(out, colour, 4);
    }
}

void ClearSpan(Pixels canvas, const GfdCanvas& c, const Span& span) {
    for (uint32_t y = 0; y < span.height; ++y)
        std::memset(canvas + (size_t(span.top + y) * c.width + span.left) * 4, 0, size_t(span.width) * 4);
}

} // namespace fh

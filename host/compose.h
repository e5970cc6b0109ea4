// Composing an animation's frames: the canvas a document's frames have, an
// image drawn onto it row by row, and the disposal after it.
#pragma once

#include <cstdint>

#include "colours.h"
#include "document_state.h"
#include "giffilter/frames.h"

namespace fh {

// Disposal methods as written in the graphic control extension; others act as kDisposalNone.
inline constexpr uint8_t kDisposalNone = 1;       // the image stays (0, unspecified, does the same)
inline constexpr uint8_t kDisposalBackground = 2; // its rectangle is cleared to transparent
inline constexpr uint8_t kDisposalPrevious = 3;   // the canvas goes back to what it was before it

// The canvas of `doc`'s frames before any limit is applied.
GfdCanvas CanvasOf(const GfdDocument& doc, bool clip);

// The part of an image's rectangle on a canvas: where it lies in canvas
// coordinates, and which of the image's own pixels it starts with.
struct Span {
    uint32_t left, top, width, height;
    uint32_t imageX, imageY;
    bool empty() const { return width == 0 || height == 0; }
};
Span SpanOn(const GfdCanvas& canvas, const GfdImage& image);

// RGBA pixels of a canvas, width * height * 4 bytes.
using Pixels = uint8_t*;

// Image row `y` (its indices from the span's imageX on) drawn in the span, y
// counted from imageY: pixels of alpha 0 leave what is below.
void DrawRow(Pixels canvas, const GfdCanvas& c, const Span& span, uint32_t y, const uint8_t* indices,
             const ColourTable& colours);
// Clears the span to transparent: disposal 2.
void ClearSpan(Pixels canvas, const GfdCanvas& c, const Span& span);

} // namespace fh

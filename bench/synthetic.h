// The large inputs the corpus lacks, made in memory: each stands for a kind
// of file a document viewer meets (a photo, a scan, a screenshot, an animation).
#pragma once

#include "made_gif.h"

namespace bench {

// Smooth colour fields with fine detail, dithered to a 3-3-2 palette with
// ordered dither plus noise, so LZW strings stay short as in a real photo.
GifImage MakePhoto(uint16_t width, uint16_t height, bool interlaced, uint64_t seed);

// 1 bit: a page of text-like glyph strokes in lines and words, with speckle.
GifImage MakeScan(uint16_t width, uint16_t height, uint64_t seed);

// 16 colours: a desktop with overlapping windows, title bars, buttons, text.
GifImage MakeScreenshot(uint16_t width, uint16_t height, uint64_t seed);

// Full-canvas frames over one ordered-dithered background; each frame moves
// a ball and changes a small counter panel.
GifImage MakeAnimation(uint16_t width, uint16_t height, unsigned frames, uint64_t seed);

// As an optimiser leaves a screen recording: one full first frame, then each frame only the
// rectangle that changed (a photo-like window moving over the background, and where it was),
// drawn over what the frames before left.
GifImage MakePartialAnimation(uint16_t width, uint16_t height, unsigned frames, uint64_t seed);

} // namespace bench

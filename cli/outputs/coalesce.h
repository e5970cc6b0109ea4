// An animation's frames as browsers show them: each image drawn at its place on
// the canvas over what the images before it left there.
#pragma once

#include "inputs/file_document.h"
#include "outputs/rgba.h"

#include <giffilter/filterhost.h>

#include <cstdint>
#include <vector>

// Disposal methods as written in the Graphic Control extension; others act as kDisposalNone.
inline constexpr uint8_t kDisposalNone = 1;       // the image stays (0, unspecified, does the same)
inline constexpr uint8_t kDisposalBackground = 2; // its rectangle is cleared to transparent
inline constexpr uint8_t kDisposalPrevious = 3;   // the canvas goes back to what it was before it

class Compositor {
public:
    // The canvas starts fully transparent: browsers ignore the background colour.
    Compositor(uint32_t width, uint32_t height);

    // Draws `image` at `place` (clipped to the canvas): its transparent pixels, and the rows
    // never delivered, leave what is below. frame() is then what is shown.
    void draw(const FhImage& image, const GfdImage& place);
    // After the frame was shown: applies the disposal of the image drawn last.
    void dispose();

    const RgbaPicture& frame() const { return canvas_; }

private:
    RgbaPicture canvas_;
    std::vector<uint8_t> before_; // the canvas before the last draw, for kDisposalPrevious
    GfdImage last_{};
    std::vector<uint8_t> row_;
};

// The canvas of a file: its logical screen, or when that is 0 wide or high, the smallest
// that holds every image.
void canvasSize(const FileDocument& blocks, uint32_t& width, uint32_t& height);

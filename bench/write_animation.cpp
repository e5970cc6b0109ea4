// made-animation: writes one of the bench's made animations to a file, for
// the frames bench (scripts/frames_bench.sh) to hand to the tool and its peers.
//   made-animation WIDTH HEIGHT FRAMES full|partial OUT
// "partial": after the first, each frame is only the rectangle where it
// differs from the one before (the ball's old and new place, the counter).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "synthetic.h"

namespace {

// The frame cut to the rectangle where it differs from `before`; a 1x1 frame when it does not.
bench::Frame ChangedPart(const bench::Frame& frame, const bench::Frame& before) {
    unsigned left = frame.width, top = frame.height, right = 0, bottom = 0;
    for (unsigned y = 0; y < frame.height; ++y)
        for (unsigned x = 0; x < frame.width; ++x)
            if (frame.pixels[size_t(y) * frame.width + x] != before.pixels[size_t(y) * frame.width + x]) {
                left = std::min(left, x);
                top = std::min(top, y);
                right = std::max(right, x + 1);
                bottom = std::max(bottom, y + 1);
            }
    if (right == 0) left = top = 0, right = bottom = 1;
    bench::Frame part;
    part.left = uint16_t(left);
    part.top = uint16_t(top);
    part.width = uint16_t(right - left);
    part.height = uint16_t(bottom - top);
    part.delayCs = frame.delayCs;
    for (unsigned y = top; y < bottom; ++y) {
        const auto row = frame.pixels.begin() + std::ptrdiff_t(size_t(y) * frame.width + left);
        part.pixels.insert(part.pixels.end(), row, row + std::ptrdiff_t(right - left));
    }
    return part;
}

} // namespace

int main(int argc, char** argv) {
    const std::string mode = argc == 6 ? argv[4] : "";
    if (mode != "full" && mode != "partial") {
        std::fprintf(stderr, "usage: made-animation WIDTH HEIGHT FRAMES full|partial OUT\n");
        return 2;
    }
    bench::GifImage image = bench::MakeAnimation(uint16_t(std::atoi(argv[1])), uint16_t(std::atoi(argv[2])),
                                                 unsigned(std::atoi(argv[3])), 4);
    if (mode == "partial")
        for (size_t k = image.frames.size() - 1; k >= 1; --k)
            image.frames[k] = ChangedPart(image.frames[k], image.frames[k - 1]);
    const bench::Bytes bytes = bench::EncodeGif(image);
    std::ofstream out(argv[5], std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return out ? 0 : 1;
}

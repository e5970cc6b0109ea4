#include "made_gif.h"

#include <algorithm>

#include "walk/grammar.h"

namespace bench {

namespace {

constexpr uint8_t kDisposalNone = 1; // not disposed: each frame stays under the next

} // namespace

Bytes EncodeGif(const GifImage& image) {
    const unsigned bpp = std::clamp(image.bitsPerPixel, 1u, 8u);
    gifw::Palette table = image.palette;
    table.resize(size_t(1) << bpp); // never empty: the file always has its global table
    gifw::GifWriter w(image.animated ? "GIF89a" : "GIF87a");
    w.Screen(image.width, image.height, table, int(bpp) - 1, int(bpp));
    if (image.animated) w.Application("NETSCAPE", "2.0", {{walk::kLoopSubBlockId, 0, 0}}); // loop forever
    for (const Frame& f : image.frames) {
        if (image.animated) w.Gce(false, 0, walk::kGraphicControlBlockSize, f.delayCs, kDisposalNone);
        gifw::Image img;
        img.left = f.left;
        img.top = f.top;
        img.width = f.width;
        img.height = f.height;
        img.interlaced = f.interlaced;
        img.pixels.assign(f.pixels.begin(), f.pixels.end());
        w.WriteImage(img);
    }
    w.Trailer();
    return w.GetBytes();
}

} // namespace bench

// The sample GIFs under samples/ are made by our writer. This test keeps them
// equal to what it makes today (GIFFILTER_WRITE_SAMPLES=1 rewrites them) and
// checks that the filter and giflib both read them as written.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/filter_fixture.h"
#include "support/gif_writer.h"

namespace {

namespace fs = std::filesystem;
using namespace gifw;

const fs::path kSamples = fs::path(__FILE__).parent_path().parent_path() / "samples";

struct Sample {
    std::string file;
    Bytes gif;
    std::vector<Indices> images; // display order
};

// Integer square root, so the pictures come out the same on every machine.
int Isqrt(int v) {
    int r = 0;
    while ((r + 1) * (r + 1) <= v) ++r;
    return r;
}

Rgb Blend(Rgb a, Rgb b, int t, int of) {
    auto mix = [&](uint8_t x, uint8_t y) { return uint8_t((x * (of - t) + y * t) / of); };
    return {mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b)};
}

// 256 x 256, 8 bits: a diagonal sweep from night blue through violet and
// orange to pale yellow.
Sample Gradient() {
    const Rgb stops[] = {{12, 16, 64}, {110, 40, 140}, {235, 110, 50}, {255, 236, 160}};
    Palette palette(256);
    for (int i = 0; i < 256; ++i) palette[i] = Blend(stops[i / 86], stops[std::min(i / 86 + 1, 3)], i % 86, 86);
    Image img;
    img.width = img.height = 256;
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) img.pixels.push_back(uint16_t((x + y) / 2));
    GifWriter w;
    w.Screen(256, 256, palette).Comment("giffilter sample: gradient").WriteImage(img).Trailer();
    return {"gradient.gif", w.GetBytes(), {img.pixels}};
}

// 160 x 160, 4 bits, interlaced: rings round the centre in cool and warm bands.
Sample InterlacedRings() {
    Palette palette(16);
    for (int i = 0; i < 8; ++i) {
        palette[i] = Blend({20, 60, 120}, {140, 220, 255}, i, 7);
        palette[8 + i] = Blend({255, 200, 80}, {170, 40, 30}, i, 7);
    }
    Image img;
    img.width = img.height = 160;
    img.interlaced = true;
    img.localTable = palette;
    for (int y = 0; y < 160; ++y)
        for (int x = 0; x < 160; ++x)
            img.pixels.push_back(uint16_t(Isqrt((x - 80) * (x - 80) + (y - 80) * (y - 80)) / 5 % 16));
    GifWriter w;
    w.Screen(160, 160).WriteImage(img).Trailer();
    return {"interlaced-rings.gif", w.GetBytes(), {img.pixels}};
}

// 32 x 32, 1 bit, three frames looping: a square, a ring, a cross, each on a
// transparent background.
Sample Blink() {
    const Palette palette = {{0, 0, 0}, {255, 140, 0}};
    auto frame = [](int shape) {
        Image img;
        img.width = img.height = 32;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                const int dx = x - 16, dy = y - 16, r = Isqrt(dx * dx + dy * dy);
                const bool on = shape == 0 ? (x >= 8 && x < 24 && y >= 8 && y < 24)
                    : shape == 1           ? (r >= 9 && r <= 12)
                                           : ((std::abs(dx) < 3 || std::abs(dy) < 3) && r < 14);
                img.pixels.push_back(on ? 1 : 0);
            }
        return img;
    };
    GifWriter w;
    w.Screen(32, 32, palette).Application("NETSCAPE", "2.0", {{1, 0, 0}});
    std::vector<Indices> images;
    for (int shape = 0; shape < 3; ++shape) {
        const Image img = frame(shape);
        w.Gce(true, 0, 4, 40, 2).WriteImage(img);
        images.push_back(img.pixels);
    }
    w.Trailer();
    return {"blink.gif", w.GetBytes(), images};
}

std::vector<Sample> Samples() { return {Gradient(), InterlacedRings(), Blink()}; }

TEST(Samples, FilesAreWhatTheWriterMakes) {
    const char* write = std::getenv("GIFFILTER_WRITE_SAMPLES");
    for (const Sample& s : Samples()) {
        SCOPED_TRACE(s.file);
        const fs::path path = kSamples / s.file;
        if (write != nullptr && std::string(write) == "1") {
            std::ofstream(path, std::ios::binary)
                .write(reinterpret_cast<const char*>(s.gif.data()), std::streamsize(s.gif.size()));
        }
        std::ifstream in(path, std::ios::binary);
        ASSERT_TRUE(in) << path << " is missing; run with GIFFILTER_WRITE_SAMPLES=1";
        const Bytes onDisk{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        EXPECT_TRUE(onDisk == s.gif) << path << " differs from what the writer makes";
    }
}

TEST(Samples, FilterAndGiflibReadThemAsWritten) {
    for (const Sample& s : Samples()) {
        SCOPED_TRACE(s.file);
        const fx::Reference ref = fx::GiflibDecode(s.gif);
        ASSERT_TRUE(ref.ok);
        EXPECT_EQ(ref.images, s.images);

        const fx::Decoded d(s.gif);
        ASSERT_EQ(d.OpenStatus(), GF_OPEN_OK);
        ASSERT_EQ(d.ImageCount(), s.images.size());
        for (size_t i = 0; i < s.images.size(); ++i) {
            EXPECT_EQ(d.GetIndices(i), s.images[i]) << "image " << i;
            EXPECT_EQ(d.Image(i).rowsDelivered, d.Image(i).header.height);
        }
        EXPECT_EQ(d.Image(s.images.size() - 1).endBreak, GF_BREAK_END_OF_FILE);
    }
}

} // namespace

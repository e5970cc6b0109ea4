// The giflib reading the differential fuzz target holds ours to, against
// giflib itself: which images it decodes from their own data, which it cannot
// finish, which it makes up without an error (a code above the next table
// entry), and where it reads on. A giflib that read otherwise would show here
// before it showed as a false finding.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "peers/giflib_images.h"
#include "support/fixture_pixels.h"
#include "support/gif_writer.h"

namespace {

using namespace gifw;

constexpr uint64_t kBudget = uint64_t(1) << 22;

Image WithCodes(Image img, int minCodeSize, const std::vector<uint16_t>& values) {
    img.minCodeSize = minCodeSize;
    img.codes = WithWidths(minCodeSize, values);
    return img;
}

TEST(GiflibReading, MarksWhatGiflibDecodedLostOrMadeUp) {
    // 4 x 3 at minimum code size 2 (clear 4, end 5): after a clear and k single
    // codes the next entry is 5 + k, so 15 names no string there.
    const Indices px = Runs(12, 4, 31);
    Image interlaced = Picture(4, 3, px);
    interlaced.interlaced = true;
    Image fullTable = Picture(200, 100, Noise(20000, 256, 7));
    fullTable.lzw.clearWhenFull = false;                 // on at 12 bits once all 4096 entries exist
    std::vector<uint16_t> madeUp = Singles(px, 5, {15}); // the code gives 2 pixels: 5 remain
    for (size_t i = 7; i < 12; ++i) madeUp.push_back(px[i]);
    madeUp.push_back(5);
    struct Case {
        const char* name;
        Image image;
        uint64_t budget = kBudget;
        bool decoded = true;
        bool madeUp = false;
    } cases[] = {
        {.name = "whole, with codes naming the entry they make", .image = Picture(4, 3, px)},
        {.name = "interlaced, in display order", .image = interlaced},
        {.name = "a full table kept at 12 bits", .image = fullTable},
        {.name = "minimum code size 0", .image = WithCodes(Picture(3, 1, {0, 0, 0}), 0, {1, 0, 0, 0, 2})},
        {.name = "a code above the next entry", .image = WithCodes(Picture(4, 3, px), 2, madeUp), .madeUp = true},
        {.name = "a code above the next entry after the last pixel",
         .image = WithCodes(Picture(4, 3, px), 2, Singles(px, 12, {15, 5}))},
        {.name = "an end code before the last pixel",
         .image = WithCodes(Picture(4, 3, px), 2, Singles(px, 5, {5})),
         .decoded = false},
        {.name = "the terminator before the last pixel",
         .image = WithCodes(Picture(4, 3, px), 2, Singles(px, 6)),
         .decoded = false},
        {.name = "past the pixel budget", .image = Picture(4, 3, px), .budget = 11, .decoded = false},
    };
    const Image next = Picture(2, 1, {1, 2});
    for (const Case& c : cases) {
        GifWriter w;
        w.Screen(200, 100, Grey(256)).WriteImage(c.image).WriteImage(next).Trailer();
        const giflib_images::Reading r = giflib_images::Read(w.GetBytes().data(), w.GetBytes().size(), c.budget);
        ASSERT_TRUE(r.opened) << c.name;
        ASSERT_FALSE(r.images.empty()) << c.name;
        const giflib_images::Image& im = r.images[0];
        EXPECT_EQ(im.decoded, c.decoded) << c.name << ": " << r.stop;
        EXPECT_EQ(im.madeUp, c.madeUp) << c.name;
        if (im.FromItsData()) {
            EXPECT_EQ(Indices(im.indices.begin(), im.indices.end()), c.image.pixels) << c.name;
        }
        // giflib reads on past an image it finished or stepped over, and past none it could not finish.
        const bool readOn = c.decoded || c.budget < uint64_t(c.image.width) * c.image.height;
        ASSERT_EQ(r.images.size(), readOn ? 2u : 1u) << c.name << ": " << r.stop;
        if (readOn) {
            EXPECT_TRUE(r.images[1].FromItsData()) << c.name;
        }
    }
}

TEST(GiflibReading, StepsOverAnImageOfNoPixels) {
    GifWriter w;
    w.Screen(4, 4, Grey(4)).WriteImage(EndedAtOnce(0, 4)).WriteImage(Picture(2, 1, {3, 1})).Trailer();
    const giflib_images::Reading r = giflib_images::Read(w.GetBytes().data(), w.GetBytes().size(), kBudget);
    ASSERT_EQ(r.images.size(), 2u) << r.stop;
    EXPECT_TRUE(r.images[0].empty());
    EXPECT_FALSE(r.images[0].decoded);
    EXPECT_TRUE(r.images[1].FromItsData());
    EXPECT_EQ(r.images[1].indices, (std::vector<uint8_t>{3, 1}));
}

} // namespace

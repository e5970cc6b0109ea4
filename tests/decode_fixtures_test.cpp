// Our own fixtures for what real encoders rarely write: odd code streams,
// sub-block layouts, extensions before images, missing colour tables,
// interlacing, large sizes, packing, truncation and fatal data.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "gif/gif_state.h"
#include "support/filter_fixture.h"
#include "support/fixture_pixels.h"
#include "support/gif_writer.h"

namespace {

using namespace gifw;
using fx::Decoded;

Bytes Single(const Image& img, const Palette& global) {
    return GifWriter().Screen(img.width, img.height, global).WriteImage(img).Trailer().GetBytes();
}

// Names the first pixel that differs, so a failure shows where decoding went wrong.
testing::AssertionResult SameIndices(const Indices& got, const Indices& want, uint32_t width) {
    if (got.size() != want.size())
        return testing::AssertionFailure() << got.size() << " pixels, expected " << want.size();
    for (size_t i = 0; i < got.size(); ++i)
        if (got[i] != want[i])
            return testing::AssertionFailure()
                << "pixel (" << i % width << "," << i / width << ") is " << got[i] << ", expected " << want[i];
    return testing::AssertionSuccess();
}

// Checks that a whole-file decode delivered every image of `want` in full.
void ExpectImages(const Decoded& d, const std::vector<Indices>& want) {
    ASSERT_EQ(d.OpenStatus(), GF_OPEN_OK);
    EXPECT_EQ(d.Doc().abortCode, 0u);
    ASSERT_EQ(d.ImageCount(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE("image " + std::to_string(i));
        const FhImage& im = d.Image(i);
        EXPECT_EQ(im.rowsDelivered, im.header.height);
        EXPECT_EQ(im.endBreak, i + 1 < want.size() ? GF_BREAK_NEXT_IMAGE : GF_BREAK_END_OF_FILE);
        EXPECT_TRUE(SameIndices(d.GetIndices(i), want[i], im.header.width));
    }
}

// Data codes after the last clear: more than the table has room for means it filled.
bool FillsTableWithoutClear(const Codes& codes, int minCodeSize) {
    const uint16_t clear = uint16_t(1u << minCodeSize);
    size_t since = 0;
    for (const Code& c : codes) since = c.value == clear ? 0 : since + (c.value != clear + 1);
    return since > size_t(4096 - (clear + 2)) + 1 && codes[codes.size() - 2].bits == 12;
}

// ---- code streams ---------------------------------------------------------

struct StreamCase {
    const char* name;
    uint32_t colours; // global table entries
    int minCodeSize;
    uint16_t width, height;
    bool noisy; // noise rather than runs
    LzwOptions lzw;
    std::vector<size_t> blocks;
    bool wide;         // the fixture must reach 12-bit codes (a full table, when it keeps it)
    bool giflibAgrees; // giflib reads these bytes the same way
};

// Decodes the case's image through the filter: it must come out as written,
// and as giflib reads it where giflib agrees.
void ExpectDecodesAsWritten(const StreamCase& c) {
    SCOPED_TRACE(c.name);
    const size_t count = size_t(c.width) * c.height;
    const Indices pixels = c.minCodeSize == 9 ? Noise(count, 512, 9)
        : c.noisy                             ? Noise(count, 1u << std::min(c.minCodeSize, 8), 7)
                                              : Runs(count, std::min(c.colours, 1u << c.minCodeSize), 3);
    Image img = Picture(c.width, c.height, pixels);
    img.minCodeSize = c.minCodeSize;
    img.codes = LzwEncode(pixels, c.minCodeSize, c.lzw);
    img.blockSizes = c.blocks;
    if (c.wide) {
        ASSERT_TRUE(std::any_of(img.codes.begin(), img.codes.end(), [](const Code& k) { return k.bits == 12; }));
        ASSERT_TRUE(c.lzw.clearWhenFull || FillsTableWithoutClear(img.codes, c.minCodeSize));
    }
    const Bytes gif = Single(img, Ramp(c.colours));
    const Decoded d(gif);
    ExpectImages(d, {FitToByte(pixels)});
    if (c.giflibAgrees) {
        const fx::Reference ref = fx::GiflibDecode(gif);
        ASSERT_TRUE(ref.ok);
        EXPECT_EQ(ref.images.at(0), pixels) << "the fixture itself is off";
    }
}

TEST(CodeStreams, DecodeToTheIndicesTheyWereWrittenFrom) {
    const StreamCase cases[] = {
        {"min code size 8 on a 2-entry table", 2, 8, 31, 7, false, {}, {255}, false, true},
        {"three clear codes in a row, every 11 codes",
         16,
         4,
         37,
         11,
         false,
         LzwOptions{.clearRun = 3, .clearEvery = 11},
         {255},
         false,
         true},
        {"a clear after every code", 16, 4, 19, 5, false, LzwOptions{.clearEvery = 1}, {255}, false, true},
        {"full table kept without a clear",
         256,
         8,
         200,
         100,
         true,
         LzwOptions{.clearWhenFull = false},
         {255},
         true,
         true},
        {"full table at min code size 2", 4, 2, 300, 200, true, LzwOptions{.clearWhenFull = false}, {255}, true, true},
        {"one-byte sub-blocks at 12-bit codes", 256, 8, 128, 96, true, {}, {1}, true, true},
        {"one-byte sub-blocks, full table without a clear",
         256,
         8,
         128,
         96,
         true,
         LzwOptions{.clearWhenFull = false},
         {1},
         true,
         true},
        {"sub-blocks of 1, 2, 3 and 254 bytes in turn", 256, 8, 128, 96, true, {}, {1, 2, 3, 254}, false, true},
        {"no end code", 16, 4, 37, 11, false, LzwOptions{.endCode = false}, {255}, false, true},
    };
    for (const StreamCase& c : cases) ExpectDecodesAsWritten(c);
}

// GIF allows minimum code sizes 2 to 8; these decode too. Size 0, which the
// writer cannot encode, is among the hand-made codes below; 10 and 11 are under CodeSizes.
TEST(CodeStreams, QuirkMinCodeSizeZeroToEleven) {
    const StreamCase cases[] = {
        {"min code size 1", 2, 1, 23, 9, false, {}, {255}, false, true},
        {"min code size 1, noise", 2, 1, 40, 40, true, {}, {255}, false, true},
        {"min code size 9: indices 256..511 as 0", 256, 9, 64, 32, true, {}, {255}, false, false},
    };
    for (const StreamCase& c : cases) ExpectDecodesAsWritten(c);
}

TEST(CodeStreams, QuirkNoLeadingClear) {
    const StreamCase cases[] = {
        {"no clear code first", 16, 4, 37, 11, false, LzwOptions{.clearFirst = false}, {255}, false, true},
        {"no clear code first, noise", 256, 8, 50, 20, true, LzwOptions{.clearFirst = false}, {255}, false, true},
        {"full table without any clear at all",
         256,
         8,
         160,
         120,
         true,
         LzwOptions{.clearFirst = false, .clearWhenFull = false},
         {255},
         true,
         true},
    };
    for (const StreamCase& c : cases) ExpectDecodesAsWritten(c);
}

struct HandCase {
    const char* name;
    int minCodeSize;
    std::vector<uint16_t> codes;
    Indices row; // the one row the codes decode to
};

TEST(CodeStreams, HandMadeCodesDecodeAsTheDecoderBuildsItsTable) {
    const HandCase cases[] = {
        // clear 4, end 5, first string code 6
        {"code equal to nextCode", 2, {4, 1, 6, 2, 8, 7, 5}, {1, 1, 1, 2, 2, 2, 1, 1, 2}},
        // A code that names no string ends the code stream: the rest is 0.
        {"code above nextCode: the stream ends", 2, {4, 1, 7, 0, 5}, {1, 0, 0, 0}},
        {"first code after a clear at firstFree: the stream ends", 2, {4, 6, 1, 5}, {0, 0}},
        {"first code of the data at firstFree, no clear: the stream ends", 2, {6, 1, 5}, {0, 0}},
        {"no clear first: the first code adds no entry", 2, {1, 6, 2, 5}, {1, 1, 1, 2}},
        {"clear codes in a row, then a code", 2, {4, 4, 4, 3, 5}, {3}},
        {"end code right after a clear: zeros", 2, {4, 5}, {0, 0, 0}},
        {"end code mid-row: the rest is 0", 2, {4, 1, 2, 5}, {1, 2, 0, 0, 0}},
        {"a code above nextCode after a string", 2, {4, 1, 2, 6, 10, 0, 2, 9, 5}, {1, 2, 1, 2, 0, 0, 0, 0}},
        // clear 2, end 3, first string code 4: codes are 3 bits wide from the
        // second on, which defines entry 4, as giflib reads them
        {"min code size 1: the second code defines entry 4", 1, {2, 1, 0, 4, 3}, {1, 0, 1, 0}},
        // clear 1, end 2, first string code 3: one bit wide, two after the first code
        {"min code size 0: index 0 alone, strings of it", 0, {1, 0, 3, 0, 2}, {0, 0, 0, 0}},
        {"min code size 9: codes 300 and 511 as 0", 9, {512, 300, 511, 513}, {0, 0}},
        {"min code size 9: a string of 255 and 300", 9, {512, 255, 300, 514, 513}, {255, 0, 255, 0}},
    };
    for (const HandCase& c : cases) {
        SCOPED_TRACE(c.name);
        Image img = Picture(uint16_t(c.row.size()), 1, {});
        img.minCodeSize = c.minCodeSize;
        img.codes = WithWidths(c.minCodeSize, c.codes);
        const Decoded d(Single(img, Ramp(256)));
        ExpectImages(d, {c.row});
    }
}

TEST(CodeStreams, CorruptCodesDecodeTheSameWhateverImageCameBefore) {
    // Codes above nextCode would reach entries this image never defined; what
    // an 8-bit image before it left in the table must not show through.
    const Indices before = Noise(64 * 64, 256, 17);
    const std::vector<uint16_t> streams[] = {
        {4, 1, 7, 0, 5},       // code above nextCode
        {4, 1, 7, 0, 7, 5},    // then that entry, whose prefix is itself
        {4, 2, 7, 3, 7, 1, 5}, // the same with other indices
        {6, 7, 1, 5},          // no clear, first codes undefined
    };
    for (const auto& codes : streams) {
        SCOPED_TRACE("codes " + ::testing::PrintToString(codes));
        Image img = Picture(8, 1, {});
        img.minCodeSize = 2;
        img.codes = WithWidths(2, codes);
        const Decoded alone(Single(img, Ramp(256)));
        const Decoded after(GifWriter()
                                .Screen(64, 64, Ramp(256))
                                .WriteImage(Picture(64, 64, before))
                                .WriteImage(img)
                                .Trailer()
                                .GetBytes());
        ASSERT_EQ(alone.ImageCount(), 1u);
        ASSERT_EQ(after.ImageCount(), 2u);
        EXPECT_EQ(after.Image(1).abortCode, alone.Image(0).abortCode);
        EXPECT_EQ(after.Image(1).rowsDelivered, alone.Image(0).rowsDelivered);
        EXPECT_EQ(after.GetIndices(1), alone.GetIndices(0));
    }
}

TEST(CodeStreams, QuirkCodeNamesNoStringEndsTheImageAndTheFileGoesOn) {
    // min code size 2: after a clear and k single-index codes the next entry
    // is 6 + k - 1; the stop code is above it. 4 wide, 8 high.
    const Indices pixels = Runs(32, 4, 41);
    const Indices next = Runs(12, 4, 42);
    struct Case {
        const char* name;
        bool interlaced;
        size_t done;   // pixels before the stop, in decode order
        uint16_t stop; // 0: the next entry + 1
    } cases[] = {
        {"at a row start", false, 8, 0},
        {"mid-row", false, 6, 0},
        {"in an interlaced pass", true, 12, 0}, // rows 0, 4, 2 in decode order
        {"a chain that would loop on itself", false, 1, 7},
        {"the first code after the clear", false, 0, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Indices stored = c.interlaced ? Interlace(pixels, 4, 8) : pixels;
        const uint16_t stop = c.stop != 0 ? c.stop : uint16_t(6 + c.done);
        Image img = Picture(4, 8, {});
        img.interlaced = c.interlaced;
        img.minCodeSize = 2;
        img.codes = WithWidths(2, Singles(stored, c.done, {stop, 5})); // the stop names no string
        Indices decodeOrder(32, 0);
        std::copy_n(stored.begin(), c.done, decodeOrder.begin());
        Indices want = decodeOrder;
        if (c.interlaced) {
            const int order[8] = {0, 4, 2, 6, 1, 3, 5, 7}; // display row of each stored row
            for (int k = 0; k < 8; ++k) std::copy_n(decodeOrder.begin() + 4 * k, 4, want.begin() + 4 * order[k]);
        }
        for (int returns = 0; returns < 2; ++returns) {
            FhParams p{};
            p.abortReturns = returns;
            const Decoded d(
                GifWriter().Screen(4, 8, Ramp(4)).WriteImage(img).WriteImage(Picture(4, 3, next)).Trailer().GetBytes(),
                p);
            ExpectImages(d, {want, next});
        }
    }
}

TEST(ImageData, CodesAskedForPastTheTerminatorStayWithinTheFile) {
    // The end code comes after the first row of ten, so the later rows take
    // their codes from whatever follows the terminator: zero bytes, another
    // image, the trailer, the end of the file.
    const Indices firstRow = Runs(12, 16, 21);
    Image early = Picture(12, 10, {});
    early.minCodeSize = 4;
    early.codes = LzwEncode(firstRow, 4);
    Image noEnd = early;
    noEnd.codes = LzwEncode(firstRow, 4, LzwOptions{.endCode = false});
    const Image next = Picture(12, 2, Runs(24, 16, 22));
    const struct {
        const char* name;
        Bytes gif;
    } cases[] = {
        {"zero bytes after the terminator",
         GifWriter().Screen(12, 10, Ramp(16)).WriteImage(early).Raw({0, 0, 0, 0}).Trailer().GetBytes()},
        {"another image after it",
         GifWriter().Screen(12, 10, Ramp(16)).WriteImage(early).WriteImage(next).Trailer().GetBytes()},
        {"the trailer after it", GifWriter().Screen(12, 10, Ramp(16)).WriteImage(early).Trailer().GetBytes()},
        {"the end of the file after it", GifWriter().Screen(12, 10, Ramp(16)).WriteImage(early).GetBytes()},
        {"no end code, zero bytes after",
         GifWriter().Screen(12, 10, Ramp(16)).WriteImage(noEnd).Raw(Bytes(300, 0)).GetBytes()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (int returns = 0; returns < 2; ++returns) {
            FhParams p{};
            p.abortReturns = returns;
            const Decoded d(c.gif, p);
            ASSERT_EQ(d.OpenStatus(), GF_OPEN_OK);
            ASSERT_GE(d.ImageCount(), 1u);
            const FhImage& im = d.Image(0);
            EXPECT_LE(im.rowsDelivered, 10u);
            ASSERT_GE(im.rowsDelivered, 1u);
            const Indices got = d.GetIndices(0);
            EXPECT_EQ(Indices(got.begin(), got.begin() + 12), firstRow);
        }
    }
}

TEST(ImageData, FillerSubBlocksAfterTheEndCodeStillLeadToTheNextImage) {
    const Indices a = Runs(30 * 7, 16, 1), b = Runs(9 * 4, 16, 2);
    Image first = Picture(30, 7, a);
    first.filler = {Bytes(10, 0xAA), Bytes(255, 0x55), Bytes(1, 0x3B)};
    GifWriter w;
    w.Screen(30, 7, Ramp(16)).WriteImage(first).Gce(false).WriteImage(Picture(9, 4, b)).Trailer();
    ExpectImages(Decoded(w.GetBytes()), {a, b});
}

// ---- extensions and transparency -----------------------------------------

struct TransparencyCase {
    const char* name;
    std::function<void(GifWriter&, const Image&)> blocks;
    std::vector<std::optional<uint32_t>> transparent; // per image
};

TEST(Extensions, TransparencyBelongsToTheImageItsControlExtensionPrecedes) {
    const Indices px = Runs(6 * 3, 4, 5);
    const Image plain = Picture(6, 3, px);
    Image local8 = plain;
    local8.localTable = Ramp(8);
    const TransparencyCase cases[] = {
        {"bit clear", [](GifWriter& w, const Image& i) { w.Gce(false, 2).WriteImage(i); }, {std::nullopt}},
        {"bit set", [](GifWriter& w, const Image& i) { w.Gce(true, 2).WriteImage(i); }, {2}},
        {"block size 6", [](GifWriter& w, const Image& i) { w.Gce(true, 3, 6).WriteImage(i); }, {3}},
        {"block size 8, bit clear",
         [](GifWriter& w, const Image& i) { w.Gce(false, 3, 8).WriteImage(i); },
         {std::nullopt}},
        {"bit clear, then a comment",
         [](GifWriter& w, const Image& i) { w.Gce(false, 1).Comment("!!!!").WriteImage(i); },
         {std::nullopt}},
        {"first bit clear, second set: the second's index",
         [](GifWriter& w, const Image& i) { w.Gce(false, 1).Gce(true, 3).WriteImage(i); },
         {3}},
        {"both set: the first's index",
         [](GifWriter& w, const Image& i) { w.Gce(true, 2).Gce(true, 3).WriteImage(i); },
         {2}},
        {"an opaque frame after a transparent one",
         [](GifWriter& w, const Image& i) { w.Gce(true, 1).WriteImage(i).Gce(false, 1).WriteImage(i).WriteImage(i); },
         {1, std::nullopt, std::nullopt}},
        {"index at the table's size: kept", [](GifWriter& w, const Image& i) { w.Gce(true, 4).WriteImage(i); }, {4}},
        {"last index of the table", [](GifWriter& w, const Image& i) { w.Gce(true, 3).WriteImage(i); }, {3}},
        {"far past the table on one image, within it on the next",
         [](GifWriter& w, const Image& i) { w.Gce(true, 200).WriteImage(i).Gce(true, 1).WriteImage(i); },
         {200, 1}},
        {"within a local table and past the global one",
         [&](GifWriter& w, const Image& i) { w.Gce(true, 6).WriteImage(local8).Gce(true, 6).WriteImage(i); },
         {6, 6}},
        {"other extensions between the control extension and the image",
         [](GifWriter& w, const Image& i) {
             w.Gce(true, 1)
                 .Application("NETSCAPE", "2.0", {{1, 0, 0}})
                 .Extension(0x01, {Bytes(12, 7), Bytes(3, 0x21)})
                 .Extension(0x99, {Bytes(255, 0x2C)})
                 .Comment("x")
                 .WriteImage(i);
         },
         {1}},
    };
    for (const TransparencyCase& c : cases) {
        SCOPED_TRACE(c.name);
        GifWriter w;
        w.Screen(6, 3, Ramp(4));
        c.blocks(w, plain);
        w.Trailer();
        const Decoded d(w.GetBytes());
        ExpectImages(d, std::vector<Indices>(c.transparent.size(), px));
        for (size_t i = 0; i < c.transparent.size() && i < d.ImageCount(); ++i) {
            const GifBitmapHeader& h = d.Image(i).header;
            const bool on = (h.flags & GF_HEADER_TRANSPARENT) != 0;
            EXPECT_EQ(on, c.transparent[i].has_value()) << "image " << i;
            if (on && c.transparent[i]) {
                EXPECT_EQ(h.transparentIndex, *c.transparent[i]) << "image " << i;
            }
        }
    }
}

TEST(Extensions, WalkerFindsTheImageBehindApplicationExtensions) {
    const Indices px = Runs(7 * 5, 4, 8);
    const struct {
        const char* name;
        std::function<void(GifWriter&)> blocks;
    } cases[] = {
        {"another application's extension", [](GifWriter& w) { w.Application("ICCRGBG1", "012", {Bytes(3, 0)}); }},
        {"XMP Data with a lower-case code", [](GifWriter& w) { w.Application("XMP Data", "xmp", {Bytes(4, 0x01)}); }},
        {"XMP packet with the standard trailer", [](GifWriter& w) { w.Xmp("<x:xmpmeta>hello</x:xmpmeta>"); }},
        {"XMP packet holding 0x00 before any 0x01: walked as sub-blocks",
         [](GifWriter& w) { w.Xmp(std::string("\x02zz\x00", 4), {}); }},
        {"XMP packet stopping at 0x01 then a plain byte: walked as sub-blocks",
         [](GifWriter& w) {
             w.Xmp(std::string("\x03"
                               "a\x01"
                               "b",
                               4),
                   {0x00});
         }},
        {"two XMP packets", [](GifWriter& w) { w.Xmp("one").Xmp("two"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GifWriter w;
        w.Screen(7, 5, Ramp(4));
        c.blocks(w);
        w.WriteImage(Picture(7, 5, px)).Trailer();
        ExpectImages(Decoded(w.GetBytes()), {px});
    }
}

// ---- images without a colour table ---------------------------------------

TEST(Images, QuirkDepthWithoutTableIsTheSmallestThatHoldsTheIndices) {
    const struct {
        int minCodeSize;
        uint32_t bitsPerPixel;
        uint32_t kind;
    } cases[] = {
        {1, 1, GF_KIND_NO_TABLE_1BIT}, {2, 4, GF_KIND_NO_TABLE}, {3, 4, GF_KIND_NO_TABLE}, {4, 4, GF_KIND_NO_TABLE},
        {5, 8, GF_KIND_NO_TABLE},      {8, 8, GF_KIND_NO_TABLE}, {9, 8, GF_KIND_NO_TABLE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("min code size " + std::to_string(c.minCodeSize));
        const Indices px = Noise(19 * 6, 1u << c.minCodeSize, uint32_t(c.minCodeSize));
        Image img = Picture(19, 6, px);
        img.minCodeSize = c.minCodeSize;
        // A second, interlaced image: no table there either, and a transparent
        // control extension whose index marks pixels all the same.
        Image second = img;
        second.interlaced = true;
        const Bytes gif =
            GifWriter().Screen(19, 6).WriteImage(img).Gce(true, 1).WriteImage(second).Trailer().GetBytes();
        const Decoded d(gif);
        ExpectImages(d, {FitToByte(px), FitToByte(px)});
        for (uint32_t i = 0; i < d.ImageCount(); ++i) {
            const GifBitmapHeader& h = d.Image(i).header;
            EXPECT_EQ(h.kind, c.kind);
            EXPECT_EQ(h.bitsPerPixel, c.bitsPerPixel);
            EXPECT_EQ(h.width, 19u);
            EXPECT_EQ(h.height, 6u);
            EXPECT_EQ(h.flags & GF_HEADER_TRANSPARENT, i == 1 ? uint32_t(GF_HEADER_TRANSPARENT) : 0u);
            if (i == 1) {
                EXPECT_EQ(h.transparentIndex, 1u);
            }
            EXPECT_EQ(d.Image(i).paletteSize, 0u);
        }
        if (c.minCodeSize >= 2 && c.minCodeSize <= 8) {
            const fx::Reference ref = fx::GiflibDecode(gif);
            ASSERT_TRUE(ref.ok);
            EXPECT_EQ(ref.images.at(0), px);
        }
    }
}

TEST(Images, WithoutAColourTableSendNoPaletteCalls) {
    Image img = Picture(5, 2, Noise(10, 16, 4));
    img.minCodeSize = 4;
    fx::CallLog log;
    const Decoded d(GifWriter().Screen(5, 2).WriteImage(img).Trailer().GetBytes(), log.Params());
    ASSERT_EQ(d.ImageCount(), 1u);
    EXPECT_EQ(log.Count(SO_PALETTE_BEGIN), 0u);
    EXPECT_EQ(log.Count(SO_PALETTE_ENTRY), 0u);
    EXPECT_EQ(log.Count(SO_PALETTE_END), 0u);
    EXPECT_EQ(log.Count(SO_IMAGE_HEADER), 1u);
}

// ---- interlacing and size -------------------------------------------------

TEST(Interlace, RowsComeInDisplayOrder) {
    for (uint16_t height : std::vector<uint16_t>{1, 2, 3, 4, 5, 7, 8, 9, 11, 16, 17, 33}) {
        SCOPED_TRACE("height " + std::to_string(height));
        // Each row its own index pattern, so a row out of place shows.
        Indices px;
        for (uint16_t y = 0; y < height; ++y)
            for (uint16_t x = 0; x < 3; ++x) px.push_back(uint16_t((y * 5 + x) % 16));
        Image img = Picture(3, height, px);
        img.interlaced = true;
        const Indices after = Runs(4 * 2, 16, height);
        // A further image: its break 3 must come after the interlaced one's last row.
        const Bytes gif = GifWriter()
                              .Screen(3, height, Ramp(16))
                              .WriteImage(img)
                              .WriteImage(Picture(4, 2, after))
                              .Trailer()
                              .GetBytes();
        ExpectImages(Decoded(gif), {px, after});
    }
}

TEST(Sizes, LargeImagesDeliverEveryRowWhole) {
    const struct {
        uint16_t width, height;
        bool interlaced;
    } cases[] = {{2, 40000, false}, {2, 40000, true}, {40000, 3, false}, {40000, 9, true}, {65535, 2, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + (c.interlaced ? " interlaced" : ""));
        Indices px(size_t(c.width) * c.height);
        for (size_t i = 0; i < px.size(); ++i) px[i] = uint16_t((i / c.width * 31 + i % c.width / 97) % 256);
        Image img = Picture(c.width, c.height, px);
        img.interlaced = c.interlaced;
        const Decoded d(Single(img, Ramp(256)));
        ExpectImages(d, {px});
        if (d.ImageCount() == 1) {
            EXPECT_EQ(d.Image(0).rowBytes, c.width);
        }
    }
}

// ---- packing ----------------------------------------------------------------

TEST(Packing, RowsArePackedMostSignificantFirstWithZeroPadBits) {
    const struct {
        uint32_t entries;
        uint32_t bitsPerPixel;
    } tables[] = {{2, 1}, {4, 4}, {16, 4}, {32, 8}, {256, 8}};
    for (const auto& t : tables) {
        for (uint16_t width : std::vector<uint16_t>{1, 3, 9, 17}) {
            SCOPED_TRACE(std::to_string(t.entries) + " entries, width " + std::to_string(width));
            // The highest index everywhere sets every pixel bit, so a stray pad
            // bit shows; 40 rows of it make strings that fill rows on their own.
            const uint16_t top = uint16_t(t.entries - 1);
            Indices px(size_t(width) * 40, top);
            for (size_t i = 0; i < px.size(); i += 7) px[i] = uint16_t(i % t.entries);
            const Decoded d(Single(Picture(width, 40, px), Ramp(t.entries)));
            ASSERT_EQ(d.ImageCount(), 1u);
            ASSERT_EQ(d.Image(0).header.bitsPerPixel, t.bitsPerPixel);
            ASSERT_EQ(d.Image(0).rowBytes, (width * t.bitsPerPixel + 7) / 8);
            for (uint16_t y = 0; y < 40; ++y) {
                const Indices row(px.begin() + y * width, px.begin() + (y + 1) * width);
                ASSERT_EQ(d.PackedRow(0, y), fx::PackRow(row, t.bitsPerPixel)) << "row " << y;
            }
        }
    }
}

// ---- truncation ------------------------------------------------------------

// Pixels decoded from the codes that lie wholly in the first `bytes` stream bytes.
size_t PixelsWithin(const ImageMarks& m, size_t bytes) {
    size_t done = 0;
    for (const CodeTrace& t : m.trace)
        if (t.bitEnd <= bytes * 8) done = t.pixelsDone;
    return done;
}

TEST(Truncation, TruncatedDataDeliversRowsSoFarWithBreakTwoAndZeroRest) {
    constexpr uint16_t kWidth = 128, kHeight = 64;
    constexpr size_t kBlock = 200; // so that a sub-block straddles the reader's first 4096 bytes
    const Indices px = Noise(size_t(kWidth) * kHeight, 256, 11, 1); // no index 0: zeros show
    Image img = Picture(kWidth, kHeight, px);
    img.blockSizes = {kBlock};
    GifWriter w;
    w.Screen(kWidth, kHeight, Ramp(256)).WriteImage(img);
    const ImageMarks m = w.Images()[0];
    ASSERT_GT(m.codeStreamSize, 4096u + 512u);

    // The reader takes 4096 bytes from the first size byte on. A sub-block cut
    // short inside that read ends the data before it; one that the next read
    // reaches may be decoded, its missing bytes as 0.
    const size_t firstReadEnd = m.blockPos[0] + 4096;
    size_t straddle = 0;
    for (size_t k = 1; k + 1 < m.blockPos.size() && straddle == 0; ++k)
        if (m.blockPos[k] < firstReadEnd && m.blockPos[k + 1] > firstReadEnd + 16) straddle = k;
    ASSERT_NE(straddle, 0u);
    size_t inBlock1 = 0, pastFirstRead = 0; // stream bytes at which a code ends
    for (const CodeTrace& t : m.trace) {
        if (t.bitEnd % 8 != 0) continue;
        const size_t byte = t.bitEnd / 8;
        if (inBlock1 == 0 && byte > kBlock + 20 && byte < 2 * kBlock - 20) inBlock1 = byte;
        if (pastFirstRead == 0 && m.StreamByteOffset(byte) > firstReadEnd + 4 &&
            m.StreamByteOffset(byte) < m.blockPos[straddle + 1])
            pastFirstRead = byte;
    }
    ASSERT_NE(inBlock1, 0u);
    ASSERT_NE(pastFirstRead, 0u);

    const struct {
        const char* name;
        size_t cut;
        size_t fewest, most; // pixels decoded from the data that is there
        bool exactRows;      // no sub-block was cut: nothing is decoded from missing bytes
    } cases[] = {
        {"after the minimum code size byte", m.dataPos + 1, 0, 0, true},
        {"after the first size byte", m.blockPos[0] + 1, 0, 0, false},
        {"at the end of sub-block 0", m.blockPos[1], PixelsWithin(m, kBlock), PixelsWithin(m, kBlock), true},
        {"at the end of sub-block 2", m.blockPos[3], PixelsWithin(m, 3 * kBlock), PixelsWithin(m, 3 * kBlock), true},
        {"inside sub-block 1", m.StreamByteOffset(inBlock1), PixelsWithin(m, kBlock), PixelsWithin(m, inBlock1), false},
        {"inside the sub-block that the second read reaches", m.StreamByteOffset(pastFirstRead),
         PixelsWithin(m, straddle * kBlock), PixelsWithin(m, pastFirstRead), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_LT(c.most, px.size());
        const Decoded d(w.Cut(c.cut));
        ASSERT_EQ(d.OpenStatus(), GF_OPEN_OK);
        ASSERT_EQ(d.ImageCount(), 1u);
        const FhImage& im = d.Image(0);
        EXPECT_EQ(d.Doc().abortCode, 0u);
        EXPECT_EQ(im.endBreak, GF_BREAK_END_OF_FILE);
        const Indices got = d.GetIndices(0);
        size_t same = 0;
        while (same < px.size() && got[same] == px[same]) ++same;
        EXPECT_GE(same, c.fewest);
        EXPECT_LE(same, c.most);
        Indices want(px.begin(), px.begin() + ptrdiff_t(same));
        want.resize(px.size(), 0);
        EXPECT_TRUE(SameIndices(got, want, kWidth)) << "past the data there must be zeros only";
        if (c.exactRows) {
            EXPECT_EQ(im.rowsDelivered, same / kWidth + 1);
        } else {
            EXPECT_GE(im.rowsDelivered, same / kWidth + 1);
        }
        EXPECT_LE(im.rowsDelivered, kHeight);
    }
}

TEST(Truncation, ImageEndingTheFileWithoutTrailerIsDeliveredWhole) {
    // The file ends with the terminator: the last sub-block's codes still count,
    // wherever the reader's 4096-byte reads happen to fall.
    for (size_t block : {size_t(255), size_t(200), size_t(37)}) {
        SCOPED_TRACE("sub-blocks of " + std::to_string(block));
        const Indices px = Noise(128 * 64, 256, 13, 1);
        Image img = Picture(128, 64, px);
        img.blockSizes = {block};
        ExpectImages(Decoded(GifWriter().Screen(128, 64, Ramp(256)).WriteImage(img).GetBytes()), {px});
    }
}

// The data ends inside passes 1 to 3: every row goes out, those decoded as written, the rest 0.
TEST(Truncation, QuirkInterlacedCutDeliversAllRows) {
    const Indices px = Noise(64 * 16, 256, 12, 1);
    Image img = Picture(64, 16, px);
    img.interlaced = true;
    GifWriter w;
    w.Screen(64, 16, Ramp(256)).WriteImage(img);
    const ImageMarks& m = w.Images()[0];
    const size_t decodable = PixelsWithin(m, 255); // pixels whose codes lie in the first sub-block
    ASSERT_LT(decodable, size_t(64) * 8) << "the cut must fall inside passes 1 to 3";
    const Decoded d(w.Cut(m.blockPos[1]));
    ASSERT_EQ(d.OpenStatus(), GF_OPEN_OK);
    EXPECT_EQ(d.Doc().abortCode, 0u);
    ASSERT_EQ(d.ImageCount(), 1u);
    EXPECT_EQ(d.Image(0).rowsDelivered, 16u);
    EXPECT_EQ(d.Image(0).endBreak, GF_BREAK_END_OF_FILE);
    // Rows in file order: what the first sub-block held as written, the rest 0.
    const Indices fileOrder = gifw::Interlace(px, 64, 16);
    const Indices got = gifw::Interlace(d.GetIndices(0), 64, 16);
    for (size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(got[i], i < decodable ? fileOrder[i] : 0) << "pixel " << i << " in file order";
}

TEST(Truncation, ColourTableCutOffEndsTheFileAfterTheImageBefore) {
    Image first = Picture(256, 2, Indices(512, 0xAB));
    Image second = Picture(4, 4, Indices(16, 1));
    second.localTable = Ramp(256);
    GifWriter w;
    w.Screen(256, 4, Ramp(256)).WriteImage(first).WriteImage(second);
    const size_t cut = w.Images()[1].descPos + 9 + 2 * 3;
    const Decoded d(w.Cut(cut));
    ASSERT_EQ(d.OpenStatus(), GF_OPEN_OK);
    EXPECT_EQ(d.Doc().abortCode, 0u);
    ASSERT_EQ(d.ImageCount(), 1u);
    EXPECT_EQ(d.Image(0).endBreak, GF_BREAK_END_OF_FILE);
    ExpectImages(d, {Indices(512, 0xAB)});
}

// ---- fatal data -----------------------------------------------------------

// Minimum code sizes 10 and 11 decode, their indices above 255 as 0.
TEST(CodeSizes, QuirkWideIndexAtTenAndEleven) {
    for (const int minCodeSize : {10, 11}) {
        for (const bool interlaced : {false, true}) {
            SCOPED_TRACE("min code size " + std::to_string(minCodeSize) + (interlaced ? ", interlaced" : ""));
            // Noise across the whole index range fills the table and clears it,
            // runs of few indices make long strings.
            for (const Indices& px : {Noise(61 * 47, 1u << minCodeSize, 11), Runs(61 * 47, 300, 12)}) {
                Image img = Picture(61, 47, px);
                img.interlaced = interlaced;
                img.minCodeSize = minCodeSize;
                const Decoded d(GifWriter().Screen(61, 47, Ramp(256)).WriteImage(img).Trailer().GetBytes());
                ExpectImages(d, {FitToByte(px)});
            }
        }
    }
}

// 12 and more: stepped over with their data, the images around them kept.
TEST(CodeSizes, QuirkImpossibleCodeSizeSteppedOver) {
    const Indices first = Runs(4 * 3, 4, 13);
    const Indices last = Runs(5 * 2, 4, 14);
    for (const int minCodeSize : {12, 13, 255}) {
        SCOPED_TRACE("min code size " + std::to_string(minCodeSize));
        Image bad = Picture(4, 3, {});
        bad.minCodeSize = minCodeSize;
        bad.codes = WithWidths(8, {256, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 257});
        bad.blockSizes = {3};
        const Image before = Picture(4, 3, first);
        const Image after = Picture(5, 2, last);
        // Between two images, first, and the only one.
        const Decoded between(GifWriter()
                                  .Screen(5, 3, Ramp(4))
                                  .WriteImage(before)
                                  .WriteImage(bad)
                                  .WriteImage(after)
                                  .Trailer()
                                  .GetBytes());
        ExpectImages(between, {first, last});
        const Decoded leading(GifWriter().Screen(5, 3, Ramp(4)).WriteImage(bad).WriteImage(after).Trailer().GetBytes());
        ExpectImages(leading, {last});
        const Decoded alone(GifWriter().Screen(5, 3, Ramp(4)).WriteImage(bad).Trailer().GetBytes());
        EXPECT_EQ(alone.OpenStatus(), GF_OPEN_NOT_GIF);
        EXPECT_EQ(alone.Doc().abortCode, 0u);
    }
}

} // namespace

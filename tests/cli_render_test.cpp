// The tool's outputs: the PNGs render writes (palette, RGBA, sheets, coalesced frames, their
// compression level), and what becomes of them when a file is cut, aborted or cannot be written.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <png.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cerrno>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "giffilter/frames.h"
#include "support/cli_fixture.h"
#include "support/fixture_pixels.h"
#include "support/fixture_pixels.h"
#include "support/gif_writer.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// The count decides the noun, as in the tool's own lines: 1 gives "1 entry", while 0 or 2 give "0
// entries" and "2 entries".
std::string EntriesText(size_t n) { return std::to_string(n) + (n == 1 ? " entry" : " entries"); }

// A GIF to write and what render should make of it. The two vectors run side by side, so
// `depths[i]` belongs to `images[i]` and both must have the same length.
struct RenderCase {
    const char* name;
    std::vector<GifImage> images;
    std::vector<int> depths; // delivered bits per pixel, per image
};

// Red, green, blue, alpha of each pixel of `image` as a viewer shows it.
std::vector<uint8_t> ExpectedRgba(const GifImage& image) {
    // A transparent pixel keeps its palette colour and loses only its alpha, so a comparison with
    // this result also pins the colour bytes under clear pixels. A negative `transparent` matches
    // no index, which leaves every pixel at 255. `at` throws if a pixel points past the palette,
    // so this suits only images whose table covers their indices.
    std::vector<uint8_t> rgba;
    for (const uint8_t index : image.pixels) {
        const Rgb& colour = image.palette.at(index);
        rgba.insert(rgba.end(), colour.begin(), colour.end());
        rgba.push_back(index == image.transparent ? 0 : 255);
    }
    return rgba;
}

// Where the `width` x `height` block of RGBA `pixels` sits whole in `sheet`, if anywhere.
std::optional<std::pair<uint32_t, uint32_t>> FindBlock(const Png& sheet, const std::vector<uint8_t>& pixels,
                                                       uint32_t width, uint32_t height) {
    // The bounds are written as sums because the values are unsigned: `sheet.height - height`
    // would wrap for a block taller than the sheet, while this loop then simply runs zero times.
    // The scan goes row by row from the top, so of several matches the topmost one is returned,
    // and the leftmost in that row.
    for (uint32_t top = 0; top + height <= sheet.height; ++top) {
        for (uint32_t left = 0; left + width <= sheet.width; ++left) {
            bool same = true;
            // Testing `same` in the condition stops at the first row that differs. Without it a
            // later matching row would overwrite the result of an earlier mismatch.
            for (uint32_t y = 0; y < height && same; ++y) {
                // Offsets are in bytes, four a pixel. For a block 5 wide, row 1 is bytes 20 to 39
                // of `pixels`, and it is compared with the same number of bytes starting at column
                // `left` of sheet row `top + 1`.
                same = std::equal(pixels.begin() + y * width * 4, pixels.begin() + (y + 1) * width * 4,
                                  sheet.pixels.begin() + (size_t{top + y} * sheet.width + left) * 4);
            }
            if (same) {
                return std::pair{left, top};
            }
        }
    }
    return std::nullopt;
}

} // namespace

// One expected text is built for each case and compared with the output of both commands, so info
// and render cannot drift apart. The PNGs are then read back and compared field by field with the
// images that went into the GIF.
TEST_F(CliTest, RenderWritesOnePalettePngPerImageAndInfoPrintsTheSameLines) {
    // The depth does not follow the smallest size that would hold the palette: 2 colours are
    // delivered at 1 bit, 4, 8 and 16 colours at 4 bits, and 256 at 8 bits. The last case mixes
    // depths in one file, 1 for its first image and 4 for its second.
    const std::vector<RenderCase> cases = {
        {"two-colours", {{3, 2, DistinctPalette(2), {0, 1, 1, 1, 0, 0}}}, {1}},
        {"four-colours-transparent", {{5, 3, DistinctPalette(4), PatternPixels(5, 3, 4), 2}}, {4}},
        {"eight-colours", {{9, 4, DistinctPalette(8), PatternPixels(9, 4, 8)}}, {4}},
        {"full-palette-interlaced", {{17, 11, DistinctPalette(256), PatternPixels(17, 11, 256), -1, true}}, {8}},
        {"two-images",
         {{4, 4, DistinctPalette(2), PatternPixels(4, 4, 2)}, {6, 5, DistinctPalette(16), PatternPixels(6, 5, 16), 15}},
         {1, 4}},
    };
    for (const RenderCase& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path gif = dir_ / (std::string(c.name) + ".gif");
        WriteGif(gif, c.images);

        // giflib writes the first image's table as the global one and the others' as local tables,
        // and a minimum code size of the table's bits, 2 at least.
        const std::string canvas = std::to_string(c.images[0].width) + "x" + std::to_string(c.images[0].height);
        // The background is entry 0 of the global table, and DistinctPalette's entry 0 is pure
        // red, hence ff0000. The canvas is taken from the first image, so that image must be the
        // one whose size WriteGif gives the screen.
        std::string expected = gif.string() + ": GIF89a, " + canvas + ", global table of " +
            EntriesText(c.images[0].palette.size()) +
            ", background 0 (ff0000), colour resolution 8 bits, no aspect ratio\n";
        for (size_t i = 0; i < c.images.size(); ++i) {
            const GifImage& image = c.images[i];
            // The smallest power of two that holds the palette, starting from 2 bits: 2 colours
            // stay at 2, 8 colours stop at 3, 16 at 4 and 256 at 8.
            int codeSize = 2;
            while ((size_t{1} << codeSize) < image.palette.size()) ++codeSize;
            // Each line depends on the image's place in the file. Images after the first carry a
            // local table and say so, and each image but the last ends because another image
            // follows.
            expected += gif.string() + " image " + std::to_string(i) + ": " + std::to_string(image.width) + "x" +
                std::to_string(image.height) + " at 0,0 on " + canvas + ", " + std::to_string(c.depths[i]) + " bpp, " +
                EntriesText(image.palette.size()) + (i > 0 ? " (local table), " : ", ") +
                (image.transparent >= 0 ? "transparent " + std::to_string(image.transparent) : "opaque") +
                (image.interlaced ? ", interlaced" : "") + ", minimum code size " + std::to_string(codeSize) +
                ", ended: " + (i + 1 < c.images.size() ? "next image" : "end of file") + "\n";
        }
        expected += gif.string() + ": " + std::to_string(c.images.size()) +
            (c.images.size() == 1 ? " image" : " images") + ", 0.00 s, no loop\n";

        const ToolRun info = Run("info " + Quoted(gif));
        EXPECT_EQ(info.status, 0) << info.err;
        EXPECT_EQ(info.out, expected);
        // This has to come before render runs, while the output folder is still empty; it shows
        // that info leaves no file behind.
        EXPECT_EQ(Written(), std::vector<std::string>{});

        // Relative output paths are resolved against `out_`, which is where the PNGs are looked
        // for below.
        const ToolRun render = Run("render " + Quoted(gif) + " -o .");
        EXPECT_EQ(render.status, 0) << render.err;
        EXPECT_EQ(render.out, expected);
        EXPECT_EQ(render.err, "");
        for (size_t i = 0; i < c.images.size(); ++i) {
            SCOPED_TRACE("image " + std::to_string(i));
            const GifImage& image = c.images[i];
            Png png;
            ASSERT_TRUE(ReadPng(out_ / (std::string(c.name) + "-" + std::to_string(i) + ".png"), png));
            EXPECT_EQ(png.colourType, PNG_COLOR_TYPE_PALETTE);
            EXPECT_EQ(png.bitDepth, c.depths[i]);
            EXPECT_EQ(png.width, image.width);
            EXPECT_EQ(png.height, image.height);
            EXPECT_EQ(png.palette, image.palette);
            std::vector<uint8_t> alpha;
            // A PNG's tRNS chunk lists alpha from entry 0 up, and entries past its end are opaque.
            // So the shortest list that clears index 2 is {255, 255, 0}, and an opaque image needs
            // no list at all.
            if (image.transparent >= 0) {
                alpha.assign(image.transparent + 1, 255);
                alpha.back() = 0;
            }
            EXPECT_EQ(png.alpha, alpha);
            EXPECT_EQ(png.pixels, image.pixels);
        }
        // The folder is emptied for the next case, whose info run is expected to leave nothing in
        // it.
        fs::remove_all(out_);
        fs::create_directory(out_);
    }
}

// The pixels must survive with their original values, so the PNG's palette has to grow until it
// covers the highest index used. The added entries are black.
TEST_F(CliTest, IndicesPastThePaletteAreWrittenAsBlackEntries) {
    // Written with 16 colours, then the global table cut to 4: the data still holds indices up to 15.
    const GifImage image{8, 2, DistinctPalette(16), PatternPixels(8, 2, 16)};
    const fs::path gif = dir_ / "short-table.gif";
    WriteGif(gif, {image});
    std::string bytes = ReadText(gif);
    // Byte 10 holds the screen's flags, and its low three bits n stand for a table of 2^(n+1)
    // colours. Setting them to 1 declares 4 colours; the other bits, the table flag among them,
    // are kept.
    bytes[10] = static_cast<char>((bytes[10] & ~7) | 1);
    // The global table starts after the 13 bytes of signature and screen descriptor. The first 4
    // entries, 12 bytes, stay, and the 12 entries after them, 36 bytes, go. The flags and the
    // bytes removed must agree, or the reader would take colours for the blocks that follow.
    bytes.erase(13 + 3 * 4, 3 * 12);
    WriteBytes(gif, bytes);

    const ToolRun render = Run("render " + Quoted(gif));
    EXPECT_EQ(render.status, 0) << render.err;
    // The depth still comes from the image data, written for 16 colours, while the entry count
    // comes from the shortened table.
    EXPECT_NE(render.out.find("8x2, 4 bpp, 4 entries"), std::string::npos) << render.out;
    Png png;
    ASSERT_TRUE(ReadPng(out_ / "short-table-0.png", png));
    std::vector<Rgb> palette(image.palette.begin(), image.palette.begin() + 4);
    // The expected palette ends at the highest index present, not at a power of two. With 15 as
    // the highest index it has 16 entries: the 4 real ones and 12 of black.
    palette.resize(*std::max_element(image.pixels.begin(), image.pixels.end()) + 1u, Rgb{0, 0, 0});
    EXPECT_EQ(png.palette, palette);
    EXPECT_EQ(png.pixels, image.pixels);
}

TEST_F(CliTest, ImageWithoutAColourTableIsWrittenAsGreyscaleOfTheDeliveredDepth) {
    const GifImage image{3, 2, DistinctPalette(2), {0, 1, 1, 1, 0, 1}};
    const fs::path gif = dir_ / "no-table.gif";
    WriteGif(gif, {image});
    std::string bytes = ReadText(gif);
    bytes[10] = 0; // no global table flag, and the table itself removed
    bytes.erase(13, 3 * 2);
    WriteBytes(gif, bytes);

    const ToolRun render = Run("render " + Quoted(gif));
    EXPECT_EQ(render.status, 0) << render.err;
    // The bit depth is read from the report rather than fixed here, so the test asks only that the
    // PNG has the depth the tool says was delivered. `std::stoi` below stops at the space before
    // "bpp".
    const std::string marker = "on 3x2, ";
    const size_t at = render.out.find(marker);
    ASSERT_NE(at, std::string::npos) << render.out;
    EXPECT_NE(render.out.find("bpp, no palette, opaque"), std::string::npos) << render.out;
    Png png;
    ASSERT_TRUE(ReadPng(out_ / "no-table-0.png", png));
    EXPECT_EQ(png.colourType, PNG_COLOR_TYPE_GRAY);
    EXPECT_EQ(png.bitDepth, std::stoi(render.out.substr(at + marker.size())));
    EXPECT_EQ(png.alpha, std::vector<uint8_t>{});
    EXPECT_EQ(png.pixels, image.pixels);
}

TEST_F(CliTest, RenderCreatesTheOutputDirectoryAndNamesFilesAfterTheInput) {
    const fs::path gif = dir_ / "Logo.GIF";
    WriteGif(gif, {{2, 2, DistinctPalette(2), {0, 1, 1, 0}}});
    const ToolRun render = Run("render " + Quoted(gif) + " -o sub/dir");
    EXPECT_EQ(render.status, 0) << render.err;
    EXPECT_TRUE(fs::exists(out_ / "sub" / "dir" / "Logo-0.png"));
}

// The number of rows that survive depends on where the cut falls in the compressed data, so it is
// read from the report. The trace command then supplies the rows themselves, and the PNG has to
// hold exactly those rows followed by index 0.
TEST_F(CliTest, TruncatedImageKeepsTheRowsDeliveredAndWarns) {
    // 32 pixels of 4 bits make 16-byte rows, which the trace shows whole. A small palette keeps
    // the colour table well before the cut, which then falls in the image data.
    const GifImage image{32, 40, DistinctPalette(16), PatternPixels(32, 40, 16, 1)};
    const fs::path gif = dir_ / "cut.gif";
    WriteGif(gif, {image});
    fs::resize_file(gif, fs::file_size(gif) / 2);

    const ToolRun render = Run("render " + Quoted(gif));
    EXPECT_EQ(render.status, 0) << "a truncated file is a warning";
    const std::string marker = "ended: early after ";
    const size_t at = render.out.find(marker);
    ASSERT_NE(at, std::string::npos) << render.out;
    // `std::stoul` reads the digits right after the marker and stops at the following " of 40
    // rows".
    const auto delivered = static_cast<uint32_t>(std::stoul(render.out.substr(at + marker.size())));
    EXPECT_NE(render.out.find(" of 40 rows"), std::string::npos) << render.out;
    // Both bounds are needed for the test to mean anything: with no row delivered there is nothing
    // to compare, and with all 40 delivered nothing was lost.
    ASSERT_GT(delivered, 0u);
    ASSERT_LT(delivered, 40u);
    EXPECT_NE(render.err.find(gif.string() + ": warning: truncated: image 0 ends after " + std::to_string(delivered) +
                              " of 40 rows"),
              std::string::npos)
        << render.err;

    // The rows as the filter delivered them (past the cut their content is the filter's affair),
    // then index 0 for the rows it never delivered.
    std::vector<uint8_t> expected;
    for (const std::string& line : Lines(Run("trace " + Quoted(gif)).out)) {
        // A full row of this image is 32 pixels at 4 bits, 16 bytes. The length and the leading "
        // SORowData" together pick the row lines out of the trace and leave its other lines alone.
        const size_t bytes = line.find("16 bytes:");
        if (line.rfind("  SORowData", 0) != 0 || bytes == std::string::npos) {
            continue;
        }
        // Skips the 9 characters of "16 bytes:". The stream then yields one hexadecimal byte for
        // each token split by blanks, and the loop ends at the first token that is not a number or
        // at the end of the line.
        std::istringstream hex(line.substr(bytes + 9));
        for (unsigned byte; hex >> std::hex >> byte;) {
            // The left pixel is in the high half of the byte, so 0x12 is pixel 1 followed by pixel
            // 2.
            expected.push_back(static_cast<uint8_t>(byte >> 4));
            expected.push_back(static_cast<uint8_t>(byte & 15));
        }
    }
    // The trace comes from a second run over the same file, so its row count is checked against
    // the first run's report before its rows are used.
    ASSERT_EQ(expected.size(), size_t{delivered} * image.width);
    // Compares one row with the source image. Without it the test would only hold the tool's PNG
    // against the tool's own trace.
    EXPECT_TRUE(std::equal(image.pixels.begin(), image.pixels.begin() + image.width, expected.begin()))
        << "the first row lies before the cut";
    // Pads the delivered rows with zeros up to 1280 pixels, the full 32 by 40, because the PNG
    // keeps the image's size however few rows arrived.
    expected.resize(image.pixels.size(), 0);
    Png png;
    ASSERT_TRUE(ReadPng(out_ / "cut-0.png", png));
    EXPECT_EQ(png.pixels, expected);
}

TEST_F(CliTest, AbortedImageIsNamedEarlierImagesAreKeptAndTheNextFileIsRead) {
    // SOAbort comes at the start of each file's second image.
    const fs::path aborted = dir_ / "aborted.gif";
    // The abort takes effect at section 1, counted from 0, so image 0 of this file is complete by
    // then. The second file has a single image and never reaches the aborting section.
    WriteGif(aborted, {{2, 2, DistinctPalette(2), {0, 1, 1, 0}}, {2, 2, DistinctPalette(2), {1, 0, 0, 1}}});
    const fs::path good = dir_ / "after.gif";
    WriteGif(good, {{2, 2, DistinctPalette(2), {1, 1, 0, 0}}});

    const ToolRun render =
        Run(kAbortingFilter + "render -j 1 " + Quoted(aborted) + " " + Quoted(good), AbortAtSection(1));
    EXPECT_EQ(render.status, 1);
    const std::vector<std::string> errLines = Diagnostics(render.err);
    ASSERT_EQ(errLines.size(), 1u) << render.err;
    // The two images counted are the ones that were finished, one from each file. The aborted file
    // still counts as failed although its first PNG is kept.
    EXPECT_EQ(BatchSummary(render.err), "giffilter: 2 files: 1 clean, 0 with warnings, 1 failed; 2 images");
    EXPECT_NE(errLines[0].find(aborted.string() + ": "), std::string::npos) << errLines[0];
    EXPECT_NE(errLines[0].find("image 1"), std::string::npos) << errLines[0];
    EXPECT_NE(errLines[0].find("aborted (code 9)"), std::string::npos) << errLines[0];
    EXPECT_EQ(Written(), (std::vector<std::string>{"aborted-0.png", "after-0.png"}));
}

TEST_F(CliTest, RenderWritesFilesUnderADirectoryAtTheirPlaceUnderTheOutput) {
    const fs::path tree = dir_ / "tree";
    fs::create_directories(tree / "sub");
    WriteGif(tree / "top.gif", {kSmall});
    // This name has no .gif to drop, so its output name is the whole "x:1,2". Its neighbour loses
    // its extension and arrives at the same name. The two differ in image count, so the list below
    // also shows which file kept the name: two PNGs under "x:1,2" and one under "x:1,2~2".
    WriteGif(tree / "sub" / "x:1,2", {kSmall, kSmall});
    WriteGif(tree / "sub" / "x:1,2.gif", {kSmall}); // renders to the same names: renamed
    const ToolRun render = Run("render -j 3 " + Quoted(tree) + " -o rendered");
    EXPECT_EQ(render.status, 0) << render.err;
    EXPECT_EQ(Diagnostics(render.err), std::vector<std::string>{});
    EXPECT_NE(render.out.find((tree / "sub" / "x:1,2.gif").string() +
                              ": written under the name sub/x:1,2~2 (an earlier file has sub/x:1,2)\n"),
              std::string::npos)
        << render.out;
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(out_ / "rendered")) {
        if (entry.is_regular_file()) {
            names.push_back(entry.path().lexically_relative(out_ / "rendered").string());
        }
    }
    // Directory iteration comes in no set order, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names,
              (std::vector<std::string>{"sub/x:1,2-0.png", "sub/x:1,2-1.png", "sub/x:1,2~2-0.png", "top-0.png"}));
}

TEST_F(CliTest, RgbaLooksUpThePaletteAndClearsTheTransparentIndex) {
    // The images cover a transparent index in a small table, one deep in a full table, and none at
    // all. Their sizes differ too, so a mix-up between images shows in the width and height.
    const std::vector<GifImage> images = {{5, 3, DistinctPalette(4), PatternPixels(5, 3, 4), 2},
                                          {7, 4, DistinctPalette(256), PatternPixels(7, 4, 256), 200},
                                          {6, 5, DistinctPalette(2), PatternPixels(6, 5, 2)}};
    WriteGif(dir_ / "three.gif", images);
    const ToolRun render = Run("render --rgba " + Quoted(dir_ / "three.gif"));
    EXPECT_EQ(render.status, 0) << render.err;
    for (size_t i = 0; i < images.size(); ++i) {
        SCOPED_TRACE(i);
        const std::string stem = "three-" + std::to_string(i);
        Png palette, rgba;
        ASSERT_TRUE(ReadPng(out_ / (stem + ".png"), palette)) << "the palette PNG is still written";
        ASSERT_TRUE(ReadPng(out_ / (stem + ".rgba.png"), rgba));
        EXPECT_EQ(rgba.colourType, PNG_COLOR_TYPE_RGBA);
        EXPECT_EQ(rgba.bitDepth, 8);
        EXPECT_EQ(rgba.width, images[i].width);
        EXPECT_EQ(rgba.height, images[i].height);
        EXPECT_EQ(rgba.pixels, ExpectedRgba(images[i]));
    }

    // Without a colour table the indices are grey levels, as the greyscale PNG shows them.
    const fs::path noTable = dir_ / "no-table.gif";
    WriteGif(noTable, {{3, 2, DistinctPalette(2), {0, 1, 1, 1, 0, 1}}});
    std::string bytes = ReadText(noTable);
    bytes[10] = 0;
    bytes.erase(13, 3 * 2);
    WriteBytes(noTable, bytes);
    ASSERT_EQ(Run("render --rgba " + Quoted(noTable)).status, 0);
    Png grey, rgba;
    ASSERT_TRUE(ReadPng(out_ / "no-table-0.png", grey));
    ASSERT_TRUE(ReadPng(out_ / "no-table-0.rgba.png", rgba));
    std::vector<uint8_t> expected;
    for (const uint8_t value : grey.pixels) {
        // Stretches a grey value of any depth to the full byte. At depth 1 the values are 0 and
        // 255; at depth 4 a value of 1 becomes 1 * 255 / 15 = 17. The multiplication has to come
        // first, as dividing first would turn everything below the maximum into 0.
        const auto level = static_cast<uint8_t>(value * 255 / ((1 << grey.bitDepth) - 1));
        expected.insert(expected.end(), {level, level, level, 255});
    }
    EXPECT_EQ(rgba.pixels, expected);
}

TEST_F(CliTest, SheetShowsTheImagesOfAFileInAGridWithinItsCap) {
    const std::vector<GifImage> images = {{5, 3, DistinctPalette(4), PatternPixels(5, 3, 4), 2},
                                          {7, 4, DistinctPalette(16), PatternPixels(7, 4, 16)},
                                          {3, 6, DistinctPalette(8), PatternPixels(3, 6, 8), 0}};
    WriteGif(dir_ / "three.gif", images);
    const ToolRun render = Run("render --sheet " + Quoted(dir_ / "three.gif"));
    EXPECT_EQ(render.status, 0) << render.err;
    EXPECT_TRUE(fs::exists(out_ / "three-0.png"));
    Png sheet;
    ASSERT_TRUE(ReadPng(out_ / "three-sheet.png", sheet));
    EXPECT_EQ(sheet.colourType, PNG_COLOR_TYPE_RGBA);
    std::vector<std::pair<uint32_t, uint32_t>> places;
    for (const GifImage& image : images) {
        // The search compares whole bytes, so finding the block means the image was neither scaled
        // nor blended, and that its clear pixels kept their palette colour with alpha 0.
        const auto place = FindBlock(sheet, ExpectedRgba(image), image.width, image.height);
        ASSERT_TRUE(place.has_value()) << image.width << "x" << image.height << " is not on the sheet whole";
        places.push_back(*place);
    }
    EXPECT_LT(places[0].first, places[1].first) << "the first two side by side";
    EXPECT_GT(places[2].second, places[0].second) << "the third on the next row";
    // The corners at top left, top right and bottom left must lie in the margin around the images.
    // The added 3 selects the alpha byte of the pixel.
    for (const auto& [x, y] : {std::pair{0u, 0u}, {sheet.width - 1, 0u}, {0u, sheet.height - 1}}) {
        EXPECT_EQ(sheet.pixels[(size_t{y} * sheet.width + x) * 4 + 3], 0) << "a clear gap at " << x << "," << y;
    }

    // 70 images of one colour each, too large to fit unscaled: the first 64 are shown, scaled down.
    std::vector<GifImage> many;
    // Each image is filled with its own index, so its colour on the sheet tells which image it is.
    // At full size 64 of them in eight columns would be 2400 pixels wide before any gaps, above
    // the 2048 checked below.
    for (uint32_t n = 0; n < 70; ++n) {
        many.push_back({300, 300, DistinctPalette(256), std::vector<uint8_t>(300 * 300, static_cast<uint8_t>(n))});
    }
    WriteGif(dir_ / "many.gif", many);
    // The opposite extreme, one very wide and flat image. Scaling 3000 pixels down to the cap
    // shrinks its 10 rows as well, and at least one row has to remain.
    WriteGif(dir_ / "wide.gif", {{3000, 10, DistinctPalette(2), PatternPixels(3000, 10, 2)}});
    ASSERT_EQ(Run("render --sheet -o sheets " + Quoted(dir_ / "many.gif") + " " + Quoted(dir_ / "wide.gif")).status, 0);
    Png manySheet, wideSheet;
    ASSERT_TRUE(ReadPng(out_ / "sheets" / "many-sheet.png", manySheet));
    ASSERT_TRUE(ReadPng(out_ / "sheets" / "wide-sheet.png", wideSheet));
    EXPECT_LE(manySheet.width, 2048u);
    EXPECT_LE(manySheet.height, 2048u);
    EXPECT_LE(wideSheet.width, 2048u);
    EXPECT_GE(wideSheet.height, 1u);
    std::set<Rgb> colours;
    for (size_t i = 0; i < manySheet.pixels.size(); i += 4) {
        // Only fully opaque pixels are collected, which leaves out the clear gaps. An opaque
        // mixture of two neighbouring images would be a colour outside the palette and would fail
        // the comparison below.
        if (manySheet.pixels[i + 3] == 255) {
            colours.insert({manySheet.pixels[i], manySheet.pixels[i + 1], manySheet.pixels[i + 2]});
        }
    }
    const std::vector<Rgb> palette = DistinctPalette(256);
    // Comparing sets checks both directions: each of the first 64 images shows up somewhere, and
    // nothing of images 64 to 69 does.
    EXPECT_EQ(colours, std::set<Rgb>(palette.begin(), palette.begin() + 64));
}

TEST_F(CliTest, AFullDiskIsOneLinePerFileAndAFullStdoutOneLineInAll) {
    std::vector<GifImage> images(5, GifImage{4, 4, DistinctPalette(2), PatternPixels(4, 4, 2)});
    WriteGif(dir_ / "five.gif", images);
    WriteGif(dir_ / "other.gif", {images[0]});
    // Writing through a link to /dev/full is a disk that is full.
    for (const char* name : {"five-1.png.part", "other-0.png.part"}) {
        fs::create_symlink("/dev/full", out_ / name);
    }
    const ToolRun render = Run("render " + Quoted(dir_ / "five.gif") + " " + Quoted(dir_ / "other.gif"));
    EXPECT_EQ(render.status, 1);
    EXPECT_EQ(Diagnostics(render.err),
              (std::vector<std::string>{"giffilter: " + (dir_ / "five.gif").string() +
                                            ": image 1: cannot write ./five-1.png: " + std::strerror(ENOSPC) +
                                            "; the 3 images after it are not written",
                                        "giffilter: " + (dir_ / "other.gif").string() +
                                            ": image 0: cannot write ./other-0.png: " + std::strerror(ENOSPC)}));
    EXPECT_EQ(Written(), std::vector<std::string>{"five-0.png"});

    const ToolRun info = Run("info " + Quoted(dir_ / "five.gif") + " " + Quoted(dir_ / "other.gif") + " >/dev/full");
    EXPECT_EQ(info.status, 1);
    // The whole of standard error is compared, so two input files must not produce the message
    // twice.
    EXPECT_EQ(info.err, "giffilter: cannot write to standard output: " + std::string(std::strerror(ENOSPC)) + "\n");
}

TEST_F(CliTest, AnInterruptedRenderLeavesNoPartFiles) {
    // Large enough that the PNG is still being written when the signal comes.
    WriteGif(dir_ / "big.gif", {{3000, 3000, DistinctPalette(256), PatternPixels(3000, 3000, 256)}});
    // Both signals are tried on the same output folder, which may hold finished PNGs from the
    // first round. Only leftover ".part" files count as a failure.
    for (const char* signal : {"INT", "TERM"}) {
        SCOPED_TRACE(signal);
        const ToolRun result =
            Shell("cd '" + out_.string() + "' && { '" + kTool + "' render --rgba " + Quoted(dir_ / "big.gif") +
                      " & pid=$!; sleep 0.4; kill -" + signal + " $pid; wait $pid; }",
                  dir_ / "e.txt");
        for (const auto& entry : fs::directory_iterator(out_)) {
            EXPECT_NE(entry.path().extension(), ".part") << entry.path();
        }
    }
}

// Each .conf names a GIF and the raw pixels expected for its frames. A case whose frame count
// equals the image count is rendered with --coalesce and compared pixel by pixel; the others are
// only listed in the table printed at the end.
TEST_F(CliTest, PygifAnimationsCoalesceToTheirExpectedFrames) {
    const fs::path suite = fs::path(GIFFILTER_CORPUS_DIR) / "pygif-test-suite";
    if (!fs::is_directory(suite)) {
        std::fprintf(stderr, "*** SKIPPED: no pygif-test-suite in the corpus at %s\n", GIFFILTER_CORPUS_DIR);
        GTEST_SKIP() << "no corpus at " << suite;
    }
    // Each .conf: [config] input, frames = frame0,...; [frameN] pixels = X.rgba (RGBA, canvas size), delay.
    const auto readConf = [](const fs::path& path) {
        std::map<std::string, std::map<std::string, std::string>> sections;
        std::string section;
        for (std::string line : Lines(ReadText(path))) {
            if (line.empty() || line[0] == '#') {
                continue;
            }
            if (line[0] == '[') {
                // For "[config]" the closing bracket is at position 7, so 6 characters are taken
                // from position 1: "config".
                section = line.substr(1, line.find(']') - 1);
                continue;
            }
            // The line is split at the first " = ", so a value may contain the same text again.
            const size_t eq = line.find(" = ");
            if (eq != std::string::npos) {
                sections[section][line.substr(0, eq)] = line.substr(eq + 3);
            }
        }
        return sections;
    };
    std::vector<fs::path> confs;
    for (const auto& entry : fs::directory_iterator(suite)) {
        const std::string name = entry.path().filename().string();
        // `rfind(text, 0) == 0` tests for a prefix, as it can only match at position 0.
        if (entry.path().extension() == ".conf" && (name.rfind("animation", 0) == 0 || name.rfind("dispose", 0) == 0)) {
            confs.push_back(entry.path());
        }
    }
    std::sort(confs.begin(), confs.end());
    std::string table = "pygif test                                 images frames result\n";
    size_t compared = 0;
    for (const fs::path& conf : confs) {
        SCOPED_TRACE(conf.filename().string());
        auto sections = readConf(conf);
        const fs::path gif = suite / sections["config"]["input"];
        std::vector<std::string> frames;
        std::istringstream list(sections["config"]["frames"]);
        for (std::string frame; std::getline(list, frame, ',');) {
            frames.push_back(frame);
        }
        const std::vector<json> info = JsonLines(Run("info --json " + Quoted(gif)).out);
        ASSERT_EQ(info.size(), 1u);
        const size_t images = info[0]["images"].size();
        char row[160];
        const auto line = [&](const char* result) {
            std::snprintf(row, sizeof row, "%-42s %6zu %6zu %s\n", conf.stem().c_str(), images, frames.size(), result);
            table += row;
        };
        // The tool composes one frame for each image. Where the suite joins several images into
        // one frame the two lists do not line up, so such a case is reported as skipped rather
        // than compared.
        if (images != frames.size()) {
            line("skipped: a frame spans several images");
            continue;
        }
        // Each case gets a folder of its own, named after its .conf, so two cases that use the
        // same GIF cannot overwrite each other's frames.
        const std::string out = (out_ / conf.stem()).string();
        const ToolRun render = Run("render --coalesce -o '" + out + "' " + Quoted(gif));
        EXPECT_EQ(render.status, 0) << render.err;
        const auto width = static_cast<uint32_t>(std::stoul(sections["config"]["width"]));
        const auto height = static_cast<uint32_t>(std::stoul(sections["config"]["height"]));
        EXPECT_EQ(info[0]["canvas"], (json{{"width", width}, {"height", height}}));
        bool same = true;
        for (size_t k = 0; k < frames.size(); ++k) {
            SCOPED_TRACE(frames[k]);
            const auto& frame = sections[frames[k]];
            // The delay is optional in a frame's section and is compared only where it is given,
            // against the image of the same number.
            if (frame.count("delay") != 0) {
                EXPECT_EQ(info[0]["images"][k]["delay"], std::stoi(frame.at("delay")));
            }
            const std::string expected = ReadText(suite / frame.at("pixels"));
            Png png;
            ASSERT_TRUE(
                ReadPngAsRgba(fs::path(out) / (gif.stem().string() + "-frame-" + std::to_string(k) + ".png"), png));
            ASSERT_EQ(png.width, width);
            ASSERT_EQ(png.height, height);
            // The expected file is bare RGBA without a header, so its length must be exactly width
            // * height * 4. Checking this first keeps the pixel loop inside both buffers.
            ASSERT_EQ(expected.size(), png.pixels.size());
            for (size_t p = 0; p < expected.size(); p += 4) {
                const auto* want = reinterpret_cast<const uint8_t*>(expected.data() + p);
                const uint8_t* got = png.pixels.data() + p;
                // A clear pixel's colour is no one's business.
                const bool equal = want[3] == 0 ? got[3] == 0 : std::equal(want, want + 4, got);
                EXPECT_TRUE(equal) << "pixel " << p / 4 << " of frame " << k;
                // The EXPECT reports each pixel on its own; this flag carries the outcome of the
                // whole case to its row in the table.
                same = same && equal;
            }
        }
        ++compared;
        line(same ? "same" : "DIFFERENT");
    }
    std::printf("%s", table.c_str());
    // A minimum is required because cases can be skipped above: if too many were, the test would
    // otherwise pass without having compared much.
    EXPECT_GE(compared, 6u) << table;
}

// One image of an animation and its Graphic Control extension's transparent index (-1: none).
struct Layer {
    gifw::Image image;
    int transparent = -1;
};

// 256 colours, no two alike: the red channel alone tells them apart.
gifw::Palette DistinctColours() {
    gifw::Palette colours(256);
    for (int i = 0; i < 256; ++i) {
        // The values wrap at 256, so blue alone may follow any order: entry 1 is {1, 254, 37} and
        // entry 7 is {7, 248, 3}, since 259 - 256 = 3. Red runs from 0 to 255 once, which keeps
        // the entries apart.
        colours[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i * 37)};
    }
    return colours;
}

// Indices count up along the rows and start again at 0 after 255. A 16x16 ramp therefore uses each
// index once, and a 17x16 one has 272 pixels, so indices 0 to 15 appear twice.
gifw::Image IndexRamp(uint16_t width, uint16_t height) {
    gifw::Image image = Solid(0, 0, width, height, 0);
    for (size_t p = 0; p < image.pixels.size(); ++p) {
        image.pixels[p] = static_cast<uint16_t>(p % 256);
    }
    return image;
}

// Each case is rendered twice, with --rgba and without. Both results must equal a canvas composed
// here from the same layers, while the colour type and depth show when a palette was chosen.
TEST_F(CliTest, CoalescedFramesOfAtMost256ColoursAreWrittenAsPalettePngsOfTheSamePixels) {
    const gifw::Palette colours = DistinctColours();
    // A ramp above flat rows: pixels in runs longer than the writer's stretches of 8.
    gifw::Image rampOverFlat = Solid(0, 0, 24, 3, 200);
    // Replaces the first of the three rows with indices 0 to 23, leaving the flat 200 below: 25
    // colours in all. The temporary ramp lives until the end of this statement, which is long
    // enough for the copy.
    std::copy_n(IndexRamp(24, 1).pixels.begin(), 24, rampOverFlat.pixels.begin());
    // One pixel with a table of its own. The only global entry with red 1 is {1, 254, 37}, so {1,
    // 2, 3} is a new colour for the canvas.
    gifw::Image newColour = Solid(0, 0, 1, 1, 0);
    newColour.localTable = {{1, 2, 3}}; // among none of the 256
    struct Expected {
        int colourType, bitDepth;
        size_t alphaEntries; // tRNS length: the entries not opaque come first
    };
    // The cases sit on the edges where the format changes. Clear counts as one colour: 255 opaque
    // colours and clear still fit a palette, 256 and clear do not. In "clear-and-256" the clear
    // pixels are the canvas's 17th row, which the image does not reach. In "opaque-257" the new
    // colour covers the pixel at 0,0, yet index 0 occurs again in the ramp's last row, so all 256
    // remain beside it.
    const struct {
        const char* name;
        uint16_t width, height;
        std::vector<Layer> layers;
        std::vector<Expected> frames;
    } cases[] = {
        {"two-opaque",
         4,
         4,
         {{Solid(0, 0, 4, 4, 1)}, {Solid(1, 1, 2, 2, 0)}},
         {{PNG_COLOR_TYPE_PALETTE, 1, 0}, {PNG_COLOR_TYPE_PALETTE, 1, 0}}},
        {"clear-and-three", 4, 4, {{IndexRamp(4, 1), 3}}, {{PNG_COLOR_TYPE_PALETTE, 2, 1}}},
        {"sixteen", 16, 1, {{IndexRamp(16, 1)}}, {{PNG_COLOR_TYPE_PALETTE, 4, 0}}},
        {"ramp-over-flat", 24, 3, {{rampOverFlat}}, {{PNG_COLOR_TYPE_PALETTE, 8, 0}}},
        {"opaque-256", 16, 16, {{IndexRamp(16, 16)}}, {{PNG_COLOR_TYPE_PALETTE, 8, 0}}},
        {"clear-and-255", 16, 16, {{IndexRamp(16, 16), 7}}, {{PNG_COLOR_TYPE_PALETTE, 8, 1}}},
        {"clear-and-256", 16, 17, {{IndexRamp(16, 16)}}, {{PNG_COLOR_TYPE_RGBA, 8, 0}}},
        {"opaque-257",
         17,
         16,
         {{IndexRamp(17, 16)}, {newColour}},
         {{PNG_COLOR_TYPE_PALETTE, 8, 0}, {PNG_COLOR_TYPE_RGBA, 8, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        gifw::GifWriter w;
        w.Screen(c.width, c.height, colours);
        for (const Layer& layer : c.layers) {
            // Disposal 1 leaves each image in place, so the next is drawn over it. `std::max`
            // turns the -1 of an opaque layer into 0 before the cast, which would otherwise make
            // it 255; the flag beside it says whether the index counts.
            w.Gce(layer.transparent >= 0, static_cast<uint8_t>(std::max(layer.transparent, 0)), 4, 10, 1)
                .WriteImage(layer.image);
        }
        WriteGifw(dir_ / (std::string(c.name) + ".gif"), w.Trailer().GetBytes());
        for (const bool rgba : {false, true}) {
            SCOPED_TRACE(rgba ? "--rgba" : "palette where it holds");
            const std::string out = rgba ? "rgba" : "palette";
            const ToolRun render = Run("render --coalesce " + std::string(rgba ? "--rgba " : "") + "-o " + out + " " +
                                       Quoted(dir_ / (std::string(c.name) + ".gif")));
            ASSERT_EQ(render.status, 0) << render.err;
            // The frames as browsers compose them: a clear canvas, each image's opaque pixels over it.
            std::vector<uint8_t> canvas(size_t{c.width} * c.height * 4, 0);
            for (size_t k = 0; k < c.layers.size(); ++k) {
                SCOPED_TRACE(k);
                const gifw::Image& image = c.layers[k].image;
                const gifw::Palette& table = image.localTable.empty() ? colours : image.localTable;
                for (uint32_t y = 0; y < image.height; ++y) {
                    for (uint32_t x = 0; x < image.width; ++x) {
                        const uint16_t index = image.pixels[y * image.width + x];
                        // The index is widened to int for this comparison, so a `transparent` of
                        // -1 equals none of them and an opaque layer draws all its pixels.
                        if (index != c.layers[k].transparent) {
                            const gifw::Rgb colour = table[index];
                            // Moves from the image's coordinates to the canvas's. The second layer
                            // of "two-opaque" starts at 1,1 on a canvas 4 wide, so its first pixel
                            // is at (1 * 4 + 1) * 4 = byte 20.
                            const size_t at = (size_t{image.top + y} * c.width + image.left + x) * 4;
                            canvas[at] = colour.r;
                            canvas[at + 1] = colour.g;
                            canvas[at + 2] = colour.b;
                            canvas[at + 3] = 255;
                        }
                    }
                }
                Png png;
                ASSERT_TRUE(
                    ReadPngAsRgba(out_ / out / (std::string(c.name) + "-frame-" + std::to_string(k) + ".png"), png));
                // With --rgba the colour count has no say: each frame is expected as 8-bit RGBA
                // without a tRNS chunk.
                const Expected want = rgba ? Expected{PNG_COLOR_TYPE_RGBA, 8, 0} : c.frames[k];
                EXPECT_EQ(png.colourType, want.colourType);
                EXPECT_EQ(png.bitDepth, want.bitDepth);
                EXPECT_EQ(png.alpha.size(), want.alphaEntries);
                EXPECT_EQ(png.pixels, canvas) << "the same RGBA, clear pixels included, when read back";
            }
        }
    }
}

TEST_F(CliTest, PngLevelChangesTheBytesAndNeverThePixels) {
    WriteGif(dir_ / "pattern.gif", {{64, 48, DistinctPalette(16), PatternPixels(64, 48, 16), 3}});
    const auto render = [&](const std::string& args, const std::string& folder) {
        const ToolRun result = Run("render " + args + " -o " + folder + " " + Quoted(dir_ / "pattern.gif"));
        EXPECT_EQ(result.status, 0) << args << ": " << result.err;
    };
    // Two runs for each level, because the images with their sheet and the coalesced frames come
    // from different modes. The folder name ends in the level, which is how the comparison below
    // finds the files.
    for (const std::string level : {"0", "9"}) {
        render("--rgba --sheet --png-level " + level, "images-" + level);
        render("--coalesce --png-level " + level, "frames-" + level);
    }
    render("--rgba --sheet", "images-default");
    render("--coalesce", "frames-default");
    for (const std::string name : {"images/pattern-0.png", "images/pattern-0.rgba.png", "images/pattern-sheet.png",
                                   "frames/pattern-frame-0.png"}) {
        SCOPED_TRACE(name);
        const size_t slash = name.find('/');
        const auto path = [&](const std::string& level) {
            // Puts the level after the folder's name: "images/pattern-0.png" with level "9"
            // becomes images-9/pattern-0.png under the output folder.
            return out_ / (name.substr(0, slash) + "-" + level) / name.substr(slash + 1);
        };
        Png stored, smallest, standard;
        ASSERT_TRUE(ReadPngAsRgba(path("0"), stored));
        ASSERT_TRUE(ReadPngAsRgba(path("9"), smallest));
        ASSERT_TRUE(ReadPngAsRgba(path("default"), standard));
        // Both other versions are compared with the level 9 pixels, which makes all three equal.
        EXPECT_EQ(stored.pixels, smallest.pixels);
        EXPECT_EQ(standard.pixels, smallest.pixels);
        // Level 0 stores the rows: more bytes than any compression.
        EXPECT_GT(fs::file_size(path("0")), fs::file_size(path("9")));
        EXPECT_GE(fs::file_size(path("0")), fs::file_size(path("default")));
    }
}

TEST_F(CliTest, RenderKeepsEachFoldersNameWhenSeveralAreGiven) {
    for (const char* folder : {"a", "b", "b/s"}) {
        fs::create_directories(dir_ / "in" / folder);
    }
    for (const char* file : {"a/x.gif", "b/x.gif", "b/s/y.gif", "z.gif"}) {
        WriteGif(dir_ / "in" / file, {kSmall});
    }
    const struct {
        std::string args;
        std::vector<std::string> written; // under the output folder
    } cases[] = {
        {"b", {"s/y-0.png", "x-0.png"}},
        {"a/ b", {"a/x-0.png", "b/s/y-0.png", "b/x-0.png"}},
        {"a b/s/.. z.gif", {"a/x-0.png", "b/s/y-0.png", "b/x-0.png", "z-0.png"}},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        // A fresh folder for each case, so the listing holds only what this run wrote.
        const fs::path output = out_ / std::to_string(n++);
        const ToolRun result =
            Shell("cd " + Quoted(dir_ / "in") + " && '" + kTool + "' render -o " + Quoted(output) + " " + c.args,
                  dir_ / "e.txt");
        EXPECT_EQ(result.status, 0) << result.err;
        std::vector<std::string> got;
        for (const auto& entry : fs::recursive_directory_iterator(output)) {
            if (entry.is_regular_file()) {
                got.push_back(entry.path().lexically_relative(output).string());
            }
        }
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, c.written);
    }
}

TEST_F(CliTest, InputsOfOneNameAreAllWrittenUnderNamesThatCannotMeet) {
    // Each file a 2x2 image of its own index (1, 2, ...), so that each PNG names its source.
    const std::vector<std::string> files = {"a/x.gif", "b/x.gif", "a/x.GIF", "a/x", "x~2.gif", "c/y.gif"};
    for (size_t i = 0; i < files.size(); ++i) {
        fs::create_directories((dir_ / "in" / files[i]).parent_path());
        // File number i is filled with index i + 1, from 1 to 6, which fits the 16 colours. The
        // PNGs are traced back to their files by this colour, since names are the very thing under
        // test.
        WriteGif(dir_ / "in" / files[i], {{2, 2, DistinctPalette(16), std::vector<uint8_t>(4, uint8_t(i + 1))}});
    }
    const struct {
        std::string args;
        std::map<std::string, int> written; // under the output folder: the PNG, and which file (1, 2, ...) it is
        std::vector<std::string> renamed;   // the report's lines for them
    } cases[] = {
        {"a/x.gif b/x.gif",
         {{"x-0.png", 1}, {"x~2-0.png", 2}},
         {"b/x.gif: written under the name x~2 (an earlier file has x)"}},
        {"b/x.gif a/x.gif",
         {{"x-0.png", 2}, {"x~2-0.png", 1}},
         {"a/x.gif: written under the name x~2 (an earlier file has x)"}},
        // x~2 is a file's own name: the second x takes the next one, and x~2.gif keeps its own.
        {"a/x.gif b/x.gif x~2.gif a/x.GIF a/x",
         {{"x-0.png", 1}, {"x~3-0.png", 2}, {"x~2-0.png", 5}, {"x~4-0.png", 3}, {"x~5-0.png", 4}},
         {"b/x.gif: written under the name x~3 (an earlier file has x)",
          "a/x.GIF: written under the name x~4 (an earlier file has x)",
          "a/x: written under the name x~5 (an earlier file has x)"}},
        // A folder's files keep their place; a file beside it of the same name is renamed.
        {"c b/x.gif c/y.gif",
         {{"y-0.png", 6}, {"x-0.png", 2}, {"y~2-0.png", 6}},
         {"c/y.gif: written under the name y~2 (an earlier file has y)"}},
        {"--coalesce a/x.gif b/x.gif",
         {{"x-frame-0.png", 1}, {"x~2-frame-0.png", 2}},
         {"b/x.gif: written under the name x~2 (an earlier file has x)"}},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const fs::path output = out_ / std::to_string(n++);
        // Four jobs may finish in any order, while the names expected are fixed by the order of
        // the inputs.
        const ToolRun result =
            Shell("cd " + Quoted(dir_ / "in") + " && '" + kTool + "' render -j 4 -o " + Quoted(output) + " " + c.args,
                  dir_ / "e.txt");
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(Diagnostics(result.err), std::vector<std::string>{});
        std::map<std::string, int> got;
        for (const auto& entry : fs::recursive_directory_iterator(output)) {
            Png png;
            ASSERT_TRUE(ReadPngAsRgba(entry.path(), png)) << entry.path();
            // The first red byte is the pixel's palette entry's: DistinctPalette's 255 - i * 17.
            got[entry.path().lexically_relative(output).string()] = (255 - png.pixels.at(0)) / 17;
        }
        EXPECT_EQ(got, c.written);
        std::vector<std::string> renamed;
        for (const std::string& line : Lines(result.out)) {
            if (line.find(": written under the name ") != std::string::npos) {
                renamed.push_back(line);
            }
        }
        EXPECT_EQ(renamed, c.renamed);
    }

    // A file that is not a GIF writes nothing: it takes no name, and no line gives it one.
    fs::create_directories(dir_ / "in" / "d");
    WriteBytes(dir_ / "in" / "d" / "x.gif", "not a picture");
    // The unreadable file comes first on purpose: if it had taken the name x, a/x.gif would be
    // renamed and b/x.gif would become x~3.
    const ToolRun bad = Shell("cd " + Quoted(dir_ / "in") + " && '" + kTool + "' render -o " + Quoted(out_ / "bad") +
                                  " d/x.gif a/x.gif b/x.gif",
                              dir_ / "e.txt");
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(Diagnostics(bad.err), std::vector<std::string>{"giffilter: d/x.gif: not a GIF file"});
    EXPECT_EQ(bad.out.find("d/x.gif: written under"), std::string::npos) << bad.out;
    EXPECT_NE(bad.out.find("b/x.gif: written under the name x~2 (an earlier file has x)"), std::string::npos)
        << bad.out;
    EXPECT_TRUE(fs::exists(out_ / "bad" / "x-0.png"));
    EXPECT_TRUE(fs::exists(out_ / "bad" / "x~2-0.png"));
}

// Each output path fails for a different reason in the file system, and the message must carry the
// system's own text for it. The full text of standard error is compared, so nothing else may be
// printed.
TEST_F(CliTest, AnOutputFolderThatCannotBeMadeSaysTheSystemsReason) {
    WriteGif(dir_ / "a.gif", {kSmall});
    WriteBytes(dir_ / "file", "x");
    fs::create_directory(dir_ / "closed");
    fs::permissions(dir_ / "closed",
                    fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read | fs::perms::group_exec |
                        fs::perms::others_read | fs::perms::others_exec);
    // Root may write anywhere: the tool runs as nobody then, from a copy it may reach.
    const bool root = geteuid() == 0;
    // The shell is asked for setpriv only when the test runs as root. Any other user is already
    // bound by the mode bits and needs no change of user.
    const bool canDrop = !root || std::system("command -v setpriv >/dev/null") == 0;
    std::string tool = "'" + kTool + "'";
    if (root && canDrop) {
        const fs::path copy = dir_ / "tool";
        fs::create_directory(copy);
        // The program is copied with the two libraries it loads, and LD_LIBRARY_PATH points at the
        // copy, as the build folder may be closed to the other user.
        for (const char* name : {"giffilter", GIFFILTER_HOST_SONAME, "libgiffilter.so"}) {
            fs::copy_file(fs::path(GIFFILTER_BUILD_DIR) / name, copy / name);
        }
        // Opens the test's folder and the input to the other user. The folder "closed" keeps its
        // bits, since it has to stay without write permission.
        fs::permissions(dir_, fs::perms::all);
        fs::permissions(copy, fs::perms::all);
        fs::permissions(dir_ / "a.gif", fs::perms::all);
        tool = "LD_LIBRARY_PATH='" + copy.string() + "' setpriv --reuid=nobody --regid=nogroup --clear-groups '" +
            (copy / "giffilter").string() + "'";
    }
    const struct {
        fs::path output;
        int cause;
        bool asUser; // needs a user that mode bits stop
    } cases[] = {
        {dir_ / "file", ENOTDIR, false},
        {dir_ / "file" / "sub", ENOTDIR, false},
        {dir_ / "closed" / "x" / "y", EACCES, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        if (c.asUser && !canDrop) {
            continue; // root without setpriv: no way to be refused by mode bits
        }
        const ToolRun result =
            Shell(tool + " render -o " + Quoted(c.output) + " " + Quoted(dir_ / "a.gif"), dir_ / "e.txt");
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err,
                  "giffilter: " + c.output.string() + ": cannot use as output directory: " + std::strerror(c.cause) +
                      "\n");
    }
}

TEST_F(CliTest, CoalescingJobsRunSideBySideOnlyWhileTheirCanvasesFitTogether) {
    // Two canvases of 538 MB of RGBA each, a pixel drawn on each: together they are above the
    // 1 GiB the coalescing jobs may hold, so -j2 renders them one after the other.
    fs::create_directory(dir_ / "wide");
    for (const char* name : {"a.gif", "b.gif"}) {
        gifw::GifWriter w;
        // 11600 * 11600 * 4 is 538,240,000 bytes. One canvas fits the limit of 1,073,741,824, and
        // two, 1,076,480,000, go just past it. The side stays below the 16384 at which a canvas is
        // refused outright.
        w.Screen(11600, 11600, {{0, 0, 0}, {255, 255, 255}});
        w.WriteImage(Solid(0, 0, 1, 1, 1)).Trailer();
        WriteGifw(dir_ / "wide" / name, w.GetBytes());
    }
    const ToolRun result = Run("render --coalesce -j2 -o frames " + Quoted(dir_ / "wide"));
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(fs::exists(out_ / "frames" / "a-frame-0.png"));
    EXPECT_TRUE(fs::exists(out_ / "frames" / "b-frame-0.png"));
    rusage children{};
    // The figure is the largest resident size among the child processes waited for so far, not
    // their sum. It covers earlier children of this test process as well as this run.
    ASSERT_EQ(getrusage(RUSAGE_CHILDREN, &children), 0);
    // The bound lies between one canvas and two: 900 * 1024 kilobytes are about 944 million bytes,
    // more than one canvas of 538 million and less than both together.
    EXPECT_LT(children.ru_maxrss, 900 * 1024) << "peak resident kilobytes of the run";
}

// A full run over the file supplies the reference lines and sums. Each --frames list must then
// give exactly the selected part of them, in the text, the JSON record, the PNGs and the frame
// sums.
TEST_F(CliTest, FramesChoosesTheImagesShownWrittenAndSummed) {
    // Four images of one size, each its own pattern, so that a frame is its image's and no other's.
    std::vector<GifImage> images;
    for (uint32_t k = 0; k < 4; ++k) {
        images.push_back({3, 2, DistinctPalette(4), PatternPixels(3, 2, 4, k % 4)});
    }
    const fs::path gif = dir_ / "four.gif";
    WriteGif(gif, images);
    const std::string name = gif.string();
    // What each image's lines say, and each sum, from a run over all of them.
    const std::vector<std::string> all = Lines(Run("info --checksum " + Quoted(gif)).out);
    ASSERT_EQ(all.size(), 2u + 2 * 4) << "the screen, two lines an image, the summary";
    const auto linesOf = [&](std::vector<int> shown) {
        std::vector<std::string> want = {all.front()};
        for (const int k : shown) {
            want.push_back(all[1 + 2 * k]);
            want.push_back(all[2 + 2 * k]);
        }
        want.push_back(all.back());
        return want;
    };
    const std::vector<std::string> frameSums = [&] {
        std::vector<std::string> sums;
        for (const std::string& line : Lines(Run("render --coalesce --checksum " + Quoted(gif)).out)) {
            if (line.find("frame ") != std::string::npos) sums.push_back(line);
        }
        return sums;
    }();
    ASSERT_EQ(frameSums.size(), 4u);

    const struct {
        const char* list;
        std::vector<int> shown;
        std::string warning; // after "giffilter: FILE: warning: --frames: "
    } cases[] = {
        {"0", {0}, ""},
        {"1-2", {1, 2}, ""},
        {"1,3", {1, 3}, ""},
        {"3,0", {0, 3}, ""}, // in file order, whatever the list's
        {"2-", {2, 3}, ""},
        {"0-0,0", {0}, ""},
        {"2,7", {2}, "the file has 4 images (0 to 3), not 7"},
        {"3-9,12-", {3}, "the file has 4 images (0 to 3), not 4-9,12-"},
        {"4-", {}, "the file has 4 images (0 to 3), not 4-"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.list);
        const std::string frames = std::string(" --frames ") + c.list + " ";
        const std::string err =
            c.warning.empty() ? "" : "giffilter: " + name + ": warning: --frames: " + c.warning + "\n";
        const ToolRun info = Run("info --checksum" + frames + Quoted(gif));
        EXPECT_EQ(info.status, 0) << "a number past the file's images is a warning";
        EXPECT_EQ(Lines(info.out), linesOf(c.shown));
        EXPECT_EQ(info.err, err);

        const json record = JsonLines(Run("info --json" + frames + Quoted(gif)).out).at(0);
        // The count describes the file, so it stays 4 while the array beside it shrinks to the
        // chosen images.
        EXPECT_EQ(record["imageCount"], 4) << "the file's count";
        json indices = json::array();
        for (const json& image : record["images"]) indices.push_back(image["index"]);
        EXPECT_EQ(indices, json(c.shown));

        const ToolRun render = Run("render -o png" + frames + Quoted(gif));
        EXPECT_EQ(render.status, 0);
        const ToolRun coalesce = Run("render --coalesce --checksum -o frames" + frames + Quoted(gif));
        EXPECT_EQ(coalesce.status, 0);
        std::set<std::string> pngs, framePngs;
        std::vector<std::string> sums;
        for (const int k : c.shown) {
            pngs.insert("four-" + std::to_string(k) + ".png");
            framePngs.insert("four-frame-" + std::to_string(k) + ".png");
            // The sums are taken from the full run, so a frame must look the same whether or not
            // the frames before it were asked for.
            sums.push_back(frameSums[k]);
        }
        std::set<std::string> wrote, wroteFrames;
        // The iterator throws if the folder is missing, so the folders must exist even for "4-",
        // where no PNG is written.
        for (const auto& entry : fs::directory_iterator(out_ / "png")) wrote.insert(entry.path().filename());
        for (const auto& entry : fs::directory_iterator(out_ / "frames")) wroteFrames.insert(entry.path().filename());
        EXPECT_EQ(wrote, pngs);
        EXPECT_EQ(wroteFrames, framePngs);
        std::vector<std::string> gotSums;
        for (const std::string& line : Lines(coalesce.out)) {
            if (line.find("frame ") != std::string::npos) gotSums.push_back(line);
        }
        EXPECT_EQ(gotSums, sums) << "each the frame a run over all of them gives";
        // Removed so that the next case's listings hold only its own PNGs.
        fs::remove_all(out_ / "png");
        fs::remove_all(out_ / "frames");
    }

    // A sheet of the chosen images is the sheet of a file of those images alone.
    WriteGif(dir_ / "two.gif", {images[1], images[3]});
    ASSERT_EQ(Run("render --sheet -o sheets --frames 1,3 " + Quoted(gif)).status, 0);
    ASSERT_EQ(Run("render --sheet -o sheets " + Quoted(dir_ / "two.gif")).status, 0);
    Png chosen, alone;
    ASSERT_TRUE(ReadPng(out_ / "sheets" / "four-sheet.png", chosen));
    ASSERT_TRUE(ReadPng(out_ / "sheets" / "two-sheet.png", alone));
    EXPECT_EQ(chosen.width, alone.width);
    EXPECT_EQ(chosen.pixels, alone.pixels);

    // These lists cannot be read at all, so they end the run with status 2, unlike a number that
    // is merely past the file's images. 4294967296 is 2^32, one more than 32 bits hold, and "3-1"
    // runs backwards. The inner quotes are for the shell, which would otherwise drop the empty
    // list and the leading blank.
    for (const char* bad : {"''", "a", "1,,2", "-2", "3-1", "1.5", "' 1'", "1-2-3", "4294967296", "0x1", ","}) {
        SCOPED_TRACE(bad);
        for (const char* command : {"info", "render --checksum"}) {
            const ToolRun result = Run(std::string(command) + " --frames " + bad + " " + Quoted(gif));
            EXPECT_EQ(result.status, 2);
            EXPECT_EQ(Lines(result.err).at(0).rfind("giffilter: --frames: '", 0), 0u) << result.err;
            EXPECT_NE(result.err.find("' is not a list of image numbers (0, 2-5, 1,3 or 4-: from 4 to the last)"),
                      std::string::npos)
                << result.err;
        }
    }
}

TEST_F(CliTest, RenderJsonNamesEachPngWrittenWithItsImageDelayAndDisposal) {
    gifw::GifWriter w;
    w.Screen(4, 3, {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {0, 0, 0}});
    // The two images differ in delay and disposal, 25 with 2 and 7 with 3, so a record that pairs
    // a PNG with the wrong image is noticed.
    w.Gce(false, 0, 4, 25, 2).WriteImage(Solid(0, 0, 4, 3, 1));
    w.Gce(true, 3, 4, 7, 3).WriteImage(Solid(1, 1, 2, 2, 2)).Trailer();
    fs::create_directories(dir_ / "a");
    fs::create_directories(dir_ / "b");
    WriteGifw(dir_ / "a" / "x.gif", w.GetBytes());
    WriteGifw(dir_ / "b" / "x.gif", w.GetBytes());
    WriteBytes(dir_ / "text.gif", "plain text");
    const std::string gif = Quoted(dir_ / "a" / "x.gif");
    // `what` is the key that holds the number: "image" for a plain PNG and "frame" for a coalesced
    // one.
    const auto entry = [](const std::string& path, const char* what, int n, int delay, int disposal) {
        return json{{"path", path}, {what, n}, {"delay", delay}, {"disposal", disposal}};
    };
    json rgba0 = entry("o/x-0.rgba.png", "image", 0, 25, 2), rgba1 = entry("o/x-1.rgba.png", "image", 1, 7, 3);
    rgba0["rgba"] = true;
    rgba1["rgba"] = true;
    const struct {
        std::string args;
        json written;
    } cases[] = {
        {"-o o", {entry("o/x-0.png", "image", 0, 25, 2), entry("o/x-1.png", "image", 1, 7, 3)}},
        {"-o o --frames 1", {entry("o/x-1.png", "image", 1, 7, 3)}},
        {"-o o --rgba --sheet",
         {entry("o/x-0.png", "image", 0, 25, 2),
          rgba0,
          entry("o/x-1.png", "image", 1, 7, 3),
          rgba1,
          {{"path", "o/x-sheet.png"}, {"sheet", true}}}},
        {"-o o --coalesce", {entry("o/x-frame-0.png", "frame", 0, 25, 2), entry("o/x-frame-1.png", "frame", 1, 7, 3)}},
        {"--checksum", json::array()},
    };
    const json info = JsonLines(Run("info --json " + gif).out).at(0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const ToolRun result = Run("render --json " + c.args + " " + gif);
        EXPECT_EQ(result.status, 0) << result.err;
        const std::vector<json> records = JsonLines(result.out);
        ASSERT_EQ(records.size(), 1u) << "one record, and no other line: " << result.out;
        json record = records[0];
        EXPECT_EQ(record["written"], c.written);
        std::set<std::string> files;
        for (const auto& file : fs::recursive_directory_iterator(out_)) {
            if (file.is_regular_file()) files.insert(file.path().lexically_relative(out_).string());
        }
        std::set<std::string> named;
        for (const json& one : c.written) named.insert(one["path"].get<std::string>());
        // Equality works both ways: no PNG is named without being there, and none is there without
        // being named.
        EXPECT_EQ(files, named) << "what it names is what it wrote";
        // Besides, the record is info's, with the sums --checksum asks for.
        record.erase("written");
        if (c.args == "--checksum") {
            EXPECT_EQ(record, JsonLines(Run("info --json --checksum " + gif).out).at(0));
        } else if (c.args.find("--frames") == std::string::npos) {
            EXPECT_EQ(record, info);
        }
        // The folder "o" is used by several cases, so it has to go before the next listing.
        fs::remove_all(out_);
        fs::create_directory(out_);
    }

    // Each frame's sum with --coalesce --checksum, written or not; the sums are render's lines'.
    const std::vector<std::string> sumLines = Lines(Run("render --coalesce --checksum " + gif).out);
    for (const std::string output : {"", "-o o "}) {
        SCOPED_TRACE(output);
        const json record = JsonLines(Run("render --json --coalesce --checksum " + output + gif).out).at(0);
        ASSERT_EQ(record["frameSha256"].size(), 2u) << record;
        for (int k = 0; k < 2; ++k) {
            // Rebuilds the line of the plain text run from the JSON values and looks it up there,
            // which ties the two forms of output to the same sums.
            const std::string line =
                "  frame " + std::to_string(k) + " sha256: " + record["frameSha256"][k]["sha256"].get<std::string>();
            EXPECT_EQ(record["frameSha256"][k]["frame"], k);
            EXPECT_NE(std::find(sumLines.begin(), sumLines.end(), line), sumLines.end()) << line;
        }
    }

    // Two inputs of one name: the later's record says the name it was written under; a file not
    // read writes nothing.
    const ToolRun two =
        Run("render --json -o o " + gif + " " + Quoted(dir_ / "b" / "x.gif") + " " + Quoted(dir_ / "text.gif"));
    EXPECT_EQ(two.status, 1);
    const std::vector<json> records = JsonLines(two.out);
    ASSERT_EQ(records.size(), 3u) << two.out;
    EXPECT_FALSE(records[0].contains("name"));
    EXPECT_EQ(records[1]["name"], "x~2");
    EXPECT_EQ(records[1]["written"][0]["path"], "o/x~2-0.png");
    EXPECT_EQ(records[2]["ok"], false);
    EXPECT_EQ(records[2]["written"], json::array());

    const ToolRun dash = Run("render --json -o - " + gif);
    EXPECT_EQ(dash.status, 2);
    EXPECT_EQ(Lines(dash.err).at(0),
              "giffilter: render: -o - puts the PNG on standard output, where --json's records would go too");
}

// Where files are fewer than -j's jobs, a file's images are decoded ahead and its PNGs written
// side by side: every file, line and byte is the one-job run's, and a failed write is told alike.
TEST_F(CliTest, CoalescedFramesOnSeveralJobsAreTheOneJobFrames) {
    fs::create_directory(dir_ / "two");
    for (const auto& [name, count] : {std::pair{"a.gif", 30u}, std::pair{"b.gif", 7u}}) {
        gifw::GifWriter w;
        w.Screen(48, 32, gifw::Ramp(256));
        w.WriteImage(gifw::Picture(48, 32, gifw::Noise(48 * 32, 256, count)));
        // The sizes and positions follow different cycles, so overlaps vary from image to image.
        // Some parts reach over the edge: for k = 7 the width is 15 and the left side 35, which
        // ends at 50 on a canvas 48 wide. Transparency, interlacing and the disposals 0 to 3 also
        // take turns.
        for (uint32_t k = 1; k < count; ++k) {
            const auto width = static_cast<uint16_t>(8 + k % 11), height = static_cast<uint16_t>(5 + k % 7);
            gifw::Image part = gifw::Picture(width, height, gifw::Noise(size_t{width} * height, 256, k));
            part.left = static_cast<uint16_t>(k * 5 % 40);
            part.top = static_cast<uint16_t>(k * 3 % 27);
            part.interlaced = k % 5 == 0;
            w.Gce(k % 3 == 1, uint8_t(k), 4, 0, uint8_t(k % 4)).WriteImage(part);
        }
        WriteGifw(dir_ / "two" / name, w.Trailer().GetBytes());
    }
    // Reads a folder into a map from file name to content, so that two runs can be compared in
    // names and bytes at once.
    const auto tree = [&](const std::string& folder) {
        std::map<std::string, std::string> files;
        for (const auto& entry : fs::directory_iterator(out_ / folder)) {
            files[entry.path().filename().string()] = ReadText(entry.path());
        }
        return files;
    };
    const struct {
        const char* jobs;
        std::string inputs;
    } cases[] = {{"-j6", Quoted(dir_ / "two" / "a.gif")}, {"-j5", Quoted(dir_ / "two")}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.jobs);
        fs::remove_all(out_ / "one");
        fs::remove_all(out_ / "many");
        const ToolRun one = Run("render --coalesce --sheet --checksum -j1 -o one " + c.inputs);
        const ToolRun many =
            Run("render --coalesce --sheet --checksum " + std::string(c.jobs) + " -o many " + c.inputs);
        ASSERT_EQ(one.status, 0) << one.err;
        EXPECT_EQ(many.status, 0) << many.err;
        EXPECT_EQ(many.out, one.out);
        const auto written = tree("one");
        // a.gif alone gives 30 frames and a sheet, 31 files. The check keeps two empty folders
        // from passing as equal.
        EXPECT_GE(written.size(), 31u);
        // Compared with == inside EXPECT_TRUE, because EXPECT_EQ would print the bytes of all the
        // PNGs on a mismatch.
        EXPECT_TRUE(tree("many") == written);
    }
    // A frame's PNG that cannot be written fails the file with the same line as on one job.
    for (const char* folder : {"one", "many"}) {
        fs::remove_all(out_ / folder);
        // A folder with something in it stands where the PNG should go, and a file cannot replace
        // it. Frame 4 therefore fails in both runs, at the same point of the animation.
        fs::create_directories(out_ / folder / "a-frame-4.png" / "in the way");
    }
    const ToolRun one = Run("render --coalesce -j1 -o one " + Quoted(dir_ / "two" / "a.gif"));
    const ToolRun many = Run("render --coalesce -j6 -o many " + Quoted(dir_ / "two" / "a.gif"));
    EXPECT_EQ(one.status, 1);
    EXPECT_EQ(many.status, 1);
    EXPECT_NE(one.err.find("a-frame-4.png"), std::string::npos) << one.err;
    std::string manyErr = many.err;
    const size_t folder = manyErr.find("cannot write many/");
    ASSERT_NE(folder, std::string::npos) << many.err;
    // The message names the output folder, the one expected difference between the runs. The 18
    // characters of "cannot write many/" are swapped for the other folder's, and the texts must
    // then be equal.
    manyErr.replace(folder, 18, "cannot write one/");
    EXPECT_EQ(manyErr, one.err);
}

TEST_F(CliTest, ACanvasPastTheLimitFailsItsFileAndClippingShowsTheImagesUnion) {
    gifw::GifWriter tall;
    tall.Screen(4, 20000, {{0, 0, 0}, {255, 255, 255}});
    // Two pixels, white and then black, are the only image on a canvas 20000 high. That makes the
    // clipped frame 2x1 and gives the pixel check below something to tell apart.
    tall.WriteImage(gifw::Picture(2, 1, {1, 0})).Trailer();
    WriteGifw(dir_ / "tall.gif", tall.GetBytes());
    WriteGif(dir_ / "small.gif", {kSmall});
    const ToolRun limited = Run("render --coalesce " + Quoted(dir_ / "tall.gif") + " " + Quoted(dir_ / "small.gif"));
    EXPECT_EQ(limited.status, 1);
    EXPECT_EQ(Diagnostics(limited.err),
              std::vector<std::string>{"giffilter: " + (dir_ / "tall.gif").string() +
                                       ": the canvas, 4x20000, is past the limit of 16384 a "
                                       "side; no frame is rendered"});
    EXPECT_EQ(Written(), std::vector<std::string>{"small-frame-0.png"}) << "the other file is rendered";

    const struct {
        const char* options;
        uint32_t width, height;
    } cases[] = {{"--max-canvas 20000", 4, 20000}, {"--clip-canvas", 2, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        // The third character tells the options apart: 'm' for --max-canvas and 'c' for
        // --clip-canvas. The same test picks the folder again when the PNG is read.
        const ToolRun result = Run("render --coalesce -o " + std::string(c.options[2] == 'm' ? "raised" : "clipped") +
                                   " " + c.options + " " + Quoted(dir_ / "tall.gif"));
        EXPECT_EQ(result.status, 0) << result.err;
        Png png;
        ASSERT_TRUE(ReadPngAsRgba(out_ / (c.options[2] == 'm' ? "raised" : "clipped") / "tall-frame-0.png", png));
        EXPECT_EQ(png.width, c.width);
        EXPECT_EQ(png.height, c.height);
        // The first 8 bytes are the first two pixels. The image lies at the canvas's top left, so
        // they are the same in the full frame and in the clipped one.
        EXPECT_EQ(std::vector<uint8_t>(png.pixels.begin(), png.pixels.begin() + 8),
                  (std::vector<uint8_t>{255, 255, 255, 255, 0, 0, 0, 255}));
    }
    EXPECT_EQ(Run("render --coalesce --max-canvas 0 " + Quoted(dir_ / "tall.gif")).status, 2);
}

// What render --coalesce writes over the corpus is, PNG by PNG, what the frames API composes.
TEST_F(CliTest, CorpusFramesAreTheFramesApisOnEveryFile) {
    const fs::path corpus = GIFFILTER_CORPUS_DIR;
    if (!fs::is_directory(corpus)) {
        std::fprintf(stderr, "*** SKIPPED: no corpus at %s\n", GIFFILTER_CORPUS_DIR);
        GTEST_SKIP() << "no corpus at " << corpus;
    }
    const ToolRun render = Run("render --coalesce -j 8 -o frames " + Quoted(corpus));
    // Status 1 is accepted because single files of the corpus may fail; 2 would mean that the
    // command itself was refused.
    ASSERT_NE(render.status, 2) << render.err;
    std::map<std::string, std::vector<fs::path>> stems; // the tool's name for each file: ".gif" dropped
    for (const auto& entry : fs::recursive_directory_iterator(corpus)) {
        if (!entry.is_regular_file()) {
            continue;
        }
        std::string stem = entry.path().lexically_relative(corpus).string();
        // A file called just ".gif" keeps its name, as dropping the extension would leave nothing.
        if (entry.path().filename().string().size() > 4) {
            std::string tail = stem.substr(stem.size() - 4);
            // The extension is matched in any case. The parameter is an unsigned char because
            // `std::tolower` is undefined for negative values, which a plain char may hold.
            std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return std::tolower(c); });
            stem.resize(tail == ".gif" ? stem.size() - 4 : stem.size());
        }
        stems[stem].push_back(entry.path());
    }
    // The tool's own --max-pixels refuses images the API would clip: those files are left out.
    std::set<std::string> refused;
    for (const std::string& line : Lines(render.err)) {
        if (line.find(" is above --max-pixels ") != std::string::npos) {
            // "giffilter: " is 11 characters, so the path starts there and runs up to the next ":
            // ".
            refused.insert(line.substr(11, line.find(": ", 11) - 11));
        }
    }
    EXPECT_LT(refused.size(), 20u);
    size_t files = 0, frames = 0, limited = 0;
    for (const auto& [stem, paths] : stems) {
        if (paths.size() != 1 || refused.count(paths[0].string()) != 0) {
            continue; // of two files of one name the tool names the second otherwise
        }
        SCOPED_TRACE(paths[0].string());
        GfdDocument* doc = nullptr;
        GfdFrames* composed = nullptr;
        GfdError error{};
        // The frames are opened only if the document was. If either step fails `composed` is null,
        // so the loop below expects no PNG at all for this file.
        if (gfdOpenFile(paths[0].c_str(), nullptr, &doc, nullptr) == GFD_OK &&
            gfdFramesOpen(doc, nullptr, &composed, &error) != GFD_OK) {
            limited += error.status == GFD_ERROR_CANVAS_LIMIT;
        }
        uint32_t k = 0;
        // The loop goes one step past the last frame: there the API has none, and a PNG that
        // exists anyway is reported. It ends as soon as either side has no frame, with k as the
        // number compared.
        for (;; ++k) {
            const fs::path png = out_ / "frames" / (stem + "-frame-" + std::to_string(k) + ".png");
            GfdFrame* frame = nullptr;
            const bool made = composed != nullptr && k < gfdFramesCanvas(composed)->frameCount &&
                gfdFrame(composed, k, &frame, nullptr) == GFD_OK;
            const bool written = fs::exists(png);
            EXPECT_EQ(written, made) << "frame " << k;
            if (!made || !written) {
                gfdFrameFree(frame);
                break;
            }
            Png read;
            ASSERT_TRUE(ReadPngAsRgba(png, read));
            // The view is reached through the frame, so the comparison has to be finished before
            // the frame is freed.
            const GfdFrameView* view = gfdFrameView(frame);
            EXPECT_EQ(read.width, view->width);
            EXPECT_EQ(read.height, view->height);
            // With both ends given, `std::equal` also fails when the lengths differ.
            EXPECT_TRUE(std::equal(read.pixels.begin(), read.pixels.end(), view->rgba,
                                   view->rgba + size_t{view->width} * view->height * 4))
                << "frame " << k;
            gfdFrameFree(frame);
            ++frames;
        }
        // Adds 1 for a file with at least one frame compared and nothing for the rest.
        files += k != 0;
        // The frames were opened from the document, so they are released before it.
        gfdFramesFree(composed);
        gfdFree(doc);
    }
    std::printf("%zu files, %zu frames as the frames API composes them; %zu files past the canvas limit\n", files,
                frames, limited);
    // Files can be left out above, so a minimum is asked for; otherwise a run that compared almost
    // nothing would pass.
    EXPECT_GT(frames, 1000u);
}

// The tool's reports on what a file holds: its summary, extensions, palettes,
// checksums of the decoded pixels, and the comparison of two files.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <unistd.h>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "support/cli_fixture.h"
#include "support/fixture_pixels.h"
#include "support/gif_writer.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Index 0 is black, 1 red, 2 green and 3 blue. Tests below depend on both the values and their
// order: the palette test spells out all four entries, and the compare test uses index 1 as the
// red that shows through its transparent pixels.
const gifw::Palette kFour = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};

// The data sub-block of a looping extension: the byte 1, then the count with its low byte first. A
// count of 5 gives {1, 5, 0}; a count of 0 means forever. The three bytes are also why the
// extension listing expects "3 bytes" for it.
gifw::Bytes LoopBlock(uint16_t count) {
    return {1, static_cast<uint8_t>(count & 0xFF), static_cast<uint8_t>(count >> 8)};
}

// Parses the single line a --json run prints for one file. The check on the line count is an
// EXPECT because a function that returns a value cannot use ASSERT. With no output at all the
// caller gets a null json, and reading a key from that through a const object throws, which fails
// the test. The exit status is not looked at here, so a caller that cares must check it.
json OnlyJsonLine(const ToolRun& run) {
    const std::vector<std::string> got = Lines(run.out);
    EXPECT_EQ(got.size(), 1u) << run.out;
    return got.empty() ? json() : json::parse(got[0]);
}

TEST_F(CliTest, PlacementFollowsTheFiltersWalkPastADamagedXmpTrailer) {
    // A packet whose trailer begins 0x01 0xFF 0xFE and then is not the trailer: the
    // filter walks it as sub-blocks and finds six images; the tool's own scan of the
    // blocks must step the same way to place them.
    const fs::path gif =
        fs::path(__FILE__).parent_path().parent_path() / "fuzz/regressions/xmp-damaged-trailer-step-past-image.gif";
    // The path is built from this source file's own location, so the test finds the regression
    // file whatever directory it is run from.
    const ToolRun info = Run("info " + Quoted(gif));
    EXPECT_EQ(info.status, 0) << info.err;
    const std::vector<std::string> out = Lines(info.out);
    // One line stands before the images, so image k is at out[k + 1] and six images need seven
    // lines. It is an ASSERT because out[1] and out[6] are read next; further lines may follow the
    // images.
    ASSERT_GE(out.size(), 7u) << info.out;
    EXPECT_NE(out[1].find("image 0: 15x14 at 112,284 on 1x1"), std::string::npos) << out[1];
    EXPECT_NE(out[6].find("image 5: 15x14 at 147,284 on 1x1"), std::string::npos) << out[6];
}

// Each case builds a GIF from its delays and loop count, then checks the last line of the text
// report and the matching JSON fields. Delays are in hundredths of a second: 10 + 25 + 100 is 135,
// shown as 1.35 s in the text and as 1350 in durationMs.
TEST_F(CliTest, InfoEndsEachFileWithItsImagesDurationAndLoopCount) {
    struct Case {
        const char* name;
        std::vector<uint16_t> delays; // one image each; no Graphic Control extension when empty
        int loop;                     // -1: no looping extension
        const char* summary;
        uint64_t durationMs;
    };
    const Case cases[] = {
        {"still", {}, -1, "1 image, 0.00 s, no loop", 0},
        {"forever", {10, 25, 100}, 0, "3 images, 1.35 s, loop count 0 (forever)", 1350},
        {"five-times", {7, 7}, 5, "2 images, 0.14 s, loop count 5", 140},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gifw::GifWriter w;
        w.Screen(4, 2, kFour);
        // Loop count 0 is a real value, meaning forever, so absence needs the separate value -1.
        // Testing for > 0 here would drop the extension from the "forever" case.
        if (c.loop >= 0) {
            w.Application("NETSCAPE", "2.0", {LoopBlock(static_cast<uint16_t>(c.loop))});
        }
        for (uint16_t delay : c.delays) {
            w.Gce(false, 0, 4, delay).WriteImage(Solid(0, 0, 4, 2, 1));
        }
        // A case without delays still needs one image, written without a Graphic Control
        // extension; the loop above wrote none for it.
        if (c.delays.empty()) {
            w.WriteImage(Solid(0, 0, 4, 2, 1));
        }
        w.Trailer();
        const fs::path gif = dir_ / (std::string(c.name) + ".gif");
        WriteGifw(gif, w.GetBytes());

        const ToolRun text = Run("info " + Quoted(gif));
        EXPECT_EQ(text.status, 0) << text.err;
        const std::vector<std::string> got = Lines(text.out);
        // An ASSERT, since back() on an empty vector is undefined.
        ASSERT_FALSE(got.empty());
        EXPECT_EQ(got.back(), gif.string() + ": " + c.summary);

        const json file = OnlyJsonLine(Run("info --json " + Quoted(gif)));
        // The still case has an empty delay list but one image, hence the floor of 1.
        EXPECT_EQ(file["imageCount"], std::max<size_t>(c.delays.size(), 1));
        EXPECT_EQ(file["durationMs"], c.durationMs);
    }
}

// Writes one block of each kind the report tells apart, noting where each begins, then checks that
// the JSON and the text list them in file order at those offsets. It ends with the same file cut
// inside its comment.
TEST_F(CliTest, ExtensionsAreListedInFileOrderWithTheirPositions) {
    gifw::GifWriter w;
    w.Screen(4, 2, kFour);
    std::vector<size_t> at;
    // The size of what is written so far is the offset of the next block's first byte, so mark()
    // must run before the call that writes the block. The comma operator in the lines below
    // guarantees that order.
    const auto mark = [&] { at.push_back(w.GetBytes().size()); };
    // The fixed 12-byte header of a plain text extension: grid left and top 0, grid width 4 and
    // height 2 as little-endian pairs, 1 x 1 character cells, foreground index 1, background 0. It
    // is a sub-block of its own, and the report's text "Hi" leaves it out.
    const gifw::Bytes plainTextHeader = {0, 0, 0, 0, 4, 0, 2, 0, 1, 1, 1, 0};
    // Longer than the 255 bytes one sub-block can hold, so it is written below as 255 + 45. The
    // expected size of 300 shows that the report adds up the payload of the sub-blocks without
    // their length bytes.
    const gifw::Bytes profile(300, 0x5A);
    const std::string packet = "<x:xmpmeta xmlns:x='adobe:ns:meta/'/>";
    mark(), w.Application("NETSCAPE", "2.0", {LoopBlock(0)});
    mark(), w.Comment("two\nlines");
    mark(),
        w.Application(
            "ICCRGBG1", "012",
            {gifw::Bytes(profile.begin(), profile.begin() + 255), gifw::Bytes(profile.begin() + 255, profile.end())});
    mark(), w.Xmp(packet);
    mark(), w.Extension(0x01, {plainTextHeader, {'H', 'i'}});
    // A label the report has no name for: it is given by number, with its payload size of 5.
    mark(), w.Extension(0x99, {{1, 2, 3, 4, 5}});
    mark(), w.Gce(true, 3, 4, 12, 2);
    w.WriteImage(Solid(0, 0, 4, 2, 1));
    // Placed after the image to show that the listing runs to the end of the file, not just to the
    // first image. Its sub-blocks of 2 and 1 bytes are reported as 3.
    mark(), w.Application("ACME1234", "xyz", {{9, 9}, {9}});
    w.Trailer();
    const fs::path gif = dir_ / "every-kind.gif";
    WriteGifw(gif, w.GetBytes());

    // Each entry holds the JSON object and the text line for one block, in the order of the mark()
    // calls. Positions are left out because they are known only from `at`, and are added in the
    // loop. The comment's newline stays a real newline in the JSON value but is written as a
    // backslash and n in the text, so that one extension stays on one line.
    const struct {
        json object;
        std::string line;
    } expected[] = {
        {{{"type", "application"}, {"identifier", "NETSCAPE"}, {"authCode", "2.0"}, {"size", 3}},
         "application NETSCAPE2.0, 3 bytes"},
        {{{"type", "comment"}, {"text", "two\nlines"}}, "comment: two\\nlines"},
        {{{"type", "iccProfile"}, {"identifier", "ICCRGBG1"}, {"authCode", "012"}, {"size", 300}},
         "ICC profile, 300 bytes"},
        {{{"type", "xmp"}, {"identifier", "XMP Data"}, {"authCode", "XMP"}, {"size", packet.size()}},
         "XMP packet, " + std::to_string(packet.size()) + " bytes"},
        {{{"type", "plainText"}, {"text", "Hi"}}, "plain text: Hi"},
        {{{"type", "unknown"}, {"label", 0x99}, {"size", 5}}, "unknown label 0x99, 5 bytes"},
        {{{"type", "graphicControl"}, {"delay", 12}, {"disposal", 2}, {"transparentIndex", 3}},
         "graphic control, delay 12, disposal 2, transparent 3"},
        {{{"type", "application"}, {"identifier", "ACME1234"}, {"authCode", "xyz"}, {"size", 3}},
         "application ACME1234xyz, 3 bytes"},
    };
    // Ties the table to the blocks written: a block added above without a row here, or the
    // reverse, stops the test before the loop can index past either.
    ASSERT_EQ(std::size(expected), at.size());

    const json file = OnlyJsonLine(Run("info --json --extensions " + Quoted(gif)));
    ASSERT_EQ(file["extensions"].size(), at.size()) << file.dump();
    const ToolRun text = Run("info --extensions " + Quoted(gif));
    EXPECT_EQ(text.status, 0) << text.err;
    std::vector<std::string> got;
    for (const std::string& line : Lines(text.out)) {
        // info prints other lines as well, such as the images and the summary, so the extension
        // lines are picked out by their prefix. rfind with position 0 is a starts-with test.
        if (line.rfind("  extension at ", 0) == 0) {
            got.push_back(line);
        }
    }
    ASSERT_EQ(got.size(), at.size()) << text.out;
    for (size_t i = 0; i < at.size(); ++i) {
        SCOPED_TRACE(expected[i].line);
        // A copy, since the table is const and the position still has to be put in.
        json object = expected[i].object;
        object["position"] = at[i];
        EXPECT_EQ(file["extensions"][i], object);
        EXPECT_EQ(got[i], "  extension at " + std::to_string(at[i]) + ": " + expected[i].line);
    }
    EXPECT_FALSE(Run("info --json " + Quoted(gif)).out.find("\"extensions\"") != std::string::npos)
        << "only on request";

    // Cut inside the comment: it is the last block, and marked.
    const gifw::Bytes cut = w.Cut(at[1] + 6); // "!", its label, its size byte and "two"
    WriteGifw(dir_ / "cut.gif", cut);
    const json cutFile = OnlyJsonLine(Run("info --json --extensions " + Quoted(dir_ / "cut.gif")));
    ASSERT_EQ(cutFile["extensions"].size(), 2u) << cutFile.dump();
    EXPECT_EQ(cutFile["extensions"][1]["cut"], true);
    EXPECT_EQ(cutFile["extensions"][1]["text"], "two");
    EXPECT_NE(Run("info --extensions " + Quoted(dir_ / "cut.gif")).out.find("comment: two, cut short"),
              std::string::npos);
}

// Image 0 has no table of its own and must show the screen's four colours; image 1 must show just
// its own two. The JSON gives numbers and the text gives hex, so {250, 128, 1} reads fa8001.
TEST_F(CliTest, PaletteGivesEachImagesColourTableAsDelivered) {
    gifw::GifWriter w;
    w.Screen(4, 2, kFour);
    w.WriteImage(Solid(0, 0, 4, 2, 1));
    gifw::Image local = Solid(0, 0, 2, 2, 1);
    local.localTable = {{9, 8, 7}, {250, 128, 1}};
    w.WriteImage(local).Trailer();
    const fs::path gif = dir_ / "tables.gif";
    WriteGifw(gif, w.GetBytes());

    const std::vector<json> palettes = {{{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}}, {{9, 8, 7}, {250, 128, 1}}};
    const std::vector<std::string> texts = {"  palette: 000000 ff0000 00ff00 0000ff", "  palette: 090807 fa8001"};
    const json file = OnlyJsonLine(Run("info --json --palette " + Quoted(gif)));
    ASSERT_EQ(file["images"].size(), 2u);
    const ToolRun text = Run("info --palette " + Quoted(gif));
    const std::vector<std::string> got = Lines(text.out);
    for (size_t i = 0; i < palettes.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(file["images"][i]["palette"], palettes[i]);
        EXPECT_EQ(file["images"][i]["paletteEntries"], palettes[i].size());
        const auto line = std::find(got.begin(), got.end(), texts[i]);
        // An ASSERT, since the next check reads the line before this one, and stepping back from
        // end() would land on an unrelated line.
        ASSERT_NE(line, got.end()) << text.out;
        EXPECT_NE((line - 1)->find(" image " + std::to_string(i) + ": "), std::string::npos) << "under its image";
    }
}

// SHA-256 of `bytes`, lowercase hex, as the documentation tells any tool to compute it.
std::string Sha256(const std::vector<uint8_t>& bytes) {
    // Sized for the largest digest the library offers; EVP_Digest sets `length` to the bytes
    // really used, 32 for SHA-256, and the loop below stops there.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        static constexpr char kDigits[] = "0123456789abcdef";
        // High half first, so the byte 0xFA becomes "fa". Both halves are always written, which
        // keeps leading zeros: 0x09 gives "09".
        text += kDigits[digest[i] >> 4];
        text += kDigits[digest[i] & 15];
    }
    return text;
}

// Each image's indices as the filter delivers them, from the trace: one byte a pixel, rows in
// display order, a row never delivered all 0.
std::vector<std::vector<uint8_t>> DeliveredIndices(const ToolRun& trace) {
    // Replays the trace's calls in order: a header opens a new image and each row that follows
    // fills one line of it. This gives a second account of the pixels, to be hashed and compared
    // with the sums the tool prints.
    std::vector<std::vector<uint8_t>> images;
    // Set by the latest header and used by the rows after it, so a row belongs to the image opened
    // last. A row before any header would have no image to go to.
    uint32_t width = 0, depth = 8;
    for (const std::string& line : Lines(trace.out)) {
        const json call = json::parse(line);
        // The trace also holds records without a "call" key, such as damage and notes; the empty
        // default lets them pass by instead of throwing.
        if (call.value("call", "") == "SOImageHeader") {
            width = call["header"]["width"];
            depth = call["header"]["bitsPerPixel"];
            // The whole image is filled with 0 at once, so rows that never arrive, as in a cut
            // file, already count as index 0. The size_t keeps the product from wrapping in 32
            // bits.
            images.emplace_back(size_t{width} * call["header"]["height"].get<uint32_t>(), 0);
        } else if (call.value("call", "") == "SORowData") {
            const std::string hex = call["data"];
            const uint32_t y = call["row"];
            for (uint32_t x = 0; x < width; ++x) {
                // Unpacks one pixel from a row packed with the high bits first, two hex digits a
                // byte. At depth 4, pixel 3 starts at bit 12: byte 1, digits 2 and 3, shift 8 - 4
                // - 4 = 0, so the low half. At depth 1, pixel 10 is in byte 1 with shift 5. The
                // depth must divide 8, as 1, 4 and 8 do, or a pixel would straddle two bytes. Data
                // too short for the width makes substr or stoul throw.
                const uint32_t bit = x * depth;
                const uint32_t byte = static_cast<uint32_t>(std::stoul(hex.substr(bit / 8 * 2, 2), nullptr, 16));
                images.back()[size_t{y} * width + x] =
                    static_cast<uint8_t>((byte >> (8 - depth - bit % 8)) & ((1u << depth) - 1));
            }
        }
    }
    return images;
}

// A fixed, irregular sequence of indices below `colours`, so that wrong rows or a wrong order show
// up in the checks. With 4 colours it begins 0, 3, 2, 2, 1. `colours` must not be 0.
gifw::Indices Pattern(size_t count, uint16_t colours) {
    gifw::Indices pixels(count);
    for (size_t i = 0; i < count; ++i) {
        pixels[i] = static_cast<uint16_t>((i * 7 + i / 3) % colours);
    }
    return pixels;
}

// Not true greys: red and green rise with the index while blue falls, so entry 10 is 10, 10, 245.
// That keeps all entries different for up to 256 of them; beyond that the byte values would
// repeat.
gifw::Palette Greys(size_t entries) {
    gifw::Palette palette(entries);
    for (size_t i = 0; i < entries; ++i) {
        palette[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i)};
    }
    return palette;
}

// Sums the indices rebuilt from the trace and expects the same digest from info, in JSON and in
// text. Where the file is whole, the rebuilt indices are first compared with the pixels that were
// written, so trace and info cannot agree on a wrong picture.
TEST_F(CliTest, ChecksumIsTheSha256OfTheDeliveredIndices) {
    struct Case {
        const char* name;
        size_t colours; // 2: 1 bit a pixel delivered; 16: 4 bits; 256: 8 bits
        bool interlaced;
        size_t cutBy; // bytes cut off the end: rows never delivered count as index 0
    };
    const Case cases[] = {
        {"one-bit", 2, false, 0},
        {"four-bit-interlaced", 16, true, 0},
        {"eight-bit", 256, false, 0},
        {"cut-short", 16, false, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gifw::GifWriter w;
        // A width of 13 does not fill whole bytes at 1 or 4 bits a pixel, so the last byte of each
        // row carries unused bits, which must not enter the sum.
        w.Screen(13, 11, Greys(c.colours));
        gifw::Image first = gifw::Picture(13, 11, Pattern(13 * 11, static_cast<uint16_t>(c.colours)));
        first.interlaced = c.interlaced;
        gifw::Image second = gifw::Picture(5, 3, Pattern(15, 2));
        // The small image goes in first despite its name, so `first` is image 1, and cutting the
        // end of the file shortens `first` alone.
        w.WriteImage(second).WriteImage(first).Trailer();
        const fs::path gif = dir_ / (std::string(c.name) + ".gif");
        // A cutBy of 0 keeps every byte, so the same call serves whole and cut files.
        const gifw::Bytes bytes = w.Cut(w.GetBytes().size() - c.cutBy);
        WriteGifw(gif, bytes);

        const std::vector<std::vector<uint8_t>> delivered = DeliveredIndices(Run("trace --json " + Quoted(gif)));
        ASSERT_EQ(delivered.size(), 2u);
        // In the cut file some rows are 0 instead of their pixels, so there the trace is the one
        // reference left.
        if (c.cutBy == 0) {
            // The written indices are 16 bits wide and the delivered ones 8; narrowing loses
            // nothing because no case has more than 256 colours.
            EXPECT_EQ(delivered[1], std::vector<uint8_t>(first.pixels.begin(), first.pixels.end()));
        }
        const json file = OnlyJsonLine(Run("info --json --checksum " + Quoted(gif)));
        ASSERT_EQ(file["images"].size(), 2u);
        const ToolRun text = Run("info --checksum " + Quoted(gif));
        const std::vector<std::string> got = Lines(text.out);
        for (size_t i = 0; i < delivered.size(); ++i) {
            SCOPED_TRACE(i);
            const std::string expected = Sha256(delivered[i]);
            EXPECT_EQ(file["images"][i]["sha256"], expected);
            EXPECT_NE(std::find(got.begin(), got.end(), "  sha256: " + expected), got.end()) << text.out;
        }
        // The sum is given on request alone, so the key must be missing here, not null.
        EXPECT_FALSE(OnlyJsonLine(Run("info --json " + Quoted(gif)))["images"][0].contains("sha256"));
    }
}

TEST_F(CliTest, AnImageTooLargeToSumQuicklyIsNotSummed) {
    // 20000 x 20000 declared, three codes of data: summing its rows of index 0 would take seconds.
    gifw::Image huge;
    // 20000 x 20000 is 400,000,000 pixels, above the limit of 268,435,456 that the text line
    // names.
    huge.width = huge.height = 20000;
    huge.minCodeSize = 2;
    // At minimum code size 2, code 4 is the clear code and 5 the end code, so the data holds a
    // single pixel. The file stays tiny however large the image claims to be.
    huge.codes = gifw::WithWidths(2, {4, 1, 5});
    gifw::GifWriter w;
    w.Screen(4, 2, kFour).WriteImage(Solid(0, 0, 4, 2, 1)).WriteImage(huge).Trailer();
    WriteGifw(dir_ / "huge.gif", w.GetBytes());

    const json file = OnlyJsonLine(Run("info --json --checksum " + Quoted(dir_ / "huge.gif")));
    ASSERT_EQ(file["images"].size(), 2u) << file.dump();
    // The limit applies image by image: the small image in the same file still gets its sum, and
    // the large one gets null in the JSON and "none" in the text.
    EXPECT_TRUE(file["images"][0]["sha256"].is_string());
    EXPECT_EQ(file["images"][1]["sha256"], nullptr);
    EXPECT_NE(Run("info --checksum " + Quoted(dir_ / "huge.gif")).out.find("  sha256: none (above 268435456 pixels)"),
              std::string::npos);
}

// Renders three coalesced frames to PNG, reads them back and hashes the RGBA bytes, which must
// match the sums the tool printed. The frames use different disposals and partial rectangles, so a
// sum taken over the image alone instead of the whole canvas would not match.
TEST_F(CliTest, CoalescedChecksumIsTheSha256OfEachFramesRgbaBytes) {
    gifw::GifWriter w;
    w.Screen(6, 4, kFour);
    w.Gce(false, 0, 4, 5, 1)
        .WriteImage(Solid(0, 0, 6, 4, 1))
        .Gce(true, 0, 4, 5, 2)
        .WriteImage(Solid(3, 1, 2, 2, 2))
        .WriteImage(Solid(0, 0, 1, 1, 3))
        .Trailer();
    const fs::path gif = dir_ / "anim.gif";
    WriteGifw(gif, w.GetBytes());

    // This run must come before the table of runs without -o: it creates the "frames" directory
    // that those expect to find as the sole output.
    const ToolRun render = Run("render --coalesce --checksum -o frames " + Quoted(gif));
    ASSERT_EQ(render.status, 0) << render.err;
    const std::vector<std::string> got = Lines(render.out);
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        // libpng's simplified reader wants the structure zeroed and the version set before the
        // first call.
        png_image png{};
        png.version = PNG_IMAGE_VERSION;
        ASSERT_NE(png_image_begin_read_from_file(
                      &png, (out_ / "frames" / ("anim-frame-" + std::to_string(k) + ".png")).c_str()),
                  0);
        // PNG_IMAGE_SIZE works from the format, so this has to be set before the buffer is sized;
        // otherwise the buffer would be measured for the file's own format, not for 4 bytes a
        // pixel.
        png.format = PNG_FORMAT_RGBA;
        std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(png));
        // No background colour is given, and a stride of 0 means rows packed without gaps, which
        // is the layout the sum is taken over.
        ASSERT_NE(png_image_finish_read(&png, nullptr, pixels.data(), 0, nullptr), 0);
        // The whole 6 x 4 canvas at 4 bytes a pixel, 96 bytes, even for the frames whose own image
        // is 2 x 2 or 1 x 1.
        EXPECT_EQ(pixels.size(), 6u * 4 * 4);
        const std::string line = "  frame " + std::to_string(k) + " sha256: " + Sha256(pixels);
        EXPECT_NE(std::find(got.begin(), got.end(), line), got.end()) << render.out;
    }

    // Without -o the sums are all there is: nothing is written, the lines are the same.
    const struct {
        std::string args, same; // the same lines as `same` gives
    } sumsOnly[] = {
        {"render --coalesce --checksum", "render --coalesce --checksum -o frames"},
        {"render --coalesce --checksum --sheet", "render --coalesce --checksum -o frames"},
        {"render --checksum", "info --checksum"},
        {"render --checksum --rgba --sheet", "info --checksum"},
    };
    for (const auto& c : sumsOnly) {
        SCOPED_TRACE(c.args);
        const ToolRun sums = Run(c.args + " " + Quoted(gif));
        EXPECT_EQ(sums.status, 0) << sums.err;
        EXPECT_EQ(sums.out, Run(c.same + " " + Quoted(gif)).out);
        // Nothing but the directory from the runs with -o may exist. Without coalescing, `same` is
        // info --checksum, so render must print exactly what info prints.
        EXPECT_EQ(Written(), std::vector<std::string>{"frames"});
    }
}

// Compares one base file with variants, once image by image and once by coalesced frames. The exit
// status is 0 for the same, 1 for different and 2 when an input cannot be read. After that come
// the error messages and the ways of feeding a file through a stream.
TEST_F(CliTest, CompareSaysWhetherTwoFilesDecodeTheSameAndWhereNot) {
    // Image 1 is drawn with index 0 transparent over image 0's red.
    const auto build = [](const std::function<void(gifw::Palette&, gifw::Image&)>& change, bool secondImage = true,
                          const gifw::LzwOptions& lzw = {}) {
        gifw::Palette palette = kFour;
        gifw::Image over = gifw::Picture(10, 6, Pattern(60, 4));
        over.lzw = lzw;
        change(palette, over);
        gifw::GifWriter w;
        w.Screen(10, 6, palette).WriteImage(Solid(0, 0, 10, 6, 1));
        if (secondImage) {
            w.Gce(true, 0).WriteImage(over);
        }
        w.Trailer();
        return w;
    };
    const auto same = [](gifw::Palette&, gifw::Image&) {};
    WriteGifw(dir_ / "a.gif", build(same).GetBytes());
    const gifw::Indices base = Pattern(60, 4);
    // The first pixel of index 2 or 3, one that shows in the composed frame. Index 0 is
    // transparent and index 1 is the same red as the image below, so neither would do. The pattern
    // begins 0, 3, so this is pixel 1.
    const size_t opaque =
        static_cast<size_t>(std::find_if(base.begin(), base.end(), [](uint16_t i) { return i > 1; }) - base.begin());
    // A transparent pixel, here pixel 0. Making it red changes image 1, but the frame was already
    // red there.
    const size_t clear = static_cast<size_t>(std::find(base.begin(), base.end(), uint16_t{0}) - base.begin());
    ASSERT_LT(opaque, base.size());
    ASSERT_LT(clear, base.size());
    // Column and row from the width of 10: pixel 1 is "1,0".
    const std::string at = std::to_string(opaque % 10) + "," + std::to_string(opaque / 10);

    gifw::LzwOptions reencoded;
    // Extra clear codes give a different code stream for the same pixels, so both comparisons must
    // still call the files identical.
    reencoded.clearEvery = 3;
    // `images` and `frames` can differ for one file: "clear pixel made red" gives 1 for images and
    // 0 for frames. The expected lines are beginnings, so rows that leave out the position or the
    // count of pixels leave that part unchecked.
    const struct {
        const char* name;
        gifw::GifWriter other;
        int images, frames;           // exit statuses
        std::string first, coalesced; // the line naming the first difference
    } cases[] = {
        {"re-encoded", build(same, true, reencoded), 0, 0, "", ""},
        {"one pixel", build([&](gifw::Palette&, gifw::Image& i) { i.pixels[opaque] = i.pixels[opaque] == 2 ? 3 : 2; }),
         1, 1, "  image 1: 1 of 60 pixels differ, the first at " + at,
         "  frame 1: 1 of 60 pixels differ, the first at " + at},
        {"clear pixel made red", build([&](gifw::Palette&, gifw::Image& i) { i.pixels[clear] = 1; }), 1, 0,
         "  image 1: 1 of 60 pixels differ", ""},
        {"palette entry", build([](gifw::Palette& p, gifw::Image&) {
             // Entry 3 is used by image 1 but not by the all-red image 0, so the first difference
             // must be named in image 1 although no index changed.
             p[3] = {1, 2, 3};
         }),
         1, 1, "  image 1: ", "  frame 1: "},
        {"an image fewer", build(same, false), 1, 1, "  2 images vs 1", "  2 frames vs 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteGifw(dir_ / "b.gif", c.other.GetBytes());
        for (const bool coalesce : {false, true}) {
            SCOPED_TRACE(coalesce ? "--coalesce" : "images");
            const ToolRun result = Run(std::string("compare ") + (coalesce ? "--coalesce " : "") +
                                       Quoted(dir_ / "a.gif") + " " + Quoted(dir_ / "b.gif"));
            EXPECT_EQ(result.status, coalesce ? c.frames : c.images) << result.out << result.err;
            const std::vector<std::string> got = Lines(result.out);
            ASSERT_FALSE(got.empty());
            // An identical pair prints one line and no detail, so the checks below do not apply to
            // it.
            if (result.status == 0) {
                EXPECT_EQ(got, std::vector<std::string>{coalesce ? "identical: 2 frames" : "identical: 2 images"});
                continue;
            }
            EXPECT_EQ(got[0], "different: " + (dir_ / "a.gif").string() + " and " + (dir_ / "b.gif").string());
            ASSERT_GE(got.size(), 2u);
            const std::string& expected = coalesce ? c.coalesced : c.first;
            // A starts-with test, for the shortened lines in the table. For a case with status 0
            // this point is not reached, so its empty strings are not compared.
            EXPECT_EQ(got[1].rfind(expected, 0), 0u) << got[1];
        }
    }

    WriteBytes(dir_ / "text.gif", "not a picture");
    const std::string a = Quoted(dir_ / "a.gif");
    // Covers a missing file, a non-GIF in either place, empty standard input and a missing second
    // operand. Each must exit with 2, keep standard output empty and name the file at fault first
    // on stderr.
    const struct {
        std::string args, error; // the first line on stderr
    } unreadable[] = {
        {a + " " + Quoted(dir_ / "missing.gif"),
         "giffilter: " + (dir_ / "missing.gif").string() + ": cannot open: No such file or directory"},
        {Quoted(dir_ / "text.gif") + " " + a, "giffilter: " + (dir_ / "text.gif").string() + ": not a GIF file"},
        {"/etc/passwd " + a, "giffilter: /etc/passwd: not a GIF file"},
        {a + " - </dev/null", "giffilter: -: not a GIF file"},
        {a, "giffilter: second is required"},
    };
    for (const auto& u : unreadable) {
        SCOPED_TRACE(u.args);
        const ToolRun result = Run("compare " + u.args);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(Lines(result.err).at(0), u.error);
    }

    // Standard input, a FIFO and a process substitution are read as every command reads them.
    const fs::path fifo = dir_ / "fifo";
    // Mode 0600 lets this user alone open it. The writer in the command below runs in the
    // background, because opening a FIFO for writing blocks until a reader opens the other end.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string tool = "'" + kTool + "' compare ";
    // With "- -" both operands are standard input, and the pair must still come out identical, so
    // the second may not be read as an empty stream. Process substitution is not part of POSIX sh,
    // hence the explicit bash.
    const std::string streams[] = {
        "cat " + a + " | " + tool + "- " + a,
        "cat " + a + " | " + tool + a + " -",
        "cat " + a + " | " + tool + "- -",
        "cat " + a + " | " + tool + "/dev/stdin " + a,
        "{ cat " + a + " >" + Quoted(fifo) + " & " + tool + Quoted(fifo) + " " + a + "; }",
        "bash -c \"" + tool + "<(cat " + a + ") <(cat " + a + ")\"",
    };
    for (const std::string& command : streams) {
        SCOPED_TRACE(command);
        const ToolRun result = Shell(command, dir_ / "e.txt");
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.out, "identical: 2 images\n");
    }
}

// Wraps `properties` in a single rdf:Description. Every prefix used there, apart from rdf and x,
// must be declared in `namespaces`, or the packet is not well formed.
std::string XmpPacket(const std::string& namespaces, const std::string& properties) {
    return "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
           "<rdf:Description rdf:about='' " +
        namespaces + ">" + properties + "</rdf:Description></rdf:RDF></x:xmpmeta>";
}

// Puts the same packet before and after the images and expects the same properties in both, as
// text lines and as JSON. It then checks that other --xmp modes leave them out, and that a broken
// packet costs a warning but not the file.
TEST_F(CliTest, InfoShowsEveryXmpPropertyTheToolkitReadsWhereverThePacketStands) {
    const std::string namespaces =
        "xmlns:dc='http://purl.org/dc/elements/1.1/' xmlns:xmp='http://ns.adobe.com/xap/1.0/' "
        "xmlns:ex='http://example.com/ns/1.0/'";
    const std::string packet =
        XmpPacket(namespaces,
                  "<dc:subject><rdf:Bag><rdf:li>sea</rdf:li><rdf:li>sky</rdf:li></rdf:Bag></dc:subject>"
                  "<xmp:Rating>4</xmp:Rating><ex:Camera>Pinhole\tB</ex:Camera>");
    // Array items get a line each and count from 1. The tab in the camera's name is written as a
    // backslash and t here, while the JSON below keeps the real tab.
    const std::vector<std::string> lines_ = {"  dc:subject[1]: sea", "  dc:subject[2]: sky", "  xmp:Rating: 4",
                                             "  ex:Camera: Pinhole\\tB"};
    const json properties = {
        {{"schema", "http://purl.org/dc/elements/1.1/"}, {"path", "dc:subject[1]"}, {"value", "sea"}},
        {{"schema", "http://purl.org/dc/elements/1.1/"}, {"path", "dc:subject[2]"}, {"value", "sky"}},
        {{"schema", "http://ns.adobe.com/xap/1.0/"}, {"path", "xmp:Rating"}, {"value", "4"}},
        {{"schema", "http://example.com/ns/1.0/"}, {"path", "ex:Camera"}, {"value", "Pinhole\tB"}},
    };
    const struct {
        const char* name;
        bool packetFirst; // before the images, or after the last
    } cases[] = {{"before the images", true}, {"after the last image", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        gifw::GifWriter w;
        w.Screen(4, 2, kFour);
        if (c.packetFirst) {
            w.Xmp(packet);
        }
        w.WriteImage(Solid(0, 0, 4, 2, 1)).WriteImage(Solid(0, 0, 4, 2, 2));
        if (!c.packetFirst) {
            w.Xmp(packet);
        }
        w.Trailer();
        const fs::path gif = dir_ / "props.gif";
        WriteGifw(gif, w.GetBytes());

        const ToolRun text = Run("info " + Quoted(gif));
        EXPECT_EQ(text.status, 0) << text.err;
        EXPECT_EQ(text.err, "");
        std::vector<std::string> got = Lines(text.out);
        // Four lines belong to the file itself: its heading, two images and the summary. The run
        // with --xmp off at the end of the loop must come down to those four.
        ASSERT_EQ(got.size(), 4 + lines_.size()) << text.out;
        const size_t first = c.packetFirst ? 2 : 3; // under the first image after the packet
        EXPECT_EQ(std::vector<std::string>(got.begin() + first, got.begin() + first + lines_.size()), lines_)
            << text.out;

        const json file = OnlyJsonLine(Run("info --json " + Quoted(gif)));
        // Compared as a whole array, so the order of the properties counts too.
        EXPECT_EQ(file["xmpProperties"], properties);
        EXPECT_FALSE(OnlyJsonLine(Run("info --json --xmp embed " + Quoted(gif))).contains("xmpProperties"));
        EXPECT_EQ(Lines(Run("info --xmp off " + Quoted(gif)).out).size(), 4u);
    }

    // Cut inside an element: the toolkit's reason as a warning, the file still read.
    gifw::GifWriter w;
    // The last 40 characters are the three closing tags, 18 + 10 + 12, so rdf:Description and its
    // parents are left open. The packet still goes through Xmp(), so the GIF around it is whole
    // and the fault lies in the XML alone.
    const std::string broken = packet.substr(0, packet.size() - 40);
    w.Screen(4, 2, kFour).Xmp(broken).WriteImage(Solid(0, 0, 4, 2, 1)).Trailer();
    WriteGifw(dir_ / "broken.gif", w.GetBytes());
    const ToolRun text = Run("info " + Quoted(dir_ / "broken.gif"));
    EXPECT_EQ(text.status, 0) << "a warning";
    const std::string warning = "giffilter: " + (dir_ / "broken.gif").string() + ": warning: XMP packet at " +
        std::to_string(w.XmpPacketPos()) + ": the XMP toolkit cannot parse it: ";
    // Checked as a beginning, since the toolkit's own reason follows and its wording is not fixed
    // here.
    EXPECT_EQ(text.err.rfind(warning, 0), 0u) << text.err;
    const json file = OnlyJsonLine(Run("info --json " + Quoted(dir_ / "broken.gif")));
    // The key is present but null, which sets a packet that could not be parsed apart from
    // properties that were not asked for, where the key is missing.
    EXPECT_EQ(file["xmpProperties"], nullptr);
    EXPECT_EQ(file["ok"], true);
    ASSERT_EQ(file["warnings"].size(), 1u) << file.dump();
    EXPECT_EQ(file["warnings"][0].get<std::string>().rfind("XMP packet at ", 0), 0u);
}

TEST_F(CliTest, TheToolkitsOwnTestFileShowsItsPropertiesThoughThePacketFollowsTheImage) {
    const fs::path blueSquare = fs::path(GIFFILTER_CORPUS_DIR) / "exempi" / "BlueSquare.gif";
    // The corpus is optional: without it the test is skipped, not failed.
    if (!fs::exists(blueSquare)) {
        GTEST_SKIP() << "no corpus at " << GIFFILTER_CORPUS_DIR;
    }
    const ToolRun text = Run("info " + Quoted(blueSquare));
    EXPECT_EQ(text.status, 0) << text.err;
    const std::vector<std::string> got = Lines(text.out);
    for (const std::string line : {"  xmp:CreatorTool: Adobe Photoshop CS2 Macintosh", "  dc:subject[2]: Blue Square",
                                   "  tiff:ImageWidth: 360", "  exif:PixelYDimension: 216"}) {
        // Each line is looked for anywhere in the report, since the file holds more properties
        // than the four named.
        EXPECT_NE(std::find(got.begin(), got.end(), line), got.end()) << line << "\n" << text.out;
    }
}

// Two sshd processes on the loopback address, each a "machine" of its own port, with a host key
// and a user key made for the run; no system configuration read. Stopped when it goes.
class LoopbackMachines {
public:
    // Starts nothing; that is left to Start(), which can report why it failed. `dir` must exist by
    // then and last until the destructor is done, as keys, logs and pid files live there.
    explicit LoopbackMachines(const fs::path& dir) : dir_(dir) {}
    ~LoopbackMachines() {
        // All of them are told to stop before any is waited for, so they shut down side by side.
        for (const pid_t pid : pids_) {
            kill(pid, SIGTERM);
        }
        // Gone before the directory is removed: each removes its pid file on the way out.
        for (const pid_t pid : pids_) {
            // Signal 0 sends nothing and just asks whether the process still exists. sshd puts
            // itself in the background and so is no child of the test, which rules out waitpid.
            // The wait ends after 200 tries of 10 ms, about 2 seconds for each process.
            for (int tries = 0; tries < 200 && kill(pid, 0) == 0; ++tries) {
                usleep(10000);
            }
        }
    }

    // Empty when both run; else why not.
    std::string Start(int count) {
        // Checks the tools, makes the keys and one shared configuration, then starts `count`
        // servers. The result is a reason instead of a failure, so that the caller can skip. If it
        // gives up halfway, the servers already in pids_ are still stopped by the destructor. The
        // path is absolute because sshd insists on being started that way.
        const std::string sshd = "/usr/sbin/sshd";
        if (access(sshd.c_str(), X_OK) != 0 ||
            std::system("command -v ssh >/dev/null && command -v ssh-keygen >/dev/null") != 0) {
            return "no sshd or ssh (scripts/setup.sh installs openssh-server and openssh-client)";
        }
        if (std::system("command -v parallel >/dev/null") != 0) {
            return "GNU parallel is not installed (scripts/setup.sh installs it)";
        }
        std::error_code ec;
        // An error is dropped here, since an ordinary user may not create the directory. If sshd
        // does need it, the start below fails and its log says why.
        fs::create_directories("/run/sshd", ec); // sshd's privilege separation directory
        // The empty passphrase lets ssh use the key without asking. The public user key becomes
        // the whole authorized_keys file, so no other key opens these servers.
        const std::string keys = "ssh-keygen -q -t ed25519 -N '' -f '" + (dir_ / "host_key").string() +
            "' && ssh-keygen -q -t ed25519 -N '' -f '" + (dir_ / "user_key").string() + "' && cp '" +
            (dir_ / "user_key.pub").string() + "' '" + (dir_ / "authorized_keys").string() + "'";
        if (std::system(keys.c_str()) != 0) {
            return "ssh-keygen failed";
        }
        // StrictModes is off because sshd would otherwise refuse an authorized_keys file under a
        // directory with loose permissions. MaxStartups is raised since parallel opens several
        // connections at once and sshd drops some above its limit. LogLevel INFO is needed for the
        // "Accepted publickey" lines that Sessions() counts.
        WriteBytes(dir_ / "sshd_config",
                   "ListenAddress 127.0.0.1\n"
                   "HostKey " +
                       (dir_ / "host_key").string() +
                       "\n"
                       "AuthorizedKeysFile " +
                       (dir_ / "authorized_keys").string() +
                       "\n"
                       "StrictModes no\nUsePAM no\nPasswordAuthentication no\n"
                       "KbdInteractiveAuthentication no\nPubkeyAuthentication yes\n"
                       "PermitRootLogin prohibit-password\nMaxStartups 64\nLogLevel INFO\n");
        const passwd* user = getpwuid(getuid());
        if (user == nullptr) {
            return "no user name for uid " + std::to_string(getuid());
        }
        for (int i = 0; i < count; ++i) {
            const int port = FreePort();
            const fs::path pidFile = dir_ / ("sshd-" + std::to_string(i) + ".pid");
            const fs::path log = dir_ / ("sshd-" + std::to_string(i) + ".log");
            // Port and PidFile are given on the command line because the servers share one
            // configuration file; options given there win over the file.
            const std::string command = sshd + " -f '" + (dir_ / "sshd_config").string() +
                "' -o Port=" + std::to_string(port) + " -o PidFile='" + pidFile.string() + "' -E '" + log.string() +
                "'";
            if (port <= 0 || std::system(command.c_str()) != 0) {
                return "sshd did not start: " + ReadText(log);
            }
            // sshd returns to the caller before its background process has written the pid file,
            // so the file is polled: 100 tries of 20 ms, about 2 seconds. A file still missing or
            // empty leaves pid at 0.
            pid_t pid = 0;
            for (int tries = 0; tries < 100 && pid == 0; ++tries) {
                std::ifstream(pidFile) >> pid;
                if (pid == 0) {
                    usleep(20000);
                }
            }
            if (pid == 0) {
                return "sshd wrote no pid file: " + ReadText(log);
            }
            // The process, its log and its login command are added together, so index i means the
            // same machine in all three lists.
            pids_.push_back(pid);
            logs_.push_back(log);
            // -F /dev/null and IdentitiesOnly keep the user's own ssh settings and keys out.
            // BatchMode makes ssh fail instead of prompting. The host key is new on each run, so
            // it is accepted unseen and not remembered, and LogLevel=ERROR hides the warning about
            // that. The key's path stands unquoted because the recipe puts the whole command in
            // single quotes, so it must hold no space.
            logins_.push_back("ssh -F /dev/null -p " + std::to_string(port) + " -i " + (dir_ / "user_key").string() +
                              " -o IdentitiesOnly=yes -o BatchMode=yes -o StrictHostKeyChecking=no"
                              " -o UserKnownHostsFile=/dev/null -o LogLevel=ERROR " +
                              user->pw_name + "@127.0.0.1");
        }
        return {};
    }

    // What --sshlogin takes for machine `i`: the ssh command that reaches it.
    const std::string& Login(size_t i) const { return logins_.at(i); }
    // Sessions the machine accepted so far.
    size_t Sessions(size_t i) const {
        // Counted from the server's log, which sshd writes by itself, so the number does not
        // depend on what parallel reports.
        size_t count = 0;
        for (const std::string& line : Lines(ReadText(logs_.at(i)))) {
            count += line.find("Accepted publickey") != std::string::npos ? 1 : 0;
        }
        return count;
    }

private:
    // Binds port 0 on the loopback address, which makes the kernel choose an unused port, then
    // reads the choice back. The socket is closed before returning so that sshd can bind the port
    // itself. Any failed step gives -1, which Start() turns into a reason.
    static int FreePort() {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        const bool bound = fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0;
        if (fd >= 0) {
            close(fd);
        }
        return bound ? ntohs(address.sin_port) : -1;
    }

    fs::path dir_;
    // The three lists run in step: entry i of each belongs to machine i.
    std::vector<pid_t> pids_;
    std::vector<fs::path> logs_;
    std::vector<std::string> logins_;
};

// Jobs on two machines finish in no fixed order, so outputs are compared as sorted lines.
std::vector<std::string> SortedLines(const std::string& text) {
    std::vector<std::string> sorted = Lines(text);
    std::sort(sorted.begin(), sorted.end());
    return sorted;
}

// The lines of `text` the tool wrote (its name first), sorted, but each run's summary of its own
// batch; the others go to `rest`.
std::vector<std::string> SortedToolLines(const std::string& text, std::vector<std::string>& rest) {
    // Batch summaries are dropped because the one-job run has one for all files and the spread run
    // has one for each job, so their counts cannot match. The input is sorted and each list keeps
    // that order, as Difference() needs.
    std::vector<std::string> own;
    for (std::string& line : SortedLines(text)) {
        if (!IsBatchSummary(line)) {
            (line.starts_with("giffilter: ") ? own : rest).push_back(std::move(line));
        }
    }
    return own;
}

// What one sorted list holds and the other does not, a line each, marked "-" and "+".
std::string Difference(const std::vector<std::string>& want, const std::vector<std::string>& got) {
    // set_difference needs both inputs sorted, and it counts repeats: a line twice in `want` and
    // once in `got` gives one "-" line. A diagnostic that is lost or told twice therefore shows.
    std::vector<std::string> missing, extra;
    std::set_difference(want.begin(), want.end(), got.begin(), got.end(), std::back_inserter(missing));
    std::set_difference(got.begin(), got.end(), want.begin(), want.end(), std::back_inserter(extra));
    std::string text;
    for (const std::string& line : missing) text += "- " + line + "\n";
    for (const std::string& line : extra) text += "+ " + line + "\n";
    return text;
}

TEST_F(CliTest, TheReadmesRecipeAcrossTwoMachinesGivesTheSameRecordsAsOneJob) {
    // An ssh session carries none of the suite's sanitizer options, so there the remote tools would run
    // under other settings than the one-job run they are compared with; the plain suite checks the recipe.
    if (kSanitizedBuild) {
        GTEST_SKIP() << "sanitized build: the remote sessions would not run under the suite's sanitizer options";
    }
    // Declared before anything uses it and kept to the end of the test, so the servers outlive
    // both the recipe and the reading of their logs.
    LoopbackMachines machines(dir_);
    if (const std::string why = machines.Start(2); !why.empty()) {
        // Also printed directly, so that the reason stands out in the output of a long run.
        std::fprintf(stderr, "*** SKIPPED: %s\n", why.c_str());
        GTEST_SKIP() << why;
    }
    // Uses the corpus if it is there; else the samples beside the sources, and if that is no
    // directory either, the samples beside the build directory.
    fs::path files = GIFFILTER_CORPUS_DIR;
    if (!fs::is_directory(files)) {
        files = fs::path(GIFFILTER_BUILD_DIR).parent_path() / "samples";
        const fs::path source = fs::path(__FILE__).parent_path().parent_path() / "samples";
        files = fs::is_directory(source) ? source : files;
    }
    const std::string tool = GIFFILTER_BUILD_DIR "/giffilter";
    // The reference run: one job, no ssh. Its output must not be empty, or two empty results would
    // pass as equal.
    const ToolRun serial = Run("info --json -j 1 " + Quoted(files));
    ASSERT_FALSE(serial.out.empty());

    // The recipe of docs/batches.md, each --sshlogin an ssh command to one of the machines; parallel keeps its
    // state under the test's directory.
    const std::string recipe = "cd '" + dir_.string() + "' && PARALLEL_HOME='" + (dir_ / "parallel").string() +
        "' find " + Quoted(files) + " -type f | PARALLEL_HOME='" + (dir_ / "parallel").string() +
        "' parallel --pipe -N100 --sshlogin '4/" + machines.Login(0) + "' --sshlogin '4/" + machines.Login(1) + "' '" +
        tool + "' info --json -j1 --files-from -";
    const ToolRun spread = Shell(recipe, dir_ / "parallel-stderr.txt");
    // parallel's status counts the jobs that failed: some corpus files are not GIFs.
    EXPECT_EQ(spread.status == 0, serial.status == 0);
    // Compared through Difference() so that a failure lists the lines lost or added instead of two
    // whole outputs.
    EXPECT_EQ(Difference(SortedLines(serial.out), SortedLines(spread.out)), "");
    // Every diagnostic of the remote tools comes back, once. What parallel, ssh or a sanitizer's runtime
    // may add on a loaded machine (pacing warnings, say) is shown, not judged.
    std::vector<std::string> serialRest, spreadRest;
    EXPECT_EQ(Difference(SortedToolLines(serial.err, serialRest), SortedToolLines(spread.err, spreadRest)), "");
    EXPECT_EQ(serialRest, std::vector<std::string>{}) << "the tool's own run wrote lines not its own";
    for (const std::string& line : spreadRest) {
        std::fprintf(stderr, "note: beside the tools' diagnostics: %s\n", line.c_str());
    }
    for (size_t i = 0; i < 2; ++i) {
        // Equal records alone would not show that the work was spread, so each server's log must
        // hold at least one login.
        EXPECT_GT(machines.Sessions(i), 0u) << "machine " << i << " was not used";
    }
}

// ---- damage: every image's record and every note of the walk, told once ----

TEST_F(CliTest, EveryDamageAndNoteIsOneWarningLineAJsonFieldAndAGradeForFailOn) {
    // 4 x 3 at minimum code size 2 (clear 4, end 5): after a clear and k single codes the next
    // entry is 5 + k, so 15 names no string there.
    // Zero bits that end the last byte after the last pixel are padding; these end otherwise.
    const gifw::Indices px = gifw::Runs(12, 4, 31);
    const gifw::Indices withHigh = {1, 2, 3, 0, 3, 2, 1, 0, 1, 1, 3, 3}; // 6 past a 2-entry table
    // With `codes` empty the writer encodes the pixels itself; otherwise exactly these codes go
    // out, which is how broken streams are made. The image declares 4 x 3 in both cases.
    const auto picture = [&](const std::vector<uint16_t>& codes, gifw::LzwOptions lzw = {}) {
        gifw::Image img = gifw::Picture(4, 3, px);
        img.minCodeSize = 2;
        img.lzw = lzw;
        if (!codes.empty()) img.codes = gifw::WithWidths(2, codes);
        return img;
    };
    const gifw::Image whole = picture({});
    const auto oneImage = [&](const gifw::Image& img, size_t entries = 4) {
        gifw::GifWriter w;
        w.Screen(4, 3, gifw::Ramp(entries)).WriteImage(img).Trailer();
        return w;
    };

    // `grade` is also the worst --fail-on level that fails the file, and the expected exit
    // statuses are worked out from it.
    struct Case {
        const char* name;
        std::string grade; // what --fail-on fails it from: clean (nothing), note, damage, cut
        gifw::Bytes gif;
        std::string line; // after "giffilter: FILE: warning: "; empty: none
        json damage;      // image 0's {"end", "endNumber"}; null: not checked
        json notes;       // the file's [[kind, number, position]...]
        // The trace tells a cut file only where rows end early or the record says the data was
        // cut, not a cut after every pixel (as not one outside the images' data).
        bool traceTellsCut = true;
    };
    std::vector<Case> cases;
    const auto add = [&](const char* name, const char* grade, const gifw::Bytes& gif, std::string line, json damage,
                         json notes = json::array()) {
        cases.push_back({name, grade, gif, std::move(line), std::move(damage), std::move(notes), true});
    };
    add("a whole image", "clean", oneImage(whole).GetBytes(), "", {"end code", 1});
    // All pixels are there and just the end code is missing, so nothing is lost and the grade is
    // "note".
    add("no end code", "note", oneImage(picture({}, {.endCode = false})).GetBytes(),
        "image 0: no end code: the data's terminator follows the last pixel", {"terminator without an end code", 2});
    // Five pixels, then end code 5. At width 4, pixel 5 lies in row 1.
    add("an early end code", "damage", oneImage(picture(gifw::Singles(px, 5, {5}))).GetBytes(),
        "image 0: an early end code at pixel 5 of 12 (row 1); the rest is 0", {"early end code", 3});
    // Six codes fill three bytes: no padding bits that could hold a code.
    add("the terminator early", "damage", oneImage(picture(gifw::Singles(px, 6))).GetBytes(),
        "image 0: the data ends early at pixel 6 of 12 (row 1); the rest is 0",
        {"terminator before the last pixel", 4});
    {
        // The same six pixels as the case before, but the file stops ahead of the data's
        // terminator, so the grade rises from damage to cut. Pixel 6 lies in row 1, and the
        // half-filled row counts among the 2 of 3.
        const gifw::GifWriter w = oneImage(picture(gifw::Singles(px, 6)));
        add("the file cut in the data", "cut", w.Cut(w.Images()[0].endPos - 1),
            "truncated: image 0 ends after 2 of 3 rows; its data is cut at pixel 6 of 12 (row 1)", {"data cut", 5});
    }
    {
        // The end code has been read, so the image's own record is sound. What tells of the cut is
        // the warning, the grade and the missing trailer, placed at the new end of the file.
        const gifw::GifWriter w = oneImage(whole);
        const size_t end = w.Images()[0].endPos - 1;
        add("the file cut after the end code", "cut", w.Cut(end),
            "truncated: image 0's data is cut after its end code; every pixel is decoded", {"end code", 1},
            {{"no trailer", 3, end}});
        // add() has just appended this case, so back() is it. Its trace warnings are the one thing
        // the loop will not compare.
        cases.back().traceTellsCut = false;
    }
    // After a clear and five single codes the next free entry is 10, so 15 cannot be decoded. The
    // 5 behind it is what the warning means by bytes that follow.
    add("an invalid code", "damage", oneImage(picture(gifw::Singles(px, 5, {15, 5}))).GetBytes(),
        "image 0: invalid code at pixel 5 of 12 (row 1); the rest is 0; bytes follow it", {"invalid code", 6});
    // Twelve pixels, then two more indices before the end code: 14 for 12. The image ends with an
    // end code and has every pixel, yet the grade is "damage".
    add("codes after the last pixel", "damage", oneImage(picture(gifw::Singles(px, 12, {1, 2, 5}))).GetBytes(),
        "image 0: codes follow the last pixel (14 indices for 12 pixels)", {"end code", 1});
    {
        gifw::Image img = whole;
        img.filler = {{9, 9, 9}};
        add("bytes after the end code", "note", oneImage(img).GetBytes(), "image 0: bytes follow the end code",
            {"end code", 1});
    }
    {
        // Minimum code size 2 allows indices up to 3, while the table has entries 0 and 1 only.
        // Six of the twelve indices are 2 or 3.
        gifw::Image img = gifw::Picture(4, 3, withHigh);
        img.minCodeSize = 2;
        add("indices past the table", "damage", oneImage(img, 2).GetBytes(),
            "image 0: 6 pixels have an index past the colour table's 2 entries", {"end code", 1});
    }
    add("version 88a", "note",
        gifw::GifWriter("GIF88a").Screen(4, 3, gifw::Ramp(4)).WriteImage(whole).Trailer().GetBytes(),
        "note: signature version 88a, neither 87a nor 89a", nullptr,
        {{"signature version other than 87a or 89a", 1, 3}});
    {
        gifw::GifWriter w;
        w.Screen(4, 3, gifw::Ramp(4)).WriteImage(whole);
        // Taken before the two bytes are added, so it is the offset of the 0x00. Reading ends
        // there, so the 0x3B behind it is not reached and no other note is expected.
        const size_t at = w.GetBytes().size();
        w.Raw({0x00, 0x3B});
        add("a byte that opens no block", "note", w.GetBytes(),
            "note: the byte at " + std::to_string(at) + " opens no block; the file is read as ending there", nullptr,
            {{"a byte that opens no block: the file ends there", 2, at}});
    }
    {
        gifw::GifWriter w;
        w.Screen(4, 3, gifw::Ramp(4)).WriteImage(whole);
        add("no trailer", "note", w.GetBytes(),
            "note: no trailer (the file ends at byte " + std::to_string(w.GetBytes().size()) + ")", nullptr,
            {{"no trailer", 3, w.GetBytes().size()}});
    }
    {
        // An image of width 0. It is stepped over and not numbered, so image 0 in the report is
        // `whole` and its record is a plain end code. The writer does count it, hence Images()[0]
        // for its position.
        const gifw::Image noPixels = gifw::EndedAtOnce(0, 3);
        gifw::GifWriter w;
        w.Screen(4, 3, gifw::Ramp(4)).WriteImage(noPixels).WriteImage(whole).Trailer();
        const size_t at = w.Images()[0].descPos;
        add("an image without pixels", "note", w.GetBytes(),
            "note: image at byte " + std::to_string(at) + " stepped over: it has no pixels", {"end code", 1},
            {{"image without pixels stepped over", 4, at}});
    }
    // LZW codes in a GIF are at most 12 bits wide, and the first codes are one bit wider than the
    // minimum code size, so from 12 upwards no stream can be read. Both the first impossible size
    // and the one above it are tried.
    for (const int size : {12, 13}) {
        gifw::Image impossible = whole;
        impossible.pixels.clear();
        impossible.minCodeSize = size;
        impossible.codes = {{0, 8}, {0, 8}};
        gifw::GifWriter w;
        w.Screen(4, 3, gifw::Ramp(4)).WriteImage(impossible).WriteImage(whole).Trailer();
        const size_t at = w.Images()[0].descPos;
        add(size == 12 ? "minimum code size 12" : "minimum code size 13", "note", w.GetBytes(),
            "note: image at byte " + std::to_string(at) + " stepped over: minimum code size " + std::to_string(size),
            {"end code", 1}, {{"image of impossible minimum code size stepped over", 5, at}});
    }
    {
        gifw::GifWriter w;
        // An empty packet whose trailer is replaced by a single 0x00. The packet's position is
        // therefore that byte, the last one written.
        w.Screen(4, 3, gifw::Ramp(4)).Xmp("", {0x00});
        const size_t at = w.GetBytes().size() - 1;
        w.WriteImage(whole).Trailer();
        add("an XMP packet without its trailer", "note", w.GetBytes(),
            "note: XMP packet at byte " + std::to_string(at) + " has no trailer; it is not sent", {"end code", 1},
            {{"XMP packet without its trailer", 6, at}});
    }
    {
        gifw::GifWriter w;
        // The note names the second extension alone; the first, before image 0, is the ordinary
        // place for a loop count.
        w.Screen(4, 3, gifw::Ramp(4)).Application("NETSCAPE", "2.0", {LoopBlock(0)}).WriteImage(whole);
        w.Application("NETSCAPE", "2.0", {LoopBlock(0)}).WriteImage(whole).Trailer();
        const size_t at = gifw::SecondOf(w.GetBytes(), "NETSCAPE");
        add("two loop counts", "note", w.GetBytes(),
            "note: several loop counts: another looping extension at byte " + std::to_string(at), {"end code", 1},
            {{"several loop counts", 7, at}});
    }
    {
        gifw::Image wide = whole;
        // One step above the largest usual size of 8. The image is still decoded and numbered,
        // unlike those of size 12 and 13, so its own end code is what the record shows.
        wide.minCodeSize = 9;
        wide.codes = gifw::LzwEncode(px, 9);
        gifw::GifWriter w;
        w.Screen(4, 3, gifw::Ramp(4)).WriteImage(wide).Trailer();
        const size_t at = w.Images()[0].descPos;
        add("minimum code size 9", "note", w.GetBytes(),
            "note: image at byte " + std::to_string(at) +
                " has minimum code size 9, which other readers refuse; its indices above 255 are 0",
            {"end code", 1}, {{"image of minimum code size above 8", 9, at}});
    }

    // One path, rewritten for each case. After the loop it still holds the last case, and the two
    // render checks at the end depend on that case being graded "note".
    const fs::path gif = dir_ / "damaged.gif";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteGifw(gif, c.gif);
        const std::vector<std::string> want = c.line.empty()
            ? std::vector<std::string>{}
            : std::vector<std::string>{"giffilter: " + gif.string() + ": warning: " + c.line};
        const ToolRun text = Run("info " + Quoted(gif));
        EXPECT_EQ(text.status, 0) << "damage is a warning";
        // The whole of stderr is compared, so a second warning, or the same one told twice, fails
        // the case.
        EXPECT_EQ(Lines(text.err), want);
        const ToolRun trace = Run("trace " + Quoted(gif));
        EXPECT_EQ(trace.status, 0);
        if (c.traceTellsCut) {
            EXPECT_EQ(Lines(trace.err), want) << "the trace warns as info does";
        }

        const json file = OnlyJsonLine(Run("info --json " + Quoted(gif)));
        if (!c.damage.is_null()) {
            ASSERT_FALSE(file["images"].empty()) << file.dump();
            const json& damage = file["images"][0]["damage"];
            // The extra parentheses keep the comma inside the braces from splitting the macro's
            // arguments.
            EXPECT_EQ((json{damage["end"], damage["endNumber"]}), c.damage) << damage.dump();
        }
        json notes = json::array();
        for (const json& note : file["notes"]) notes.push_back({note["kind"], note["kindNumber"], note["position"]});
        EXPECT_EQ(notes, c.notes);

        EXPECT_EQ(file["grade"], c.grade);
        // Each level fails what the ones before it fail; every file here is read.
        const std::vector<std::string> ladder = {"clean", "note", "damage", "cut"};
        // The place of a grade on the ladder, as an iterator, so that a later place compares
        // greater. "unreadable" is not on the ladder and is handled apart below.
        const auto rank = [&](const std::string& grade) { return std::find(ladder.begin(), ladder.end(), grade); };
        for (const char* level : {"unreadable", "cut", "damage", "note"}) {
            SCOPED_TRACE(level);
            // For a file graded "damage", the level cut gives 0, while damage and note give 3.
            const int status = std::string(level) != "unreadable" && rank(c.grade) >= rank(level) ? 3 : 0;
            EXPECT_EQ(Run(std::string("info --fail-on ") + level + " " + Quoted(gif)).status, status);
            EXPECT_EQ(Run(std::string("trace --fail-on ") + level + " " + Quoted(gif)).status, status);
        }
        // Every case with a warning line is graded "note" or worse, so a non-empty line stands for
        // failure under --strict.
        const int strict = c.line.empty() ? 0 : 3;
        EXPECT_EQ(Run("info --strict " + Quoted(gif)).status, strict) << "--strict is --fail-on note";
        EXPECT_EQ(Run("trace --strict " + Quoted(gif)).status, strict);
    }
    EXPECT_EQ(Run("render --strict " + Quoted(gif)).status, 3) << "the last case's note";
    EXPECT_EQ(Run("render --fail-on damage " + Quoted(gif)).status, 0);
}

TEST_F(CliTest, TraceShowsEachImagesDamageRecordAfterItsLastBreakAndTheNotesAtTheEnd) {
    gifw::Image early = gifw::Picture(4, 3, {});
    early.minCodeSize = 2;
    // Clear, the indices 1 and 2, then the end code: 2 of 12 pixels. The file is also left without
    // a trailer, which gives the one note at the end.
    early.codes = gifw::WithWidths(2, {4, 1, 2, 5});
    gifw::GifWriter w;
    w.Screen(4, 3, gifw::Ramp(4)).WriteImage(early).WriteImage(gifw::Picture(4, 3, gifw::Runs(12, 4, 42)));
    WriteGifw(dir_ / "a.gif", w.GetBytes());
    const size_t end = w.GetBytes().size();

    const ToolRun text = Run("trace " + Quoted(dir_ / "a.gif"));
    std::vector<std::string> tail;
    for (const std::string& line : Lines(text.out)) {
        // Keeps two kinds of line: SOBreak lines whose number does not begin with 8, and lines
        // that are neither indented nor begin with "Vw". "  SOBreak " is 10 characters long, so
        // line[10] is the first digit. What is left shows each damage record right after its
        // image's last break, and the notes at the very end.
        if (line.rfind("  SOBreak", 0) == 0 && line[10] != '8') tail.push_back(line);
        if (line.rfind("  ", 0) != 0 && line.rfind("Vw", 0) != 0) tail.push_back(line);
    }
    EXPECT_EQ(
        tail,
        (std::vector<std::string>{
            "  SOBreak 3 0 -> 1",
            "damage (image 0): early end code, pixel 2 of 12 (row 0), 2 from the data, 0 beyond the table, flags 0",
            "  SOBreak 2 0 -> 1",
            "damage (image 1): end code, pixel 12 of 12 (row 3), 12 from the data, 0 beyond the table, flags 0",
            "notes (1): no trailer (the file ends at byte " + std::to_string(end) + ")",
        }));

    std::vector<json> records;
    for (const std::string& line : Lines(Run("trace --json " + Quoted(dir_ / "a.gif")).out)) {
        json object = json::parse(line);
        if (object.contains("damage") || object.contains("notes")) records.push_back(object);
    }
    ASSERT_EQ(records.size(), 3u);
    // The first record is compared whole, so a field added to or dropped from the JSON fails here;
    // the second is checked by its end alone.
    EXPECT_EQ(records[0],
              (json{{"entry", "damage"},
                    {"damage",
                     {{"end", "early end code"},
                      {"endNumber", 3},
                      {"endPixel", 2},
                      {"endRow", 0},
                      {"pixelsFromData", 2},
                      {"beyondTable", 0},
                      {"flags", 0},
                      {"codesFollow", false},
                      {"dataFollows", false}}},
                    {"image", 0}}));
    EXPECT_EQ(records[1]["damage"]["end"], "end code");
    EXPECT_EQ(records[2],
              (json{{"entry", "notes"}, {"notes", {{{"kind", "no trailer"}, {"kindNumber", 3}, {"position", end}}}}}));
}

TEST_F(CliTest, PygifsInvalidCodeIsToldAsDamaged) {
    const fs::path file = fs::path(GIFFILTER_CORPUS_DIR) / "pygif-test-suite" / "invalid-code.gif";
    // The corpus is optional here as well; the reason is printed too, so the skip is seen.
    if (!fs::is_regular_file(file)) {
        std::fprintf(stderr, "*** SKIPPED: no %s\n", file.c_str());
        GTEST_SKIP() << "no corpus file " << file;
    }
    const ToolRun text = Run("info " + Quoted(file));
    EXPECT_EQ(text.status, 0);
    // Stops before the pixel number, which is left open. The grade is pinned by the last check,
    // where --fail-on damage must exit with 3.
    EXPECT_NE(text.err.find(file.string() + ": warning: image 0: invalid code at pixel "), std::string::npos)
        << text.err;
    EXPECT_EQ(OnlyJsonLine(Run("info --json " + Quoted(file)))["images"][0]["damage"]["end"], "invalid code");
    EXPECT_EQ(Run("info --fail-on damage " + Quoted(file)).status, 3);
}

} // namespace

// The giffilter tool, run as a user runs it: files in, PNGs, lines and exit statuses out.
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <png.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "giffilter/giffilter.h"
#include "support/cli_fixture.h"
#include "support/gif_writer.h"

namespace fs = std::filesystem;

namespace {

using Rgb = std::array<uint8_t, 3>;

// One image of a test file; pixels are colour indices, row by row.
struct GifImage {
    // writeGif takes the logical screen from the first image's width and height, so a later image
    // in the same file may reach past it, as the 6x5 image after a 4x4 one does below.
    uint32_t width;
    uint32_t height;
    // GifMakeMapObject accepts only a power of two here and returns null for other counts. An
    // entry's position is the index that pixels and transparent refer to.
    std::vector<Rgb> palette; // 2, 4, ... 256 entries
    // Needs width * height values, since writeGif slices out each row without a check. Rows stay
    // top to bottom even for an interlaced image.
    std::vector<uint8_t> pixels;
    // Any value from 0 up makes writeGif put a graphics control extension before the image, and -1
    // leaves the extension out.
    int transparent = -1; // index, or -1 for none
    // Sets the descriptor's flag and the order in which writeGif sends the rows; pixels is laid
    // out the same either way.
    bool interlaced = false;
};

// Steps through the indices by 7 and shifts by one more on each row, so neighbouring rows differ.
// Values lie in first to colours - 1, and colours must be greater than first or the modulo divides
// by zero. For 5x3 with 4 colours the first row is 0 3 2 1 0, and the second starts with (35 + 1)
// % 4 = 0.
std::vector<uint8_t> patternPixels(uint32_t width, uint32_t height, uint32_t colours, uint32_t first = 0) {
    std::vector<uint8_t> pixels(size_t{width} * height);
    for (size_t i = 0; i < pixels.size(); ++i) {
        pixels[i] = static_cast<uint8_t>(first + (i * 7 + i / width) % (colours - first));
    }
    return pixels;
}

// Red falls from 255 to 0, blue rises as its complement, and green is the index itself, which
// alone keeps up to 256 entries apart. With 4 entries, entry 1 is {170, 1, 85}. At least 2 entries
// are needed, as entries - 1 is a divisor.
std::vector<Rgb> distinctPalette(uint32_t entries) {
    std::vector<Rgb> palette(entries);
    for (uint32_t i = 0; i < entries; ++i) {
        const auto level = static_cast<uint8_t>(255 - i * 255 / (entries - 1));
        palette[i] = {level, static_cast<uint8_t>(i), static_cast<uint8_t>(255 - level)};
    }
    return palette;
}

// The four passes of GIF interlacing as start and step. A height of 11 gives 0 8, then 4, then 2 6
// 10, then 1 3 5 7 9, so each row appears once. Passes that start past a small height add nothing.
std::vector<uint32_t> interlacedOrder(uint32_t height) {
    std::vector<uint32_t> order;
    for (const auto& [start, step] : {std::pair{0u, 8u}, {4u, 8u}, {2u, 4u}, {1u, 2u}}) {
        for (uint32_t y = start; y < height; y += step) {
            order.push_back(y);
        }
    }
    return order;
}

// Written with giflib. The first image's palette is the global table, later ones carry local tables.
void writeGif(const fs::path& path, const std::vector<GifImage>& images) {
    // The map returned is giflib's own allocation holding a copy of the colours, so the local
    // vector may go away. Whoever calls makeMap has to release the map with GifFreeMapObject.
    auto makeMap = [](const std::vector<Rgb>& palette) {
        std::vector<GifColorType> colours;
        for (const Rgb& c : palette) {
            colours.push_back({c[0], c[1], c[2]});
        }
        return GifMakeMapObject(static_cast<int>(colours.size()), colours.data());
    };
    int error = 0;
    GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
    // A fatal assertion can only stand in a function returning void, and it leaves this function
    // alone: the test that called writeGif carries on with the failure recorded and perhaps no
    // usable file.
    ASSERT_NE(gif, nullptr) << GifErrorString(error);
    // Graphics control extensions belong to GIF89a, so that version is asked for before the header
    // goes out with the screen descriptor.
    EGifSetGifVersion(gif, true);
    ColorMapObject* global = makeMap(images.at(0).palette);
    // The screen gets the size of the first image, which is why the expected report lines say "on"
    // followed by images[0]'s width and height whichever image they describe.
    ASSERT_EQ(EGifPutScreenDesc(gif, static_cast<int>(images[0].width), static_cast<int>(images[0].height), 8, 0, global),
              GIF_OK);
    for (size_t n = 0; n < images.size(); ++n) {
        const GifImage& image = images[n];
        // A graphics control extension applies to the image that follows it, so it has to be
        // written before that image's descriptor. Delay 0 and unspecified disposal are the values
        // that the info lines leave unmentioned.
        if (image.transparent >= 0) {
            GraphicsControlBlock control{DISPOSAL_UNSPECIFIED, false, 0, image.transparent};
            GifByteType extension[4];
            EGifGCBToExtension(&control, extension);
            ASSERT_EQ(EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, extension), GIF_OK);
        }
        // A null map leaves the image without a local table, so the first image uses the global
        // one. GifFreeMapObject accepts that null below.
        ColorMapObject* local = n == 0 ? nullptr : makeMap(image.palette);
        ASSERT_EQ(EGifPutImageDesc(gif, 0, 0, static_cast<int>(image.width), static_cast<int>(image.height),
                                   image.interlaced, local),
                  GIF_OK);
        GifFreeMapObject(local);
        // Plain files send the rows as 0, 1, 2 and so on; the list is replaced as a whole when the
        // image is interlaced.
        std::vector<uint32_t> order(image.height);
        for (uint32_t y = 0; y < image.height; ++y) {
            order[y] = y;
        }
        if (image.interlaced) {
            order = interlacedOrder(image.height);
        }
        // giflib stores rows in the order it is handed them and does not rearrange them for an
        // interlaced image, so the pass order has to be produced here.
        for (uint32_t y : order) {
            // EGifPutLine takes a mutable buffer while the image is const, so each row is copied
            // out first. Row y covers pixels from y * width up to, but not including, (y + 1) *
            // width.
            std::vector<GifPixelType> line(image.pixels.begin() + y * image.width,
                                           image.pixels.begin() + (y + 1) * image.width);
            ASSERT_EQ(EGifPutLine(gif, line.data(), static_cast<int>(image.width)), GIF_OK);
        }
    }
    ASSERT_EQ(EGifCloseFile(gif, &error), GIF_OK) << GifErrorString(error);
    // giflib worked from its own copies of the table, so this one still belongs to writeGif and is
    // released here.
    GifFreeMapObject(global);
}

// A PNG as libpng reads it back, pixels unpacked to one byte each.
struct Png {
    // The depth and colour type stored in the file, read before libpng unpacks anything. An image
    // reported at 4 bpp still shows 4 here, although pixels holds one byte per pixel.
    int bitDepth = 0;
    int colourType = 0;
    // Stays empty when the file has no PLTE chunk, as with a greyscale PNG.
    std::vector<Rgb> palette;
    std::vector<uint8_t> alpha; // tRNS entries, empty when there is no tRNS chunk
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> pixels; // one byte per pixel; four (red, green, blue, alpha) for RGBA
};

// Returns false when the file cannot be opened or when libpng reports an error; png may then be
// partly filled. Header, palette and alpha are taken before the unpacking is set up, so they
// describe the file, while pixels holds the unpacked form.
bool readPng(const fs::path& path, Png& png) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return false;
    }
    // With no error handler given, libpng's default one prints the message and jumps to the setjmp
    // point below.
    png_structp reader = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(reader);
    // The return point has to be set before the first read call. When libpng jumps back here
    // setjmp returns non-zero, and this branch releases the reader and the file that the normal
    // ending would have released.
    if (setjmp(png_jmpbuf(reader)) != 0) {
        png_destroy_read_struct(&reader, &info, nullptr);
        std::fclose(file);
        return false;
    }
    png_init_io(reader, file);
    png_read_info(reader, info);
    png.width = png_get_image_width(reader, info);
    png.height = png_get_image_height(reader, info);
    png.bitDepth = png_get_bit_depth(reader, info);
    png.colourType = png_get_color_type(reader, info);
    png_colorp colours = nullptr;
    int entries = 0;
    if (png_get_PLTE(reader, info, &colours, &entries) != 0) {
        for (int i = 0; i < entries; ++i) {
            png.palette.push_back({colours[i].red, colours[i].green, colours[i].blue});
        }
    }
    png_bytep alpha = nullptr;
    int alphaCount = 0;
    // For a palette image libpng hands back an array of alpha values. For other colour types tRNS
    // is a single colour and the array pointer is null, hence the second test.
    if (png_get_tRNS(reader, info, &alpha, &alphaCount, nullptr) != 0 && alpha != nullptr) {
        png.alpha.assign(alpha, alpha + alphaCount);
    }
    // Packed pixels of 1, 2 or 4 bits become one byte each with their values unscaled, so palette
    // indices and grey levels can be compared directly with the GIF's indices.
    png_set_packing(reader);
    // Has to follow the packing request and precede the row size. A row of three 1-bit pixels
    // takes 1 byte in the file but 3 after this call, and the buffer is sized from the new figure.
    png_read_update_info(reader, info);
    const size_t rowBytes = png_get_rowbytes(reader, info);
    png.pixels.assign(rowBytes * png.height, 0);
    for (uint32_t y = 0; y < png.height; ++y) {
        png_read_row(reader, png.pixels.data() + y * rowBytes, nullptr);
    }
    png_destroy_read_struct(&reader, &info, nullptr);
    std::fclose(file);
    return true;
}

// Reproduces the singular and plural wording of the tool's report, so the expected lines match for
// a count of one as well.
std::string entriesText(size_t n) {
    return std::to_string(n) + (n == 1 ? " entry" : " entries");
}

struct RenderCase {
    const char* name;
    std::vector<GifImage> images;
    // Needs one value for each image. In the cases below a table of 2 colours is delivered at 1
    // bit, tables of 4, 8 and 16 at 4 bits, and one of 256 at 8 bits.
    std::vector<int> depths; // delivered bits per pixel, per image
};

// Builds the report from the image data, demands exactly that text from both info and render, and
// then reads the PNGs back to compare depth, size, palette, alpha and pixels with what went into
// the GIF.
TEST_F(CliTest, RenderWritesOnePalettePngPerImageAndInfoPrintsTheSameLines) {
    const std::vector<RenderCase> cases = {
        {"two-colours", {{3, 2, distinctPalette(2), {0, 1, 1, 1, 0, 0}}}, {1}},
        {"four-colours-transparent", {{5, 3, distinctPalette(4), patternPixels(5, 3, 4), 2}}, {4}},
        {"eight-colours", {{9, 4, distinctPalette(8), patternPixels(9, 4, 8)}}, {4}},
        {"full-palette-interlaced", {{17, 11, distinctPalette(256), patternPixels(17, 11, 256), -1, true}}, {8}},
        {"two-images",
         {{4, 4, distinctPalette(2), patternPixels(4, 4, 2)}, {6, 5, distinctPalette(16), patternPixels(6, 5, 16), 15}},
         {1, 4}},
    };
    for (const RenderCase& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path gif = dir_ / (std::string(c.name) + ".gif");
        writeGif(gif, c.images);

        std::string expected;
        // For the first case this gives the file's path followed by " image 0: 3x2 at 0,0 on 3x2,
        // 1 bpp, 2 entries, opaque, ended: end of file". Only the last image ends with the file;
        // the ones before it end with "next image".
        for (size_t i = 0; i < c.images.size(); ++i) {
            const GifImage& image = c.images[i];
            expected += gif.string() + " image " + std::to_string(i) + ": " + std::to_string(image.width) + "x" +
                        std::to_string(image.height) + " at 0,0 on " + std::to_string(c.images[0].width) + "x" +
                        std::to_string(c.images[0].height) + ", " + std::to_string(c.depths[i]) + " bpp, " +
                        entriesText(image.palette.size()) + ", " +
                        (image.transparent >= 0 ? "transparent " + std::to_string(image.transparent) : "opaque") +
                        (image.interlaced ? ", interlaced" : "") + ", ended: " + (i + 1 < c.images.size() ? "next image" : "end of file") + "\n";
        }
        expected += gif.string() + ": " + std::to_string(c.images.size()) + (c.images.size() == 1 ? " image" : " images") +
                    ", 0.00 s, no loop\n";

        // info runs before render, while the output folder is still empty, so the check on
        // written() shows that info itself leaves no file behind.
        const ToolRun info = run("info " + quoted(gif));
        EXPECT_EQ(info.status, 0) << info.err;
        EXPECT_EQ(info.out, expected);
        EXPECT_EQ(written(), std::vector<std::string>{});

        const ToolRun render = run("render " + quoted(gif) + " -o .");
        EXPECT_EQ(render.status, 0) << render.err;
        EXPECT_EQ(render.out, expected);
        EXPECT_EQ(render.err, "");
        for (size_t i = 0; i < c.images.size(); ++i) {
            SCOPED_TRACE("image " + std::to_string(i));
            const GifImage& image = c.images[i];
            Png png;
            ASSERT_TRUE(readPng(out_ / (std::string(c.name) + "-" + std::to_string(i) + ".png"), png));
            EXPECT_EQ(png.colourType, PNG_COLOR_TYPE_PALETTE);
            EXPECT_EQ(png.bitDepth, c.depths[i]);
            EXPECT_EQ(png.width, image.width);
            EXPECT_EQ(png.height, image.height);
            EXPECT_EQ(png.palette, image.palette);
            // The tRNS chunk is expected to stop at the transparent entry: index 2 gives 255 255
            // 0, and later entries are opaque by PNG's rules. An opaque image must have no chunk,
            // which reads back as an empty vector.
            std::vector<uint8_t> alpha;
            if (image.transparent >= 0) {
                alpha.assign(image.transparent + 1, 255);
                alpha.back() = 0;
            }
            EXPECT_EQ(png.alpha, alpha);
            EXPECT_EQ(png.pixels, image.pixels);
        }
        // Each case starts with an empty output folder; with files left over, the next case's
        // check that info writes nothing would fail.
        fs::remove_all(out_);
        fs::create_directory(out_);
    }
}

TEST_F(CliTest, IndicesPastThePaletteAreWrittenAsBlackEntries) {
    // Written with 16 colours, then the global table cut to 4: the data still holds indices up to 15.
    const GifImage image{8, 2, distinctPalette(16), patternPixels(8, 2, 16)};
    const fs::path gif = dir_ / "short-table.gif";
    writeGif(gif, {image});
    // Byte 10 is the packed field of the screen descriptor, and its low three bits N declare
    // 2^(N+1) table entries, so 1 means 4. The table starts after 13 bytes of signature and
    // descriptor; the first 12 bytes stay and the 36 bytes of the other twelve entries go.
    std::string bytes = readText(gif);
    bytes[10] = static_cast<char>((bytes[10] & ~7) | 1);
    bytes.erase(13 + 3 * 4, 3 * 12);
    writeBytes(gif, bytes);

    const ToolRun render = run("render " + quoted(gif));
    EXPECT_EQ(render.status, 0) << render.err;
    EXPECT_NE(render.out.find("8x2, 4 bpp, 4 entries"), std::string::npos) << render.out;
    Png png;
    ASSERT_TRUE(readPng(out_ / "short-table-0.png", png));
    // Four real entries, then black up to the highest index in use. The pattern's highest index
    // here is 14, so 15 entries are expected rather than 16.
    std::vector<Rgb> palette(image.palette.begin(), image.palette.begin() + 4);
    palette.resize(*std::max_element(image.pixels.begin(), image.pixels.end()) + 1u, Rgb{0, 0, 0});
    EXPECT_EQ(png.palette, palette);
    EXPECT_EQ(png.pixels, image.pixels);
}

TEST_F(CliTest, ImageWithoutAColourTableIsWrittenAsGreyscaleOfTheDeliveredDepth) {
    const GifImage image{3, 2, distinctPalette(2), {0, 1, 1, 1, 0, 1}};
    const fs::path gif = dir_ / "no-table.gif";
    writeGif(gif, {image});
    std::string bytes = readText(gif);
    // Clearing the whole packed field drops the table flag. The two 3-byte entries after byte 13
    // have to go as well, or the reader would take them for the start of the next block.
    bytes[10] = 0; // no global table flag, and the table itself removed
    bytes.erase(13, 3 * 2);
    writeBytes(gif, bytes);

    const ToolRun render = run("render " + quoted(gif));
    EXPECT_EQ(render.status, 0) << render.err;
    // The comma makes this match the canvas size, which the depth follows, and not the image size,
    // which " at 0,0" follows. The test does not fix a depth but requires the PNG to have the one
    // the report names.
    const std::string marker = "3x2, ";
    const size_t at = render.out.find(marker);
    ASSERT_NE(at, std::string::npos) << render.out;
    EXPECT_NE(render.out.find("bpp, no palette, opaque"), std::string::npos) << render.out;
    Png png;
    ASSERT_TRUE(readPng(out_ / "no-table-0.png", png));
    EXPECT_EQ(png.colourType, PNG_COLOR_TYPE_GRAY);
    // std::stoi stops at the space before "bpp", so the rest of the report can stay in the
    // substring.
    EXPECT_EQ(png.bitDepth, std::stoi(render.out.substr(at + marker.size())));
    EXPECT_EQ(png.alpha, std::vector<uint8_t>{});
    EXPECT_EQ(png.pixels, image.pixels);
}

TEST_F(CliTest, RenderCreatesTheOutputDirectoryAndNamesFilesAfterTheInput) {
    const fs::path gif = dir_ / "Logo.GIF";
    writeGif(gif, {{2, 2, distinctPalette(2), {0, 1, 1, 0}}});
    const ToolRun render = run("render " + quoted(gif) + " -o sub/dir");
    EXPECT_EQ(render.status, 0) << render.err;
    EXPECT_TRUE(fs::exists(out_ / "sub" / "dir" / "Logo-0.png"));
}

TEST_F(CliTest, BadInputIsNamedOnStderrAndNothingIsWritten) {
    struct BadCase {
        const char* file;
        // An empty string and no value mean different things: the first makes a file of zero
        // bytes, the second leaves the path absent.
        std::optional<std::string> content; // none: the file does not exist
        const char* reason;
    };
    // The explicit length of 14 keeps the zero bytes that would otherwise end the string: 6 of
    // signature, 7 of screen descriptor without a table, and the trailer. That file is a
    // well-formed GIF that merely holds no image, so its reason differs from the others.
    const BadCase cases[] = {
        {"text.gif", "this is not a picture\n", "not a GIF file"},
        {"empty.gif", "", "not a GIF file"},
        {"no-image.gif", std::string("GIF89a\x01\x00\x01\x00\x00\x00\x00;", 14), "no image in it"},
        {"missing.gif", std::nullopt, "cannot open"},
    };
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.file);
        const fs::path path = dir_ / c.file;
        if (c.content) {
            writeBytes(path, *c.content);
        }
        for (const std::string command : {"render", "info", "trace"}) {
            SCOPED_TRACE(command);
            const ToolRun result = run(command + " " + quoted(path));
            EXPECT_EQ(result.status, 1);
            // Exactly one line per failure, naming both the path and the reason, and the same from
            // each of the three commands.
            const std::vector<std::string> errLines = lines(result.err);
            ASSERT_EQ(errLines.size(), 1u) << result.err;
            EXPECT_NE(errLines[0].find(path.string()), std::string::npos) << errLines[0];
            EXPECT_NE(errLines[0].find(c.reason), std::string::npos) << errLines[0];
            EXPECT_EQ(written(), std::vector<std::string>{});
        }
    }
}

TEST_F(CliTest, ABadFileDoesNotStopTheOthers) {
    const fs::path bad = dir_ / "bad.gif";
    const fs::path good = dir_ / "good.gif";
    writeBytes(bad, "PNG, really");
    writeGif(good, {{2, 2, distinctPalette(2), {0, 1, 1, 0}}});
    // The bad file comes first on purpose: the good one's PNG then shows that the run went on
    // after the failure, while the status still reports it.
    const ToolRun render = run("render " + quoted(bad) + " " + quoted(good));
    EXPECT_EQ(render.status, 1);
    EXPECT_NE(render.err.find(bad.string()), std::string::npos);
    EXPECT_EQ(written(), std::vector<std::string>{"good-0.png"});
}

TEST_F(CliTest, TruncatedImageKeepsTheRowsDeliveredAndWarns) {
    // 32 pixels of 4 bits make 16-byte rows, which the trace shows whole. A small palette keeps
    // the colour table well before the cut, which then falls in the image data.
    const GifImage image{32, 40, distinctPalette(16), patternPixels(32, 40, 16, 1)};
    const fs::path gif = dir_ / "cut.gif";
    writeGif(gif, {image});
    fs::resize_file(gif, fs::file_size(gif) / 2);

    const ToolRun render = run("render " + quoted(gif));
    EXPECT_EQ(render.status, 0) << "a truncated file is a warning";
    const std::string marker = "ended: ended early after ";
    const size_t at = render.out.find(marker);
    ASSERT_NE(at, std::string::npos) << render.out;
    // std::stoul reads the number and stops at " of 40 rows". The value is not fixed by the test,
    // only required to lie strictly between 0 and 40 and to agree with the warning, the trace and
    // the PNG.
    const auto delivered = static_cast<uint32_t>(std::stoul(render.out.substr(at + marker.size())));
    EXPECT_NE(render.out.find(" of 40 rows"), std::string::npos) << render.out;
    ASSERT_GT(delivered, 0u);
    ASSERT_LT(delivered, 40u);
    EXPECT_NE(render.err.find(gif.string() + ": warning: truncated: image 0 ends after " + std::to_string(delivered) +
                              " of 40 rows"),
              std::string::npos)
        << render.err;

    // The rows as the filter delivered them (past the cut their content is the filter's affair),
    // then index 0 for the rows it never delivered.
    std::vector<uint8_t> expected;
    // Runs the trace on the same file and collects the row bytes it prints, which serve as the
    // reference for the PNG's delivered rows.
    for (const std::string& line : lines(run("trace " + quoted(gif)).out)) {
        const size_t bytes = line.find("16 bytes:");
        // rfind with position 0 can only match at the start of the line, so it works as a "starts
        // with" test. Lines that are not 16-byte rows are skipped.
        if (line.rfind("  SORowData", 0) != 0 || bytes == std::string::npos) {
            continue;
        }
        // 9 is the length of "16 bytes:", which leaves just the hex bytes for the stream to read
        // until the line ends.
        std::istringstream hex(line.substr(bytes + 9));
        for (unsigned byte; hex >> std::hex >> byte;) {
            // Two pixels share a byte with the left one in the high half. The first two pixels of
            // this pattern are 1 and 8, so the first byte is 0x18.
            expected.push_back(static_cast<uint8_t>(byte >> 4));
            expected.push_back(static_cast<uint8_t>(byte & 15));
        }
    }
    // Ties the two commands together: render's row count must equal the number of rows in the
    // trace, at 32 pixels a row.
    ASSERT_EQ(expected.size(), size_t{delivered} * image.width);
    EXPECT_TRUE(std::equal(image.pixels.begin(), image.pixels.begin() + image.width, expected.begin()))
        << "the first row lies before the cut";
    // Grows the expected image to its full 40 rows, filling the undelivered ones with index 0. The
    // pattern itself uses only 1 to 15, so filled rows cannot be mistaken for source rows.
    expected.resize(image.pixels.size(), 0);
    Png png;
    ASSERT_TRUE(readPng(out_ / "cut-0.png", png));
    EXPECT_EQ(png.pixels, expected);
}

// The tool over the real filter with an SOAbort at section start `section` (from 0) of each file:
// the environment for run(), and the option that loads that filter.
std::string abortAtSection(int section) { return "GIFFILTER_TEST_ABORT_SECTION=" + std::to_string(section) + " "; }
// The option goes before the command name, and the trailing space separates the two. The single
// quotes keep a path with spaces in one piece for the shell.
const std::string kAbortingFilter = "--filter '" GIFFILTER_ABORTING_FILTER "' ";

TEST_F(CliTest, AbortedImageIsNamedEarlierImagesAreKeptAndTheNextFileIsRead) {
    // SOAbort comes at the start of each file's second image.
    const fs::path aborted = dir_ / "aborted.gif";
    // Two images are enough: section 0 is completed and written before the abort at section 1. The
    // second file has a single section, so the same setting does not touch it.
    writeGif(aborted, {{2, 2, distinctPalette(2), {0, 1, 1, 0}}, {2, 2, distinctPalette(2), {1, 0, 0, 1}}});
    const fs::path good = dir_ / "after.gif";
    writeGif(good, {{2, 2, distinctPalette(2), {1, 1, 0, 0}}});

    const ToolRun render = run(kAbortingFilter + "render -j 1 " + quoted(aborted) + " " + quoted(good), abortAtSection(1));
    EXPECT_EQ(render.status, 1);
    const std::vector<std::string> errLines = lines(render.err);
    ASSERT_EQ(errLines.size(), 1u) << render.err;
    EXPECT_NE(errLines[0].find(aborted.string() + ": "), std::string::npos) << errLines[0];
    EXPECT_NE(errLines[0].find("image 1"), std::string::npos) << errLines[0];
    EXPECT_NE(errLines[0].find("aborted (code 9)"), std::string::npos) << errLines[0];
    // The image finished before the abort stays on disk, and the file after the aborted one is
    // rendered as usual.
    EXPECT_EQ(written(), (std::vector<std::string>{"aborted-0.png", "after-0.png"}));
}

// Each row gives the arguments, the exit status and a text that must appear on either stream.
// Status 2 stands for a command line that cannot be used, 1 for a failure while running, and 0 for
// help and version.
TEST_F(CliTest, CommandLineErrorsAndHelpHaveTheirOwnStatus) {
    const struct {
        const char* args;
        int status;
        const char* inOutput;
    } cases[] = {
        {"", 2, "giffilter: a command is required"},
        {"frob x.gif", 2, "giffilter: unknown command 'frob'"},
        {"--filter x.so frob", 2, "giffilter: unknown command 'frob'"},
        {"--version", 0, "giffilter 0.1"},
        {"info --files-from /nonexistent/list", 2, "giffilter: --files-from /nonexistent/list: cannot open"},
        {"info --files-from - -", 2, "both want standard input"},
        {"render --coalesce --rgba x.gif", 2, "--rgba"},
        {"render --max-pixels lots x.gif", 2, "--max-pixels"},
        {"render", 2, "files"},
        {"trace a.gif b.gif", 2, ""},
        {"paint x.gif", 2, ""},
        {"info --bogus x.gif", 2, ""},
        {"--filter /nonexistent/libgiffilter.so info x.gif", 1, "cannot load filter /nonexistent/libgiffilter.so"},
        {"--help", 0, "render"},
        {"render --help", 0, "--output"},
        {"info --help", 0, "files"},
        {"trace --help", 0, "file"},
        {"info --xmp bogus x.gif", 2, "--xmp"},
        {"xmp", 2, "file"},
        {"xmp --help", 0, "--output"},
        {"render --help", 0, "--sheet"},
        {"info --help", 0, "--jobs"},
        {"trace --help", 0, "--json"},
        {"info -j 0 x.gif", 2, "--jobs"},
        {"render -j many x.gif", 2, "--jobs"},
        {"render --json x.gif", 2, "--json"},
        {"trace --rgba x.gif", 2, "--rgba"},
        {"trace -j 2 x.gif", 2, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        // Standard input comes from /dev/null, so a command that reads it gets an end of file at
        // once and cannot wait for a terminal.
        const ToolRun result = run(c.args + std::string(" </dev/null"));
        EXPECT_EQ(result.status, c.status);
        // Output and error text are searched together because help goes to one and usage errors to
        // the other. An empty expected text is found in anything, so those rows check only the
        // status and the prefix.
        EXPECT_NE((result.out + result.err).find(c.inOutput), std::string::npos) << result.out << result.err;
        if (c.status == 2) {
            EXPECT_EQ(result.err.rfind("giffilter: ", 0), 0u) << "a usage error says whose it is: " << result.err;
        }
        EXPECT_EQ(written(), std::vector<std::string>{});
    }
}

TEST_F(CliTest, TraceShowsEveryCallInTheHostsOrder) {
    const fs::path gif = dir_ / "tiny.gif";
    // Small enough to write out the full trace by hand: two colours, index 1 transparent, and rows
    // 0 1 and 1 0. The transparent index comes back in the image header line.
    writeGif(gif, {{2, 2, {{255, 0, 0}, {0, 0, 255}}, {0, 1, 1, 0}, 1}});

    std::vector<std::string> expected = {
        "VwStreamOpen " + gif.string() + " -> 0 (opened)",
        "VwStreamSection (image 0)",
        "  SOSectionKind 0x8000",
    };
    // Three properties, each shown as the same block of 19 lines in which only the id, the
    // position and the value change: opening marks, thirteen character codes, the closing mark,
    // the value and the end.
    const std::pair<int, int> properties[] = {{235, 2}, {236, 2}, {237, 1}};
    for (int i = 0; i < 3; ++i) {
        const std::string id = std::to_string(properties[i].first);
        expected.push_back("  SOMarkBegin 0xa0010004 " + std::to_string(i) + " record{" + id + "," +
                           std::to_string(properties[i].second) + "}");
        expected.push_back("  SOMarkBegin 0xa0100000 " + id + " null");
        expected.insert(expected.end(), 13, "  SOPutCode 0x101");
        expected.push_back("  SOMarkEnd 0xa0100000 " + id);
        expected.push_back("  SOValueKind 2 0 " + id);
        expected.push_back("  SOValueData 1 0 -> " + std::to_string(properties[i].second));
        expected.push_back("  SOMarkEnd 0xa0010004 " + std::to_string(i));
    }
    // At 1 bit per pixel, padded to a byte, the row 0 1 becomes 0x40 and the row 1 0 becomes 0x80.
    // SOBreak is answered 0 after the first row and 1 after the last one, where reading ends.
    expected.insert(expected.end(), {
        "  SOSectionInfo 4 0 0",
        "  SOImageHeader size=52 kind=8 width=2 height=2 widthAgain=2 bpp=1 flags=0x10 transparent=1"
        " (f20=1 f28=1 f32=0 f36=0 f44=0)",
        "  SOPaletteBegin",
        "  SOPaletteEntry 255 0 0",
        "  SOPaletteEntry 0 0 255",
        "  SOPaletteEnd",
        "VwStreamRead",
        "  SORowData row 0, 1 byte: 40",
        "  SOBreak 8 0 -> 0",
        "  SORowData row 1, 1 byte: 80",
        "  SOBreak 2 0 -> 1",
        "damage (image 0): end code, pixel 4 of 4 (row 2), 4 from the data, 0 beyond the table, flags 0",
        "VwStreamClose",
        "notes (0)",
    });

    const ToolRun trace = run("trace " + quoted(gif));
    EXPECT_EQ(trace.status, 0) << trace.err;
    // The whole list is compared, so a missing, extra or reordered call fails the test, not only a
    // wrong value.
    EXPECT_EQ(lines(trace.out), expected);
    EXPECT_EQ(written(), std::vector<std::string>{});
}

// Two images after an XMP packet, written by our own writer.
struct XmpGif {
    // The exact bytes handed to the writer; the xmp command has to give them back unchanged.
    std::string packet;
    // Offset of the packet within the file as the writer reports it, compared with the position
    // that the embed mode prints.
    size_t packetPos = 0;
};

// `moreProperties` go into the packet's description after the title and description.
XmpGif writeXmpGif(const fs::path& path, const std::string& moreProperties = "") {
    XmpGif made;
    // The line break inside the description is deliberate: the text report must show it as a
    // backslash and an n so that each property stays on one line, while the JSON report carries
    // the real character.
    made.packet = "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
                  "<rdf:Description rdf:about='' xmlns:dc='http://purl.org/dc/elements/1.1/'>"
                  "<dc:title><rdf:Alt><rdf:li xml:lang='x-default'>Harbour</rdf:li></rdf:Alt></dc:title>"
                  "<dc:description><rdf:Alt><rdf:li xml:lang='x-default'>Two\nlines</rdf:li></rdf:Alt></dc:description>" +
                  moreProperties + "</rdf:Description></rdf:RDF></x:xmpmeta>";
    gifw::Image image;
    image.width = 2;
    image.height = 2;
    image.pixels = {0, 1, 1, 0};
    gifw::GifWriter w;
    w.screen(2, 2, {{0, 0, 0}, {255, 255, 255}}).xmp(made.packet);
    // Asked for once the packet has been added, since the writer only knows its position from then
    // on.
    made.packetPos = w.xmpPacketPos();
    // The same image goes in twice, so tests can tell what is reported per file from what is
    // reported per image.
    w.image(image).image(image).trailer();
    writeBytes(path, std::string(w.bytes().begin(), w.bytes().end()));
    return made;
}

// The image lines of `plain`, `under` after the first: the filter sends the one packet with
// every image, and it is shown once.
std::vector<std::string> withLinesUnderFirstImage(const std::vector<std::string>& plain, const std::vector<std::string>& under) {
    std::vector<std::string> out;
    for (const std::string& line : plain) {
        out.push_back(line);
        // The size is 1 only right after the first line has been copied, so the extra lines go in
        // once. An empty plain list gives an empty result, and under is then not used.
        if (out.size() == 1) {
            out.insert(out.end(), under.begin(), under.end());
        }
    }
    return out;
}

TEST_F(CliTest, XmpModeChoosesWhatInfoRenderAndTraceShowOfThePacket) {
    const fs::path gif = dir_ / "harbour.gif";
    const XmpGif made = writeXmpGif(gif);
    // With the packet turned off the report is the bare one, and it serves as the base that the
    // other modes' lines are inserted into. Its 3 lines are two images and the file's summary.
    const ToolRun plain = run("info --xmp off " + quoted(gif));
    ASSERT_EQ(plain.status, 0) << plain.err;
    ASSERT_EQ(lines(plain.out).size(), 3u);
    // Expected from the packet's two properties: each gives its text and, as a qualifier, its
    // language.
    const std::vector<std::string> props = {"  dc:title[1]: Harbour", "  dc:title[1]/?xml:lang: x-default",
                                            "  dc:description[1]: Two\\nlines", "  dc:description[1]/?xml:lang: x-default"};
    const std::vector<std::string> embed = {"  xmp: packet of " + std::to_string(made.packet.size()) + " bytes at " +
                                            std::to_string(made.packetPos)};
    // info without the option must equal the props mode, which shows that props is the default
    // there. render with embed prints the same lines as info with embed.
    const struct {
        std::string args;
        std::vector<std::string> under;
    } cases[] = {
        {"info", props},
        {"info --xmp props", props},
        {"info --xmp embed", embed},
        {"render -o . --xmp embed", embed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const ToolRun result = run(c.args + " " + quoted(gif));
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(lines(result.out), withLinesUnderFirstImage(lines(plain.out), c.under));
    }

    // In the trace the packet's lines come with both images, hence a count of 2, unlike the
    // reports above that show them once. With the packet off, the mark must not occur at all.
    const struct {
        std::string args;
        std::string line;
        size_t count;
    } traces[] = {
        {"trace", "  SOMarkBegin 0x80400001 1 docprop{dc:title[0] \"Harbour\"}", 2},
        {"trace --xmp embed", "  SOEmbedAttr 193 8 " + std::to_string(made.packetPos) + " " + std::to_string(made.packet.size()), 2},
        {"trace --xmp off", "  SOMarkBegin 0x80400000 268435456 null", 0},
    };
    for (const auto& t : traces) {
        SCOPED_TRACE(t.args);
        const ToolRun result = run(t.args + " " + quoted(gif));
        EXPECT_EQ(result.status, 0) << result.err;
        const std::vector<std::string> got = lines(result.out);
        EXPECT_EQ(static_cast<size_t>(std::count(got.begin(), got.end(), t.line)), t.count) << result.out;
    }
}

TEST_F(CliTest, XmpWritesThePacketsBytesOrSaysThereIsNone) {
    const fs::path gif = dir_ / "harbour.gif";
    const XmpGif made = writeXmpGif(gif);

    const ToolRun toFile = run("xmp " + quoted(gif) + " -o packet.xmp");
    EXPECT_EQ(toFile.status, 0) << toFile.err;
    // With an output file the packet must not appear on standard output as well.
    EXPECT_EQ(toFile.out, "");
    EXPECT_EQ(readText(out_ / "packet.xmp"), made.packet);

    const ToolRun toStdout = run("xmp " + quoted(gif));
    EXPECT_EQ(toStdout.status, 0) << toStdout.err;
    EXPECT_EQ(toStdout.out, made.packet);

    const fs::path plainGif = dir_ / "plain.gif";
    writeGif(plainGif, {{2, 2, distinctPalette(2), {0, 1, 1, 0}}});
    const fs::path notGif = dir_ / "not.gif";
    writeBytes(notGif, "plain text");
    // Three ways to end without a packet: a valid GIF that has none, a file of another kind, and a
    // path that does not exist. Each has its own reason on standard error.
    const struct {
        fs::path file;
        std::string error;
    } failures[] = {
        {plainGif, "no XMP packet before any image"},
        {notGif, "not a GIF file"},
        {dir_ / "missing.gif", "cannot open: No such file or directory"},
    };
    for (const auto& f : failures) {
        SCOPED_TRACE(f.file);
        const ToolRun result = run("xmp " + quoted(f.file) + " -o never.xmp");
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "giffilter: " + f.file.string() + ": " + f.error + "\n");
    }
    // Checked after the failures, so it also shows that none of them created never.xmp.
    EXPECT_EQ(written(), std::vector<std::string>{"packet.xmp"});
}

// ---- batches: directories, jobs, JSON, RGBA, sheets, the progress bar ----

using nlohmann::json;

std::vector<json> jsonLines(const std::string& text) {
    std::vector<json> objects;
    for (const std::string& line : lines(text)) {
        objects.push_back(json::parse(line)); // throws, failing the test, on a line that is not JSON
    }
    return objects;
}

// The file an info or render line is about: the text before " image N: ".
std::vector<std::string> filesInOrder(const std::string& out) {
    std::vector<std::string> files;
    for (const std::string& line : lines(out)) {
        // The last " image " is taken, so a path that contains the word is still cut correctly.
        // Summary lines end in "1 image," or "2 images," and do not match, as the search text
        // needs a space after it.
        const size_t at = line.rfind(" image ");
        // Only neighbouring repeats are folded. A file whose lines were interleaved with another's
        // would show up twice, and the order comparison would fail.
        if (at != std::string::npos && (files.empty() || files.back() != line.substr(0, at))) {
            files.push_back(line.substr(0, at));
        }
    }
    return files;
}

// A 2x2 checkerboard for tests that care about names, order and status and not about the picture.
const GifImage kSmall{2, 2, distinctPalette(2), {0, 1, 1, 0}};

TEST_F(CliTest, DirectoriesGiveEveryFileUnderThemSortedAndAnyJobCountPrintsTheSame) {
    const fs::path tree = dir_ / "tree";
    fs::create_directories(tree / "sub" / "deeper");
    fs::create_directories(tree / "empty-subdir");
    // A larger first file, so that with several jobs later files tend to finish before it.
    writeGif(tree / "a.gif", {{600, 400, distinctPalette(256), patternPixels(600, 400, 256)}});
    // A name with a colon and a comma and no extension: a directory walk takes files whatever they
    // are called, and such characters must come through unharmed.
    writeGif(tree / "sub" / "b:c,d", {kSmall});
    writeGif(tree / "sub" / "deeper" / "Z.GIF", {kSmall, kSmall});
    writeBytes(tree / "sub" / "notes.txt", "not a picture");
    writeGif(tree / "sub" / "truncated.gif", {{32, 40, distinctPalette(16), patternPixels(32, 40, 16, 1)}});
    fs::resize_file(tree / "sub" / "truncated.gif", fs::file_size(tree / "sub" / "truncated.gif") / 2);
    const fs::path loose = dir_ / "loose.gif";
    writeGif(loose, {kSmall});

    // The loose file is named before the tree and is reported before it: arguments keep their
    // order, and sorting applies to the files inside a directory.
    const std::string args = quoted(loose) + " " + quoted(tree);
    // The single-job run is the reference; its order is spelled out below, and the parallel runs
    // are then compared with it byte for byte.
    const ToolRun one = run("info -j 1 " + args);
    EXPECT_EQ(one.status, 1);
    EXPECT_EQ(filesInOrder(one.out),
              (std::vector<std::string>{loose.string(), (tree / "a.gif").string(), (tree / "sub" / "b:c,d").string(),
                                        (tree / "sub" / "deeper" / "Z.GIF").string(),
                                        (tree / "sub" / "truncated.gif").string()}));
    const std::vector<std::string> errLines = lines(one.err);
    // One error for the text file and one warning for the cut GIF, in the order of the files. The
    // error alone accounts for status 1, as a truncation by itself leaves 0.
    ASSERT_EQ(errLines.size(), 2u) << one.err;
    EXPECT_EQ(errLines[0].rfind("giffilter: " + (tree / "sub" / "notes.txt").string() + ": not a GIF file", 0), 0u);
    EXPECT_EQ(errLines[1].rfind("giffilter: " + (tree / "sub" / "truncated.gif").string() + ": warning: ", 0), 0u);

    for (const char* jobs : {"2", "8"}) {
        SCOPED_TRACE(jobs);
        const ToolRun many = run("info -j " + std::string(jobs) + " " + args);
        EXPECT_EQ(many.status, one.status);
        EXPECT_EQ(many.out, one.out);
        EXPECT_EQ(many.err, one.err);
    }

    // Inside the tree an empty folder went unmentioned, but named by itself it is an error, since
    // there is nothing to process.
    const ToolRun empty = run("info " + quoted(tree / "empty-subdir"));
    EXPECT_EQ(empty.status, 1);
    EXPECT_EQ(empty.err, "giffilter: " + (tree / "empty-subdir").string() + ": no file in directory\n");
}

TEST_F(CliTest, RenderWritesFilesUnderADirectoryAtTheirPlaceUnderTheOutput) {
    const fs::path tree = dir_ / "tree";
    fs::create_directories(tree / "sub");
    writeGif(tree / "top.gif", {kSmall});
    writeGif(tree / "sub" / "x:1,2", {kSmall, kSmall});
    // Dropping ".gif" leaves x:1,2, which the file before it in sorted order has already claimed,
    // so this one is refused and its PNG cannot overwrite the other's.
    writeGif(tree / "sub" / "x:1,2.gif", {kSmall}); // renders to the same names: skipped
    const ToolRun render = run("render -j 3 " + quoted(tree) + " -o rendered");
    EXPECT_EQ(render.status, 1);
    EXPECT_EQ(render.err, "giffilter: " + (tree / "sub" / "x:1,2.gif").string() +
                              ": skipped: an earlier file also renders to sub/x:1,2-N.png\n");
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(out_ / "rendered")) {
        if (entry.is_regular_file()) {
            names.push_back(entry.path().lexically_relative(out_ / "rendered").string());
        }
    }
    // A directory iterator promises no order, so the names are sorted before the comparison.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"sub/x:1,2-0.png", "sub/x:1,2-1.png", "top-0.png"}));
}

TEST_F(CliTest, ABatchExitsWithTheWorstOfItsFiles) {
    writeGif(dir_ / "good.gif", {kSmall});
    writeGif(dir_ / "good2.gif", {kSmall});
    writeBytes(dir_ / "bad.gif", "GIF? no");
    writeGif(dir_ / "cut.gif", {{32, 40, distinctPalette(16), patternPixels(32, 40, 16, 1)}});
    fs::resize_file(dir_ / "cut.gif", fs::file_size(dir_ / "cut.gif") / 2);
    fs::create_directory(dir_ / "all");
    // The folder gets one good and one bad file, to show that a failure found by a directory walk
    // counts the same as one named on the command line.
    for (const char* name : {"good.gif", "bad.gif"}) {
        fs::copy_file(dir_ / name, dir_ / "all" / name);
    }
    const struct {
        const char* files;
        int status;
    } cases[] = {
        {"good.gif good2.gif", 0},
        {"good.gif cut.gif", 0}, // an image that ended early is a warning
        {"good.gif bad.gif good2.gif", 1},
        {"missing.gif good.gif", 1},
        {"all", 1},
    };
    for (const auto& c : cases) {
        std::string files;
        // Splits the list at spaces. Reading the last word also reaches the end of the stream, so
        // the loop stops without an empty extra name as long as the list does not end in a space.
        for (std::istringstream in(c.files); !in.eof();) {
            std::string name;
            in >> name;
            files += " " + quoted(dir_ / name);
        }
        // The status must not depend on the kind of report, the number of jobs or the render
        // options, so each list of files runs through four commands.
        for (const std::string command : {"info -j 4", "info --json -j 4", "render -j 4 -o r", "render -j 1 --rgba --sheet -o r"}) {
            SCOPED_TRACE(command + " " + c.files);
            EXPECT_EQ(run(command + files).status, c.status);
        }
    }
}

TEST_F(CliTest, InfoJsonGivesOneObjectPerFileInInputOrder) {
    writeGif(dir_ / "clear.gif", {{5, 3, distinctPalette(4), patternPixels(5, 3, 4), 2},
                                  {6, 5, distinctPalette(16), patternPixels(6, 5, 16)}});
    const XmpGif made = writeXmpGif(dir_ / "harbour.gif",
                                    "<dc:creator><rdf:Seq><rdf:li>Ann</rdf:li><rdf:li>Bo</rdf:li></rdf:Seq></dc:creator>"
                                    "<dc:subject><rdf:Bag><rdf:li>sea</rdf:li></rdf:Bag></dc:subject>");
    writeGif(dir_ / "cut.gif", {{32, 40, distinctPalette(16), patternPixels(32, 40, 16, 1)}});
    fs::resize_file(dir_ / "cut.gif", fs::file_size(dir_ / "cut.gif") / 2);
    writeBytes(dir_ / "text.gif", "plain text");

    // An alternative or plain text appears as a string and a list as an array, even with a single
    // item, as dc:subject shows.
    const json props = {{"dc:title", "Harbour"}, {"dc:description", "Two\nlines"}, {"dc:creator", {"Ann", "Bo"}},
                        {"dc:subject", {"sea"}}};
    // The record of an image that decoded without trouble. Its counts follow from the size: 5x3
    // gives endPixel and pixelsFromData 15, and endRow and rowsDelivered 3.
    const auto image = [](uint32_t width, uint32_t height, uint32_t bits, uint32_t entries, json transparent,
                          const char* ended, json xmp = nullptr) {
        return json{{"width", width},           {"height", height}, {"left", 0}, {"top", 0}, {"delay", 0},
                    {"disposal", 0},            {"bitsPerPixel", bits},
                    {"paletteEntries", entries}, {"transparentIndex", transparent},
                    {"ended", ended},           {"rowsDelivered", height}, {"interlaced", false},
                    {"xmp", xmp},
                    {"damage", {{"end", "end code"}, {"endNumber", 1}, {"endPixel", width * height},
                                {"endRow", height}, {"pixelsFromData", width * height}, {"beyondTable", 0},
                                {"flags", 0}, {"codesFollow", false}, {"dataFollows", false}}}};
    };
    // Each file's canvas is its first image's size.
    const auto file = [&](const char* name, json images) {
        return json{{"file", (dir_ / name).string()}, {"ok", true}, {"openStatus", 0},
                    {"canvas", {{"width", images[0]["width"]}, {"height", images[0]["height"]}}},
                    {"loopCount", nullptr}, {"imageCount", images.size()}, {"durationMs", 0}, {"images", images},
                    {"notes", json::array()}};
    };
    // Written as though the file were whole. The few fields that depend on where the decoding
    // stopped are checked one at a time further down and then replaced by these values.
    json cut = file("cut.gif", {image(32, 40, 4, 16, nullptr, "early")});
    // A file that failed keeps the same members as a good one, with null for what could not be
    // learned and an empty list of images, so a reader can rely on the members being there.
    json failed = {{"file", (dir_ / "text.gif").string()}, {"ok", false},
                   {"error", "not a GIF file"}, {"openStatus", nullptr},
                   {"canvas", nullptr}, {"loopCount", nullptr}, {"imageCount", 0}, {"durationMs", nullptr},
                   {"images", json::array()}, {"notes", nullptr}};
    json missing = {{"file", (dir_ / "missing.gif").string()}, {"ok", false},
                    {"error", "cannot open: No such file or directory"}, {"openStatus", nullptr},
                    {"canvas", nullptr}, {"loopCount", nullptr}, {"imageCount", 0}, {"durationMs", nullptr},
                    {"images", json::array()}, {"notes", nullptr}};
    json embedded = file("harbour.gif", {image(2, 2, 1, 2, nullptr, "next image"), image(2, 2, 1, 2, nullptr, "end of file")});
    // In the embed mode an image carries the packet's place instead of its properties: xmp stays
    // null and xmpPacket is added.
    for (json& i : embedded["images"]) {
        i["xmpPacket"] = {{"offset", made.packetPos}, {"length", made.packet.size()}};
    }

    const ToolRun result = run("info --json -j 3 " + quoted(dir_ / "clear.gif") + " " + quoted(dir_ / "harbour.gif") + " " +
                               quoted(dir_ / "cut.gif") + " " + quoted(dir_ / "text.gif") + " " +
                               quoted(dir_ / "missing.gif"));
    // The text file and the missing file make the status 1, yet each still gets its own object in
    // the place its argument had.
    EXPECT_EQ(result.status, 1);
    // Kept mutable because the cut file's record is adjusted before it is compared.
    std::vector<json> got = jsonLines(result.out);
    ASSERT_EQ(got.size(), 5u) << result.out;
    // How far the cut file decodes is the filter's affair; that it says so is the tool's.
    json& cutImage = got[2]["images"][0];
    ASSERT_TRUE(cutImage["rowsDelivered"].is_number()) << got[2];
    EXPECT_GT(cutImage["rowsDelivered"], 0);
    EXPECT_LT(cutImage["rowsDelivered"], 40);
    // Replaced only after the range and type have been checked, so the comparison of the whole
    // object covers the remaining members exactly.
    cutImage["rowsDelivered"] = 40;
    EXPECT_EQ(cutImage["damage"]["end"], "data cut") << got[2];
    cutImage["damage"] = cut["images"][0]["damage"];
    ASSERT_EQ(got[2]["warnings"].size(), 1u) << got[2];
    EXPECT_NE(got[2]["warnings"][0].get<std::string>().find("truncated: image 0 ends after"), std::string::npos);
    // The expected record has no warnings member, so it is removed once its single entry has been
    // checked.
    got[2].erase("warnings");
    EXPECT_EQ(got[0], file("clear.gif", {image(5, 3, 4, 4, 2, "next image"), image(6, 5, 4, 16, nullptr, "end of file")}));
    json harbour = file("harbour.gif", {image(2, 2, 1, 2, nullptr, "next image", props),
                                        image(2, 2, 1, 2, nullptr, "end of file", props)});
    ASSERT_TRUE(got[1]["xmpProperties"].is_array()) << got[1];
    harbour["xmpProperties"] = got[1]["xmpProperties"]; // what the toolkit reads is the reports test's affair
    EXPECT_EQ(got[1], harbour);
    EXPECT_EQ(got[2], cut);
    EXPECT_EQ(got[3], failed);
    EXPECT_EQ(got[4], missing);

    const ToolRun embed = run("info --json --xmp embed " + quoted(dir_ / "harbour.gif"));
    EXPECT_EQ(embed.status, 0) << embed.err;
    EXPECT_EQ(jsonLines(embed.out), std::vector<json>{embedded});
}

// Runs both forms on the same file and pairs them line by line, then looks for particular objects
// to check how arguments, answers and data are represented.
TEST_F(CliTest, TraceJsonHasAnObjectForEachLineOfTheTextTrace) {
    const fs::path gif = dir_ / "tiny.gif";
    writeGif(gif, {{2, 2, {{255, 0, 0}, {0, 0, 255}}, {0, 1, 1, 0}, 1}});
    const ToolRun text = run("trace " + quoted(gif));
    const ToolRun asJson = run("trace --json " + quoted(gif));
    ASSERT_EQ(text.status, 0) << text.err;
    ASSERT_EQ(asJson.status, 0) << asJson.err;
    const std::vector<std::string> textLines = lines(text.out);
    const std::vector<json> objects = jsonLines(asJson.out);
    ASSERT_EQ(objects.size(), textLines.size());
    for (size_t i = 0; i < objects.size(); ++i) {
        // An object is named by either "entry" or "call", and that name equals the first word of
        // the matching text line. Reading with >> skips the two spaces that indent the calls.
        const std::string name = objects[i].contains("entry") ? objects[i]["entry"] : objects[i]["call"];
        std::istringstream words(textLines[i]);
        std::string first;
        words >> first;
        EXPECT_EQ(name, first) << "line " << i;
    }
    // Counts exact matches of the whole object, so a record with an extra member or a different
    // type is not counted.
    const auto has = [&](const json& object) { return std::count(objects.begin(), objects.end(), object); };
    EXPECT_EQ(objects.front(), (json{{"entry", "VwStreamOpen"}, {"file", gif.string()}, {"status", 0}}));
    EXPECT_EQ(has({{"entry", "VwStreamSection"}, {"image", 0}}), 1);
    EXPECT_EQ(has({{"entry", "VwStreamRead"}}), 1);
    EXPECT_EQ(has({{"call", "SOBreak"}, {"args", {8, 0}}, {"answer", 0}}), 1);
    EXPECT_EQ(has({{"call", "SOBreak"}, {"args", {2, 0}}, {"answer", 1}}), 1);
    EXPECT_EQ(has({{"call", "SORowData"}, {"args", json::array()}, {"row", 1}, {"data", "80"}}), 1);
    EXPECT_EQ(has({{"call", "SOPaletteEntry"}, {"args", {0, 0, 255}}}), 1);
    // Two of the three properties have the value 2, the image's width and height both being 2, so
    // the same object occurs twice.
    EXPECT_EQ(has({{"call", "SOValueData"}, {"args", {1, 0}}, {"value", 2}}), 2);
    // value() falls back to an empty string for objects without a "call" member, so the search
    // passes over the entry records without throwing.
    const auto header = std::find_if(objects.begin(), objects.end(),
                                     [](const json& o) { return o.value("call", "") == "SOImageHeader"; });
    ASSERT_NE(header, objects.end());
    EXPECT_EQ((*header)["args"], json::array());
    EXPECT_EQ((*header)["header"]["width"], 2);
    EXPECT_EQ((*header)["header"]["transparentIndex"], 1);
}

TEST_F(CliTest, TraceGivesTheCauseBesideSOAbort) {
    // The one code SOAbort gets does not say why; the cause byte of the instance does.
    const fs::path gif = dir_ / "one.gif";
    writeGif(gif, {{2, 2, distinctPalette(2), {0, 1, 1, 0}}});
    // The expected name comes from the library's own function, so the test follows a change of
    // wording and only requires that the tool prints that text.
    const std::string cause = gfFatalCauseName(GF_FATAL_STORE_ALLOCATION);
    // Section 0 is the file's only image, so the abort comes before any row, and the trace must
    // still show the SOAbort line.
    const ToolRun text = run(kAbortingFilter + "trace " + quoted(gif), abortAtSection(0));
    EXPECT_EQ(text.status, 1);
    const std::vector<std::string> textLines = lines(text.out);
    EXPECT_EQ(std::count(textLines.begin(), textLines.end(), "  SOAbort 9 (" + cause + ")"), 1) << text.out;

    const ToolRun asJson = run(kAbortingFilter + "trace --json " + quoted(gif), abortAtSection(0));
    EXPECT_EQ(asJson.status, 1);
    const std::vector<json> objects = jsonLines(asJson.out);
    const json abort = {{"call", "SOAbort"}, {"args", {9}}, {"cause", cause}};
    EXPECT_EQ(std::count(objects.begin(), objects.end(), abort), 1) << asJson.out;
}

// Red, green, blue, alpha of each pixel of `image` as a viewer shows it.
std::vector<uint8_t> expectedRgba(const GifImage& image) {
    std::vector<uint8_t> rgba;
    // The transparent index is -1 for an opaque image, which no byte equals, so its pixels get
    // alpha 255. A transparent pixel keeps its palette colour and only its alpha becomes 0. An
    // index past the palette throws through at().
    for (const uint8_t index : image.pixels) {
        const Rgb& colour = image.palette.at(index);
        rgba.insert(rgba.end(), colour.begin(), colour.end());
        rgba.push_back(index == image.transparent ? 0 : 255);
    }
    return rgba;
}

// Covers transparency in a small table, transparency in a full one, and an opaque image in one
// file, because each image has its own palette and transparent index.
TEST_F(CliTest, RgbaLooksUpThePaletteAndClearsTheTransparentIndex) {
    const std::vector<GifImage> images = {{5, 3, distinctPalette(4), patternPixels(5, 3, 4), 2},
                                          {7, 4, distinctPalette(256), patternPixels(7, 4, 256), 200},
                                          {6, 5, distinctPalette(2), patternPixels(6, 5, 2)}};
    writeGif(dir_ / "three.gif", images);
    const ToolRun render = run("render --rgba " + quoted(dir_ / "three.gif"));
    EXPECT_EQ(render.status, 0) << render.err;
    for (size_t i = 0; i < images.size(); ++i) {
        SCOPED_TRACE(i);
        const std::string stem = "three-" + std::to_string(i);
        Png palette, rgba;
        ASSERT_TRUE(readPng(out_ / (stem + ".png"), palette)) << "the palette PNG is still written";
        ASSERT_TRUE(readPng(out_ / (stem + ".rgba.png"), rgba));
        EXPECT_EQ(rgba.colourType, PNG_COLOR_TYPE_RGBA);
        EXPECT_EQ(rgba.bitDepth, 8);
        EXPECT_EQ(rgba.width, images[i].width);
        EXPECT_EQ(rgba.height, images[i].height);
        EXPECT_EQ(rgba.pixels, expectedRgba(images[i]));
    }

    // Without a colour table the indices are grey levels, as the greyscale PNG shows them.
    const fs::path noTable = dir_ / "no-table.gif";
    writeGif(noTable, {{3, 2, distinctPalette(2), {0, 1, 1, 1, 0, 1}}});
    // The same cut as in the greyscale test above: flag cleared and the 6 bytes of the table
    // removed.
    std::string bytes = readText(noTable);
    bytes[10] = 0;
    bytes.erase(13, 3 * 2);
    writeBytes(noTable, bytes);
    ASSERT_EQ(run("render --rgba " + quoted(noTable)).status, 0);
    Png grey, rgba;
    ASSERT_TRUE(readPng(out_ / "no-table-0.png", grey));
    ASSERT_TRUE(readPng(out_ / "no-table-0.rgba.png", rgba));
    std::vector<uint8_t> expected;
    for (const uint8_t value : grey.pixels) {
        // Stretches the stored grey levels to 0 to 255 by the depth in use: at 1 bit the value 1
        // becomes 255, while at 4 bits it would become 17.
        const auto level = static_cast<uint8_t>(value * 255 / ((1 << grey.bitDepth) - 1));
        expected.insert(expected.end(), {level, level, level, 255});
    }
    EXPECT_EQ(rgba.pixels, expected);
}

// Where the `width` x `height` block of RGBA `pixels` sits whole in `sheet`, if anywhere.
std::optional<std::pair<uint32_t, uint32_t>> findBlock(const Png& sheet, const std::vector<uint8_t>& pixels,
                                                       uint32_t width, uint32_t height) {
    // Adding the block's size before comparing avoids an unsigned subtraction that would wrap. A
    // block larger than the sheet leaves the loops without a pass, and the result is empty.
    for (uint32_t top = 0; top + height <= sheet.height; ++top) {
        for (uint32_t left = 0; left + width <= sheet.width; ++left) {
            bool same = true;
            // Rows are compared until one differs. Four bytes make a pixel, so row y of the block
            // starts at y * width * 4, and in the sheet the offset is that of row top + y plus
            // left pixels.
            for (uint32_t y = 0; y < height && same; ++y) {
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

TEST_F(CliTest, SheetShowsTheImagesOfAFileInAGridWithinItsCap) {
    const std::vector<GifImage> images = {{5, 3, distinctPalette(4), patternPixels(5, 3, 4), 2},
                                          {7, 4, distinctPalette(16), patternPixels(7, 4, 16)},
                                          {3, 6, distinctPalette(8), patternPixels(3, 6, 8), 0}};
    writeGif(dir_ / "three.gif", images);
    const ToolRun render = run("render --sheet " + quoted(dir_ / "three.gif"));
    EXPECT_EQ(render.status, 0) << render.err;
    EXPECT_TRUE(fs::exists(out_ / "three-0.png"));
    Png sheet;
    ASSERT_TRUE(readPng(out_ / "three-sheet.png", sheet));
    EXPECT_EQ(sheet.colourType, PNG_COLOR_TYPE_RGBA);
    std::vector<std::pair<uint32_t, uint32_t>> places;
    for (const GifImage& image : images) {
        // The images are located by content, so the test does not fix the cell size or the
        // margins. A block is found only if it was copied unscaled and with its alpha.
        const auto place = findBlock(sheet, expectedRgba(image), image.width, image.height);
        ASSERT_TRUE(place.has_value()) << image.width << "x" << image.height << " is not on the sheet whole";
        places.push_back(*place);
    }
    // With three images these two comparisons are enough to show two columns: the second image is
    // to the right of the first, and the third below it.
    EXPECT_LT(places[0].first, places[1].first) << "the first two side by side";
    EXPECT_GT(places[2].second, places[0].second) << "the third on the next row";
    // Three corners must be transparent, which shows a margin at the top, left, right and bottom.
    // The +3 picks the alpha byte of the pixel.
    for (const auto& [x, y] : {std::pair{0u, 0u}, {sheet.width - 1, 0u}, {0u, sheet.height - 1}}) {
        EXPECT_EQ(sheet.pixels[(size_t{y} * sheet.width + x) * 4 + 3], 0) << "a clear gap at " << x << "," << y;
    }

    // 70 images of one colour each, too large to fit unscaled: the first 64 are shown, scaled down.
    std::vector<GifImage> many;
    // 64 squares of 300x300 cover 5,760,000 pixels, more than the 4,194,304 of a 2048x2048 sheet,
    // so scaling is needed however they are arranged. Image n is filled with index n, which
    // identifies it by its colour.
    for (uint32_t n = 0; n < 70; ++n) {
        many.push_back({300, 300, distinctPalette(256), std::vector<uint8_t>(300 * 300, static_cast<uint8_t>(n))});
    }
    writeGif(dir_ / "many.gif", many);
    writeGif(dir_ / "wide.gif", {{3000, 10, distinctPalette(2), patternPixels(3000, 10, 2)}});
    ASSERT_EQ(run("render --sheet -o sheets " + quoted(dir_ / "many.gif") + " " + quoted(dir_ / "wide.gif")).status, 0);
    Png manySheet, wideSheet;
    ASSERT_TRUE(readPng(out_ / "sheets" / "many-sheet.png", manySheet));
    ASSERT_TRUE(readPng(out_ / "sheets" / "wide-sheet.png", wideSheet));
    EXPECT_LE(manySheet.width, 2048u);
    EXPECT_LE(manySheet.height, 2048u);
    EXPECT_LE(wideSheet.width, 2048u);
    // Scaling a 3000x10 image down to the permitted width shrinks its height too, which must not
    // reach zero.
    EXPECT_GE(wideSheet.height, 1u);
    // An image of one colour keeps that colour when scaled, so the set of opaque colours tells
    // which images are shown. Equality with the first 64 palette entries rules out both a missing
    // image and one of the last six.
    std::set<Rgb> colours;
    for (size_t i = 0; i < manySheet.pixels.size(); i += 4) {
        if (manySheet.pixels[i + 3] == 255) {
            colours.insert({manySheet.pixels[i], manySheet.pixels[i + 1], manySheet.pixels[i + 2]});
        }
    }
    const std::vector<Rgb> palette = distinctPalette(256);
    EXPECT_EQ(colours, std::set<Rgb>(palette.begin(), palette.begin() + 64));
}

// Runs the tool with stderr on a pseudo-terminal `columns` wide and stdout into `stdoutFile`;
// returns what reached the terminal.
std::string runOnTerminal(const fs::path& workDir, const std::string& args, const fs::path& stdoutFile,
                          unsigned short columns, int& status) {
    // openpty gives two ends: terminal is the one this function reads, and side is the one the
    // tool sees as its terminal, with the requested width set on it.
    int terminal = -1, side = -1;
    winsize size{};
    size.ws_row = 24;
    size.ws_col = columns;
    if (openpty(&terminal, &side, nullptr, nullptr, &size) != 0) {
        ADD_FAILURE() << "openpty failed";
        return {};
    }
    // exec replaces the shell by the tool, so the status collected below is the tool's own.
    // Standard output goes to a file and only standard error is left on the terminal.
    const std::string command = "cd '" + workDir.string() + "' && exec '" GIFFILTER_BUILD_DIR "/giffilter' " + args +
                                " >'" + stdoutFile.string() + "' </dev/null";
    const pid_t child = fork();
    // In the child, standard error is pointed at the terminal and both original descriptors are
    // closed. _exit is reached only if the shell cannot be started, and it skips the exit handlers
    // inherited from the test program.
    if (child == 0) {
        dup2(side, STDERR_FILENO);
        close(terminal);
        close(side);
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    // The parent's copy has to be closed: as long as one descriptor of that end is open, the read
    // below would not see the end and the loop would wait for ever.
    close(side);
    std::string seen;
    char buffer[4096];
    // Once the last writer has closed its end, read returns 0 or an error, on Linux EIO, and
    // either one ends the loop. Reading everything before waitpid keeps a child from blocking on a
    // full terminal buffer.
    for (ssize_t n; (n = read(terminal, buffer, sizeof buffer)) > 0;) {
        seen.append(buffer, static_cast<size_t>(n));
    }
    close(terminal);
    int raw = 0;
    waitpid(child, &raw, 0);
    // A tool ended by a signal has no exit status and is reported as -1, which matches none of the
    // statuses the tests expect.
    status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return seen;
}

TEST_F(CliTest, ProgressBarIsDrawnOnATerminalForBatchesAndClearedAtTheEnd) {
    writeGif(dir_ / "a.gif", {kSmall});
    writeGif(dir_ / "b.gif", {kSmall, kSmall});
    const std::string both = "info -j 2 " + quoted(dir_ / "a.gif") + " " + quoted(dir_ / "b.gif");
    // This run has its error stream redirected and not on a terminal; it gives the reference
    // report and shows that no bar is drawn there.
    const ToolRun plain = run(both);
    ASSERT_EQ(plain.status, 0);
    EXPECT_EQ(plain.err, "") << "no bar when stderr is not a terminal";

    for (const unsigned short columns : {uint16_t{100}, uint16_t{40}}) {
        SCOPED_TRACE(columns);
        int status = -1;
        const std::string bar = runOnTerminal(out_, both, dir_ / "stdout.txt", columns, status);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(readText(dir_ / "stdout.txt"), plain.out) << "the report is the same on a terminal";
        // Each drawing begins by returning to the start of the line, the very first one included,
        // so a new state overwrites the old one.
        ASSERT_EQ(bar.rfind("\r", 0), 0u) << bar;
        // Return to the first column and erase to the end of the line. As the last thing written,
        // it leaves nothing of the bar on the screen.
        const std::string clear = "\r\x1b[K";
        ASSERT_GE(bar.size(), clear.size());
        EXPECT_EQ(bar.substr(bar.size() - clear.size()), clear) << "cleared at the end";
        EXPECT_NE(bar.find("/2 files"), std::string::npos) << bar;
        // The count of files must appear at both widths, whereas the other parts are demanded only
        // where there is room for them.
        if (columns >= 100) {
            for (const char* part : {" images", " MB/s", " left"}) {
                EXPECT_NE(bar.find(part), std::string::npos) << part << " in " << bar;
            }
        }
        // Splits the output at the returns and measures what is visible before the erase sequence.
        // It must stay below the number of columns, since a wrapped line could not be overwritten
        // by a return.
        std::istringstream draws(bar);
        for (std::string draw; std::getline(draws, draw, '\r');) {
            const size_t end = draw.find("\x1b[K");
            EXPECT_LT(end == std::string::npos ? draw.size() : end, size_t{columns}) << "fits the terminal: " << draw;
        }
    }

    int status = -1;
    EXPECT_EQ(runOnTerminal(out_, "info " + quoted(dir_ / "a.gif"), dir_ / "one.txt", 100, status), "")
        << "no bar for a single file";
    EXPECT_EQ(status, 0);
}

TEST_F(CliTest, CorpusBatchGivesOneJsonObjectPerFileWhateverTheJobCount) {
    const fs::path corpus = GIFFILTER_CORPUS_DIR;
    if (!fs::is_directory(corpus)) {
        std::fprintf(stderr, "*** SKIPPED: no corpus at %s\n", corpus.c_str());
        GTEST_SKIP() << "no corpus at " << corpus;
    }
    // The test makes its own list of the corpus and compares it with the names reported, so a file
    // that was left out or named differently is noticed.
    std::set<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(corpus)) {
        if (entry.is_regular_file()) {
            files.insert(entry.path().string());
        }
    }
    const ToolRun parallel = run("info --json -j 8 " + quoted(corpus));
    const std::vector<json> objects = jsonLines(parallel.out);
    // Comparing the number of objects as well as the set below also catches a file reported twice,
    // which a set would hide.
    ASSERT_EQ(objects.size(), files.size());
    std::set<std::string> reported;
    size_t failed = 0;
    for (const json& object : objects) {
        SCOPED_TRACE(object.dump());
        reported.insert(object.at("file").get<std::string>());
        if (object.at("ok")) {
            EXPECT_FALSE(object.contains("error"));
            EXPECT_FALSE(object.at("images").empty());
        } else {
            ++failed;
            EXPECT_FALSE(object.at("error").get<std::string>().empty());
        }
    }
    EXPECT_EQ(reported, files);
    // Bounds on both sides make sure that the two branches above were really taken: at least one
    // file failed and at least one did not.
    EXPECT_GT(failed, 0u) << "the corpus holds files that are not GIFs";
    EXPECT_LT(failed, files.size());
    EXPECT_EQ(parallel.status, 1);

    // The same corpus with one job must give the same bytes on both streams, so neither the order
    // nor the grouping may depend on which job finishes first.
    const ToolRun serial = run("info --json -j 1 " + quoted(corpus));
    EXPECT_EQ(serial.status, parallel.status);
    EXPECT_EQ(serial.out, parallel.out);
    EXPECT_EQ(serial.err, parallel.err);
}

TEST_F(CliTest, ManPageNamesEveryOptionTheHelpOffers) {
    // The page is found relative to this source file: two levels up from it and then into cli.
    std::string page = readText(fs::path(__FILE__).parent_path().parent_path() / "cli" / "giffilter.1");
    ASSERT_FALSE(page.empty());
    // Each pass removes one escaped hyphen and puts a plain one in its place, which cannot match
    // again, so the loop ends when none is left.
    for (size_t at; (at = page.find("\\-")) != std::string::npos;) {
        page.replace(at, 2, "-"); // roff's minus sign
    }
    for (const std::string command : {"", "render", "info", "trace", "xmp"}) {
        SCOPED_TRACE(command);
        // The empty command stands for the tool's own help. The leading space that remains before
        // --help does no harm in a shell command line.
        const ToolRun help = run(command + " --help");
        ASSERT_EQ(help.status, 0);
        if (!command.empty()) {
            EXPECT_NE(page.find(".B " + command), std::string::npos);
        }
        std::istringstream words(help.out);
        for (std::string word; words >> word;) {
            // Options are searched inside words because the help may join a short and a long form:
            // from "-o,--output" the part starting at "--output" is used.
            const size_t start = word.find("--");
            if (start == std::string::npos) {
                continue;
            }
            // The name ends at the first character that is neither a lower-case letter nor a
            // hyphen, such as a comma, a bracket or an equals sign. If there is none, the rest of
            // the word is the name.
            const size_t end = word.find_first_not_of("abcdefghijklmnopqrstuvwxyz-", start);
            const std::string option = word.substr(start, end == std::string::npos ? end : end - start);
            EXPECT_NE(page.find(option), std::string::npos) << option;
        }
    }
}

} // namespace

namespace {

// Stored without quotes, so shell commands have to add them, while tests that need the bare path
// can use it as it is.
const std::string kTool = GIFFILTER_BUILD_DIR "/giffilter";

std::vector<uint8_t> bytesOf(const gifw::GifWriter& w) {
    return w.bytes();
}

void writeGifw(const fs::path& path, const std::vector<uint8_t>& bytes) {
    // Built from a range and not from a C string, so zero bytes in the GIF do not cut the content
    // short.
    writeBytes(path, std::string(bytes.begin(), bytes.end()));
}

// An image of a single index at a given place on the canvas. A width or height of zero leaves
// pixels empty, which the placement test uses to make an image without any pixels.
gifw::Image solid(uint16_t left, uint16_t top, uint16_t width, uint16_t height, uint16_t index) {
    gifw::Image image;
    image.left = left;
    image.top = top;
    image.width = width;
    image.height = height;
    image.pixels.assign(size_t{width} * height, index);
    return image;
}

} // namespace

TEST_F(CliTest, InfoGivesTheCanvasLoopCountAndEachImagesPlaceDelayAndDisposal) {
    gifw::GifWriter w;
    w.screen(10, 8, {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {0, 0, 0}});
    // The data block of the looping extension: an identifier of 1, then the count in two bytes
    // with the low one first, so 3 and 0 mean three.
    w.application("NETSCAPE", "2.0", {{1, 3, 0}});
    w.gce(false, 0, 4, 25, 2).image(solid(5, 4, 4, 3, 1));
    // No pixels: the filter steps over it, and so does the placement, with its extension.
    w.gce(false, 0, 4, 99, 1).image(solid(0, 0, 0, 3, 0));
    gifw::Image interlaced = solid(1, 1, 2, 9, 2);
    interlaced.interlaced = true;
    w.gce(true, 3, 4, 7, 3).image(interlaced).trailer();
    writeGifw(dir_ / "placed.gif", bytesOf(w));

    const ToolRun text = run("info " + quoted(dir_ / "placed.gif"));
    EXPECT_EQ(text.status, 0) << text.err;
    const std::vector<std::string> got = lines(text.out);
    // Two image lines, the loop count and the closing summary. The loop count belongs to the file
    // but is printed under the first image, so the second image is at position 2.
    ASSERT_EQ(got.size(), 4u) << text.out;
    EXPECT_NE(got[0].find("image 0: 4x3 at 5,4 on 10x8, "), std::string::npos) << got[0];
    EXPECT_NE(got[0].find(", delay 25, disposal 2, "), std::string::npos) << got[0];
    EXPECT_EQ(got[1], "  loop count: 3");
    EXPECT_NE(got[2].find("image 1: 2x9 at 1,1 on 10x8, "), std::string::npos) << got[2];
    EXPECT_NE(got[2].find(", interlaced, delay 7, disposal 3, "), std::string::npos) << got[2];

    const ToolRun result = run("info --json " + quoted(dir_ / "placed.gif"));
    const std::vector<json> objects = jsonLines(result.out);
    ASSERT_EQ(objects.size(), 1u);
    const json& file = objects[0];
    EXPECT_EQ(file["canvas"], (json{{"width", 10}, {"height", 8}}));
    EXPECT_EQ(file["loopCount"], 3);
    ASSERT_EQ(file["images"].size(), 2u);
    // The values as they were given to the writer, so the JSON members are compared with the
    // source and not with the text report.
    const struct {
        int left, top, delay, disposal;
        bool interlaced;
    } expected[] = {{5, 4, 25, 2, false}, {1, 1, 7, 3, true}};
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const json& image = file["images"][i];
        EXPECT_EQ(image["left"], expected[i].left);
        EXPECT_EQ(image["top"], expected[i].top);
        EXPECT_EQ(image["delay"], expected[i].delay);
        EXPECT_EQ(image["disposal"], expected[i].disposal);
        EXPECT_EQ(image["interlaced"], expected[i].interlaced);
    }

    // A file with no extensions at all: no loop count is told apart from a count of zero by null,
    // while delay and disposal fall back to 0.
    gifw::GifWriter still;
    still.screen(3, 3, {{0, 0, 0}, {9, 9, 9}}).image(solid(0, 0, 3, 3, 1)).trailer();
    writeGifw(dir_ / "still.gif", bytesOf(still));
    const json plain = jsonLines(run("info --json " + quoted(dir_ / "still.gif")).out).at(0);
    EXPECT_EQ(plain["loopCount"], nullptr);
    EXPECT_EQ(plain["images"][0]["delay"], 0);
    EXPECT_EQ(plain["images"][0]["disposal"], 0);
}

TEST_F(CliTest, AFileCutAnywhereAfterItsFirstImageIsATruncationWarning) {
    gifw::GifWriter w;
    w.screen(16, 16, {{0, 0, 0}, {255, 255, 255}, {255, 0, 0}, {0, 255, 0}});
    gifw::Image first = solid(0, 0, 16, 16, 1);
    w.image(first);
    w.comment("between the images");
    gifw::Image second;
    second.width = 16;
    second.height = 16;
    second.localTable = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}};
    for (uint16_t i = 0; i < 256; ++i) {
        second.pixels.push_back(static_cast<uint16_t>((i * 7 + i / 16) % 4));
    }
    // Short data blocks split the second image, so that blockPos has the third entry that the last
    // case below asks for with at(2).
    second.blockSizes = {8};
    w.image(second).trailer();
    const gifw::ImageMarks& marks = w.images()[1];
    // The comment starts where the first image ends, so a few bytes beyond this point fall inside
    // the extension.
    const size_t commentAt = w.images()[0].endPos;
    // Cut positions counted from the writer's marks. A descriptor takes 10 bytes with its
    // separator, so 3 bytes in is within it and 12 bytes in is past it, in the 12-byte local
    // table. The last text is only a beginning, as the rows decoded are not fixed.
    const struct {
        const char* where;
        size_t size;
        std::string warning;
    } cases[] = {
        {"inside the comment", commentAt + 4, "truncated: the file ends inside an extension block after image 0; image 0 is whole"},
        {"inside the descriptor", marks.descPos + 3, "truncated: the file ends inside the descriptor of image 1; image 0 is whole"},
        {"inside the colour table", marks.descPos + 12, "truncated: the file ends inside the descriptor of image 1; image 0 is whole"},
        {"inside the data", marks.blockPos.at(2) + 3, "truncated: image 1 "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        // The same file name is written anew for each case, so each run sees only its own cut.
        writeGifw(dir_ / "cut.gif", w.cut(c.size));
        const ToolRun result = run("info " + quoted(dir_ / "cut.gif"));
        EXPECT_EQ(result.status, 0) << "a cut is a warning, as other early ends are: " << result.err;
        const std::vector<std::string> err = lines(result.err);
        ASSERT_EQ(err.size(), 1u) << result.err;
        EXPECT_EQ(err[0].rfind("giffilter: " + (dir_ / "cut.gif").string() + ": warning: " + c.warning, 0), 0u) << err[0];
        EXPECT_NE(result.out.find("image 0: 16x16"), std::string::npos) << result.out;
    }
    // 9 bytes are the 6 of the signature and 3 of the 7 in the screen descriptor. No image can be
    // kept here, so it is an error and not a warning.
    writeGifw(dir_ / "cut.gif", w.cut(9));
    const ToolRun header = run("info " + quoted(dir_ / "cut.gif"));
    EXPECT_EQ(header.status, 1) << "no image at all";
    EXPECT_NE(header.err.find("truncated: the file ends inside its header"), std::string::npos) << header.err;
}

TEST_F(CliTest, AFolderWalkReportsWhatItCannotReadAndGoesOn) {
    // Root reads everything: the tool runs as nobody then.
    const bool root = geteuid() == 0;
    if (root && std::system("command -v setpriv >/dev/null") != 0) {
        GTEST_SKIP() << "root without setpriv: no way to meet an unreadable folder";
    }
    const fs::path tree = dir_ / "tree";
    fs::create_directories(tree / "a" / "closed");
    fs::create_directories(tree / "b");
    writeGif(tree / "a" / "one.gif", {{2, 2, distinctPalette(2), {0, 1, 1, 0}}});
    writeGif(tree / "a" / "closed" / "hidden.gif", {{2, 2, distinctPalette(2), {0, 1, 1, 0}}});
    writeGif(tree / "b" / "locked.gif", {{2, 2, distinctPalette(2), {0, 1, 1, 0}}});
    writeGif(tree / "b" / "two.gif", {{2, 2, distinctPalette(2), {0, 1, 1, 0}}});
    // Another user must be able to pass through the test folder to reach the tree and the copied
    // tool.
    fs::permissions(dir_, fs::perms::all);
    // Permissions are opened for the whole tree first and taken away from two entries afterwards;
    // the other way round, this loop would undo the restrictions or, without root, fail to enter
    // the closed folder.
    for (const auto& entry : fs::recursive_directory_iterator(tree)) {
        fs::permissions(entry.path(), entry.is_directory() ? fs::perms::all : fs::perms::owner_all | fs::perms::others_read);
    }
    fs::permissions(tree, fs::perms::all);
    fs::permissions(tree / "a" / "closed", fs::perms::none);
    fs::permissions(tree / "b" / "locked.gif", fs::perms::none);
    // nobody may not reach the build tree (a clone in a private temporary folder):
    // the tool runs from a copy beside the tree, its libraries with it.
    std::string tool = kTool;
    if (root) {
        const fs::path copy = dir_ / "tool";
        fs::create_directory(copy);
        // The two libraries are copied along with the program and are found there through
        // LD_LIBRARY_PATH, set in the command below.
        for (const char* name : {"giffilter", "libfilterhost.so", "libgiffilter.so"})
            fs::copy_file(fs::path(GIFFILTER_BUILD_DIR) / name, copy / name);
        fs::permissions(copy, fs::perms::all);
        tool = (copy / "giffilter").string();
    }
    // As root the command is started through setpriv, which gives up user, group and extra groups,
    // since mode bits would not stop root. For an ordinary user the prefix stays empty.
    const std::string as = root ? "LD_LIBRARY_PATH='" + (dir_ / "tool").string() +
                                      "' setpriv --reuid=nobody --regid=nogroup --clear-groups "
                                : "";
    const ToolRun result = shell(as + "'" + tool + "' info --json " + quoted(tree), dir_ / "walk.err");
    // Restores access, so that the folder can be listed and removed again once the test is over.
    fs::permissions(tree / "a" / "closed", fs::perms::owner_all);
    EXPECT_EQ(result.status, 1);
    std::map<std::string, json> records;
    for (const json& object : jsonLines(result.out)) {
        // Keyed by path, so the checks below do not depend on the order of the records.
        records[object.at("file").get<std::string>()] = object;
    }
    const std::string closed = (tree / "a" / "closed").string(), locked = (tree / "b" / "locked.gif").string();
    // Two readable files, the closed folder and the locked file. The GIF inside the closed folder
    // cannot be known to the walk, so it must not appear, and the folder is reported in its place.
    EXPECT_EQ(records.size(), 4u) << result.out;
    EXPECT_TRUE(records[(tree / "a" / "one.gif").string()]["ok"]);
    EXPECT_TRUE(records[(tree / "b" / "two.gif").string()]["ok"]) << "the walk goes on past the folder";
    EXPECT_EQ(records[closed]["error"], "cannot list directory: Permission denied");
    EXPECT_EQ(records[locked]["error"], "cannot open: Permission denied");
    const std::vector<std::string> err = lines(result.err);
    EXPECT_EQ(err, (std::vector<std::string>{"giffilter: " + closed + ": cannot list directory: Permission denied",
                                             "giffilter: " + locked + ": cannot open: Permission denied"}));
}

TEST_F(CliTest, MaxPixelsRefusesAHugeImageWithoutDecodingIt) {
    // 65535x65535 declared by a few bytes of codes: clear, then the end code.
    gifw::GifWriter w;
    w.screen(65535, 65535, {{0, 0, 0}, {255, 255, 255}});
    gifw::Image small = solid(0, 0, 2, 2, 1);
    w.image(small);
    gifw::Image huge;
    huge.width = huge.height = 65535;
    huge.minCodeSize = 2;
    // With a minimum code size of 2 the clear code is 4 and the end code 5, so these two codes
    // form a valid stream that delivers no pixel at all.
    huge.codes = gifw::withWidths(2, {4, 5});
    w.image(huge).trailer();
    writeGifw(dir_ / "huge.gif", bytesOf(w));

    const ToolRun render = run("render " + quoted(dir_ / "huge.gif"));
    EXPECT_EQ(render.status, 1);
    // 65535 * 65535 is 4,294,836,225, which still fits in 32 bits but is well above the default
    // limit of 268,435,456.
    EXPECT_EQ(lines(render.err),
              std::vector<std::string>{"giffilter: " + (dir_ / "huge.gif").string() +
                                       ": image 1, 65535x65535 (4294836225 pixels) is above --max-pixels 268435456;"
                                       " neither it nor any image after it is rendered"});
    EXPECT_EQ(written(), std::vector<std::string>{"huge-0.png"}) << "the image before it is rendered";

    // The limit is about the count of pixels: 2x2 makes 4, one more than the 3 allowed, so even
    // the small first image is refused.
    const ToolRun low = run("render --max-pixels 3 -o low " + quoted(dir_ / "huge.gif"));
    EXPECT_EQ(low.status, 1);
    EXPECT_NE(low.err.find("image 0, 2x2 (4 pixels) is above --max-pixels 3"), std::string::npos) << low.err;
    EXPECT_FALSE(fs::exists(out_ / "low" / "huge-0.png"));

    // When coalescing, each frame has the size of the canvas, so the canvas is measured and the
    // small first image is not rendered either.
    const ToolRun canvas = run("render --coalesce -o frames " + quoted(dir_ / "huge.gif"));
    EXPECT_EQ(canvas.status, 1);
    EXPECT_NE(canvas.err.find("the canvas, 65535x65535 (4294836225 pixels) is above --max-pixels 268435456"),
              std::string::npos)
        << canvas.err;
    EXPECT_EQ(run("info " + quoted(dir_ / "huge.gif")).status, 0) << "info decodes no pixels and has no limit";
}

TEST_F(CliTest, StandardInputAndFilesFromFeedABatch) {
    writeGif(dir_ / "a.gif", {{2, 2, distinctPalette(2), {0, 1, 1, 0}}});
    writeGif(dir_ / "b.gif", {{3, 1, distinctPalette(4), {0, 1, 2}}});
    const std::string a = quoted(dir_ / "a.gif"), b = quoted(dir_ / "b.gif");
    // The report by file name is the reference: two lines for a.gif followed by two for b.gif.
    const ToolRun byName = run("info " + a + " " + b);
    ASSERT_EQ(byName.status, 0);

    const ToolRun piped = shell("cat " + a + " | '" + kTool + "' info -", dir_ / "e.txt");
    EXPECT_EQ(piped.status, 0) << piped.err;
    const std::string aName = (dir_ / "a.gif").string();
    // Read from a pipe, the input is called "-". Cutting the path off the reference lines and
    // putting "-" in front gives the expected text.
    EXPECT_EQ(piped.out, "-" + lines(byName.out)[0].substr(aName.size()) + "\n-" + lines(byName.out)[1].substr(aName.size()) +
                             "\n");
    // An output file cannot well be named "-", so the images from standard input are called
    // stdin-0.png and so on.
    EXPECT_EQ(shell("cat " + a + " | '" + kTool + "' render -o '" + (out_ / "in").string() + "' -", dir_ / "e.txt").status, 0);
    EXPECT_TRUE(fs::exists(out_ / "in" / "stdin-0.png"));

    // The empty line between the names must be passed over and not taken for a file without a
    // name.
    writeBytes(dir_ / "list.txt", (dir_ / "a.gif").string() + "\n\n" + (dir_ / "b.gif").string() + "\n");
    EXPECT_EQ(run("info --files-from " + quoted(dir_ / "list.txt")).out, byName.out);
    // Expects a.gif's two lines from the argument and then the full report of the list, so a.gif
    // is reported twice: named twice, it is read twice.
    EXPECT_EQ(run("info " + a + " --files-from - <" + quoted(dir_ / "list.txt")).out,
              lines(byName.out)[0] + "\n" + lines(byName.out)[1] + "\n" + byName.out)
        << "the list comes after the arguments";
}

TEST_F(CliTest, AFullDiskIsOneLinePerFileAndAFullStdoutOneLineInAll) {
    std::vector<GifImage> images(5, GifImage{4, 4, distinctPalette(2), patternPixels(4, 4, 2)});
    writeGif(dir_ / "five.gif", images);
    writeGif(dir_ / "other.gif", {images[0]});
    // Writing through a link to /dev/full is a disk that is full.
    for (const char* name : {"five-1.png.part", "other-0.png.part"}) {
        // The tool writes a PNG under its .part name first, so a link placed there fails exactly
        // one chosen image and leaves the others alone.
        fs::create_symlink("/dev/full", out_ / name);
    }
    const ToolRun render = run("render " + quoted(dir_ / "five.gif") + " " + quoted(dir_ / "other.gif"));
    EXPECT_EQ(render.status, 1);
    // Of five images, number 1 fails, so 2, 3 and 4 are the three not attempted. For a single
    // image there is nothing after it and the second half of the message is absent.
    EXPECT_EQ(lines(render.err),
              (std::vector<std::string>{
                  "giffilter: " + (dir_ / "five.gif").string() + ": image 1: cannot write ./five-1.png: " +
                      std::strerror(ENOSPC) + "; the 3 images after it are not written",
                  "giffilter: " + (dir_ / "other.gif").string() + ": image 0: cannot write ./other-0.png: " +
                      std::strerror(ENOSPC)}));
    EXPECT_EQ(written(), std::vector<std::string>{"five-0.png"});

    // Here the failing output is shared by both files, so repeating the message for each would add
    // nothing; one line without a file name is expected.
    const ToolRun info = run("info " + quoted(dir_ / "five.gif") + " " + quoted(dir_ / "other.gif") + " >/dev/full");
    EXPECT_EQ(info.status, 1);
    EXPECT_EQ(info.err, "giffilter: cannot write to standard output: " + std::string(std::strerror(ENOSPC)) + "\n");
}

TEST_F(CliTest, AnInterruptedRenderLeavesNoPartFiles) {
    // Large enough that the PNG is still being written when the signal comes.
    writeGif(dir_ / "big.gif", {{3000, 3000, distinctPalette(256), patternPixels(3000, 3000, 256)}});
    for (const char* signal : {"INT", "TERM"}) {
        SCOPED_TRACE(signal);
        // The tool runs in the background so that the shell knows its process number, and the
        // signal is sent after 0.4 seconds. Waiting for it ensures that the folder is inspected
        // only after the tool has ended.
        const ToolRun result =
            shell("cd '" + out_.string() + "' && { '" + kTool + "' render --rgba " + quoted(dir_ / "big.gif") +
                      " & pid=$!; sleep 0.4; kill -" + signal + " $pid; wait $pid; }",
                  dir_ / "e.txt");
        // A finished PNG may be there, depending on timing; the test forbids only names that still
        // end in .part.
        for (const auto& entry : fs::directory_iterator(out_)) {
            EXPECT_NE(entry.path().extension(), ".part") << entry.path();
        }
    }
}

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
        for (std::string line : lines(readText(path))) {
            if (line.empty() || line[0] == '#') {
                continue;
            }
            if (line[0] == '[') {
                section = line.substr(1, line.find(']') - 1);
                continue;
            }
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
        // Only the tests about animation and disposal are taken, as the others do not describe how
        // frames build on each other.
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
        // Frame names are separated by commas and used unchanged as section names further down.
        for (std::string frame; std::getline(list, frame, ',');) {
            frames.push_back(frame);
        }
        const std::vector<json> info = jsonLines(run("info --json " + quoted(gif)).out);
        ASSERT_EQ(info.size(), 1u);
        const size_t images = info[0]["images"].size();
        char row[160];
        // Adds one row to the table printed at the end, so skipped and compared tests can be told
        // apart in the log.
        const auto line = [&](const char* result) {
            std::snprintf(row, sizeof row, "%-42s %6zu %6zu %s\n", conf.stem().c_str(), images, frames.size(), result);
            table += row;
        };
        // The tool writes one frame for each image, so where the suite expects a different number
        // there is no one-to-one pairing, and the test is listed as skipped.
        if (images != frames.size()) {
            line("skipped: a frame spans several images");
            continue;
        }
        const std::string out = (out_ / conf.stem()).string();
        const ToolRun render = run("render --coalesce -o '" + out + "' " + quoted(gif));
        EXPECT_EQ(render.status, 0) << render.err;
        const auto width = static_cast<uint32_t>(std::stoul(sections["config"]["width"]));
        const auto height = static_cast<uint32_t>(std::stoul(sections["config"]["height"]));
        EXPECT_EQ(info[0]["canvas"], (json{{"width", width}, {"height", height}}));
        bool same = true;
        for (size_t k = 0; k < frames.size(); ++k) {
            SCOPED_TRACE(frames[k]);
            const auto& frame = sections[frames[k]];
            if (frame.count("delay") != 0) {
                EXPECT_EQ(info[0]["images"][k]["delay"], std::stoi(frame.at("delay")));
            }
            // The reference is raw RGBA without a header, so its length must be width * height *
            // 4, the same as the PNG's unpacked pixels.
            const std::string expected = readText(suite / frame.at("pixels"));
            Png png;
            ASSERT_TRUE(readPng(fs::path(out) / (gif.stem().string() + "-frame-" + std::to_string(k) + ".png"), png));
            ASSERT_EQ(png.colourType, PNG_COLOR_TYPE_RGBA);
            ASSERT_EQ(png.width, width);
            ASSERT_EQ(png.height, height);
            ASSERT_EQ(expected.size(), png.pixels.size());
            for (size_t p = 0; p < expected.size(); p += 4) {
                const auto* want = reinterpret_cast<const uint8_t*>(expected.data() + p);
                const uint8_t* got = png.pixels.data() + p;
                // A clear pixel's colour is no one's business.
                const bool equal = want[3] == 0 ? got[3] == 0 : std::equal(want, want + 4, got);
                EXPECT_TRUE(equal) << "pixel " << p / 4 << " of frame " << k;
                same = same && equal;
            }
        }
        ++compared;
        line(same ? "same" : "DIFFERENT");
    }
    std::printf("%s", table.c_str());
    // Requires a minimum of real comparisons, so the test cannot pass just because most of the
    // suite was skipped or not found.
    EXPECT_GE(compared, 6u) << table;
}

TEST_F(CliTest, BatchesSideBySideIntoOnePipeGiveWholeRecords) {
    const fs::path corpus = GIFFILTER_CORPUS_DIR;
    if (!fs::is_directory(corpus)) {
        std::fprintf(stderr, "*** SKIPPED: no corpus at %s\n", corpus.c_str());
        GTEST_SKIP() << "no corpus at " << corpus;
    }
    const ToolRun serial = run("info --json -j 1 " + quoted(corpus));
    // Several processes finish in no fixed order, so both sides are sorted and only the set of
    // lines, with its repeats, is compared.
    const std::vector<std::string> expected = [&] {
        std::vector<std::string> sorted = lines(serial.out);
        std::sort(sorted.begin(), sorted.end());
        return sorted;
    }();
    ASSERT_FALSE(expected.empty());
    const std::string find = "find " + quoted(corpus) + " -type f";
    // Different ways of splitting the corpus over runs of the tool. xargs receives names ended by
    // a zero byte, so spaces and line breaks in them do no harm, while the list for --files-from
    // has one name per line.
    std::vector<std::pair<std::string, std::string>> batches = {
        {"xargs -P4", find + " -print0 | xargs -0 -P4 -n50 '" + kTool + "' info --json -j1"},
        {"files-from", find + " | '" + kTool + "' info --json --files-from -"},
    };
    // GNU parallel is optional: without it those two batches are left out with a note, and the
    // others still run.
    if (std::system("command -v parallel >/dev/null") == 0) {
        batches.push_back({"parallel", find + " | parallel -j4 -X -n50 '" + kTool + "' info --json -j1"});
        batches.push_back({"parallel --pipe", find + " | parallel --pipe -N100 -j4 '" + kTool + "' info --json -j1 --files-from -"});
    } else {
        std::fprintf(stderr, "*** SKIPPED: GNU parallel is not installed (scripts/setup.sh installs it)\n");
    }
    for (const auto& [name, command] : batches) {
        SCOPED_TRACE(name);
        const ToolRun result = shell(command, dir_ / "batch.err");
        std::vector<std::string> got = lines(result.out);
        for (const std::string& line : got) {
            // If two processes' writes were mixed within a line, that line would no longer be
            // valid JSON. The message shows only the first 200 characters, as records can be long.
            EXPECT_TRUE(json::accept(line)) << "a broken record: " << line.substr(0, 200);
        }
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, expected);
    }
}

TEST_F(CliTest, EveryCommandSaysOnceThatStandardOutputCouldNotBeWritten) {
    writeGif(dir_ / "a.gif", {kSmall});
    writeXmpGif(dir_ / "xmp.gif");
    const std::string gif = quoted(dir_ / "a.gif");
    const std::string commands[] = {"trace " + gif, "trace --json " + gif, "info " + gif, "info --json " + gif,
                                    "render -o png " + gif, "xmp " + quoted(dir_ / "xmp.gif"), "--help",
                                    "render --help", "--version"};
    // Two ways for output to fail: a device that is always full, and a descriptor that is closed
    // from the start. Each leads to its own system message but the same status.
    const struct {
        const char* redirect;
        int cause;
    } outputs[] = {{">/dev/full", ENOSPC}, {">&-", EBADF}};
    for (const std::string& command : commands) {
        for (const auto& output : outputs) {
            SCOPED_TRACE(command + " " + output.redirect);
            const ToolRun result = run(command + " " + output.redirect);
            EXPECT_EQ(result.status, 1);
            // The whole error text is compared, so a command that complained once for each line it
            // could not write would fail.
            EXPECT_EQ(result.err, "giffilter: cannot write to standard output: " + std::string(std::strerror(output.cause)) + "\n");
        }
    }
    // With stdout closed the PNG must not take its descriptor and the lines meant for stdout.
    Png png;
    // The last render in the loop ran with stdout closed, when the next file opened could have
    // been given descriptor 1. Intact pixels show that report lines did not end up in the PNG.
    ASSERT_TRUE(readPng(out_ / "png" / "a-0.png", png));
    EXPECT_EQ(png.pixels, kSmall.pixels);
}

TEST_F(CliTest, ANumericOptionTakesOnlyAWholeNumberInItsRange) {
    writeGif(dir_ / "a.gif", {kSmall});
    const char* const options[] = {"render --max-pixels", "info -j", "render --jobs"};
    // Rejected are signs, fractions, words, other bases and an empty argument, which the shell
    // makes out of the two quotes. A number too large for the type has its own message, and 12 is
    // valid for each of the options.
    const struct {
        const char* value;
        const char* says; // empty: accepted
    } values[] = {
        {"-1", "is not a whole number"}, {"1.5", "is not a whole number"}, {"lots", "is not a whole number"},
        {"0x10", "is not a whole number"}, {"+5", "is not a whole number"}, {"''", "is not a whole number"},
        {"99999999999999999999999", "is too large"}, {"12", ""},
    };
    for (const char* option : options) {
        // Takes the option out of "render --max-pixels" by cutting after the space. Messages name
        // the long form, so -j is looked for as --jobs.
        const std::string name = std::string(option).substr(std::string(option).find(' ') + 1);
        const std::string longName = name == "-j" ? "--jobs" : name;
        for (const auto& value : values) {
            SCOPED_TRACE(std::string(option) + " " + value.value);
            const ToolRun result = run(std::string(option) + " " + value.value + " " + quoted(dir_ / "a.gif"));
            if (*value.says == '\0') {
                EXPECT_EQ(result.status, 0) << result.err;
                continue;
            }
            EXPECT_EQ(result.status, 2);
            EXPECT_EQ(lines(result.err).at(0).rfind("giffilter: " + longName + ": ", 0), 0u) << result.err;
            EXPECT_NE(lines(result.err).at(0).find(value.says), std::string::npos) << result.err;
        }
    }
    // One above the largest permitted number of jobs: a proper whole number, so the message states
    // the range instead.
    EXPECT_NE(run("info -j 1025 " + quoted(dir_ / "a.gif")).err.find("--jobs: Value 1025 not in range 1 to 1024"),
              std::string::npos);
    for (const std::string command : {"", "render", "info", "trace", "xmp"}) {
        const std::string help = run(command + " --help").out;
        // These texts are labels of the option parser that would run into the help's own
        // sentences, so none of the help pages may contain them.
        for (const char* runOn : {"Excludes:", "Needs:", ":UINT", ":INT"}) {
            EXPECT_EQ(help.find(runOn), std::string::npos) << command << " --help has " << runOn << ":\n" << help;
        }
    }
}

TEST_F(CliTest, GifOnlySkipsFilesThatAreNotGifsWithOneLineForAll) {
    const fs::path folder = dir_ / "mixed";
    fs::create_directories(folder / "deep");
    writeGif(folder / "picture", {kSmall}); // a GIF by its bytes, whatever its name
    writeBytes(folder / "picture.png", "\x89PNG\r\n\x1a\n");
    // Two letters of the signature are not enough: a file shorter than the signature is no GIF
    // either, and it lies in a subfolder to show that skipped files are counted across the whole
    // walk.
    writeBytes(folder / "deep" / "notes.txt", "GI");
    const std::string gif = (folder / "picture").string();
    const struct {
        const char* command;
        std::vector<std::string> out; // as far as they go: a line's start
    } cases[] = {
        {"info", {gif + " image 0: 2x2", gif + ": 1 image"}},
        {"info --json", {"{\"file\":\"" + gif + "\",\"ok\":true"}},
        {"render -o png", {gif + " image 0: 2x2", gif + ": 1 image"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        // Without the option the two other files are errors, one line each, and the status is 1.
        // This run is the contrast to the one below.
        const ToolRun all = run(std::string(c.command) + " " + quoted(folder));
        EXPECT_EQ(all.status, 1);
        EXPECT_EQ(lines(all.err), (std::vector<std::string>{"giffilter: " + (folder / "deep" / "notes.txt").string() + ": not a GIF file",
                                                            "giffilter: " + (folder / "picture.png").string() + ": not a GIF file"}));

        const ToolRun gifs = run(std::string(c.command) + " --gif-only " + quoted(folder));
        // With the option the same files are no longer failures: the status is 0 and one line
        // gives their number, while the report of the GIF is unaffected.
        EXPECT_EQ(gifs.status, 0);
        EXPECT_EQ(gifs.err, "giffilter: skipped 2 files that are not GIFs\n");
        const std::vector<std::string> out = lines(gifs.out);
        ASSERT_EQ(out.size(), c.out.size()) << gifs.out;
        for (size_t i = 0; i < out.size(); ++i) {
            EXPECT_EQ(out[i].rfind(c.out[i], 0), 0u) << out[i];
        }
    }
    EXPECT_TRUE(fs::exists(out_ / "png" / "picture-0.png"));
    // The option applies to a file named directly as well as to one found in a folder, and a
    // single file gets the singular wording.
    EXPECT_EQ(run("info --gif-only " + quoted(folder / "picture.png")).err, "giffilter: skipped 1 file that is not a GIF\n");
}

TEST_F(CliTest, InputsThatAreNotRegularFilesAreReadAsStreams) {
    writeGif(dir_ / "a.gif", {kSmall});
    writeXmpGif(dir_ / "xmp.gif");
    const std::string tool = "'" + kTool + "' ";
    const fs::path fifo = dir_ / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // xmp needs a file with a packet to succeed, hence its own input; the other commands use the
    // small picture.
    const struct {
        const char* command;
        const char* file;
    } commands[] = {{"info", "a.gif"}, {"info --json", "a.gif"}, {"trace", "a.gif"}, {"xmp", "xmp.gif"},
                    {"render -o png", "a.gif"}};
    for (const auto& c : commands) {
        SCOPED_TRACE(c.command);
        const std::string gif = quoted(dir_ / c.file);
        const ToolRun plain = run(std::string(c.command) + " " + gif);
        ASSERT_EQ(plain.status, 0) << plain.err;
        // What the tool prints of a file is the same read from a FIFO or a pipe, but for its name.
        std::string expected = plain.out;
        // Paths are replaced by a fixed word, because the same picture is reported under different
        // names. The word cannot contain the path, so the loop ends.
        for (size_t at; (at = expected.find((dir_ / c.file).string())) != std::string::npos;) {
            expected.replace(at, (dir_ / c.file).string().size(), "NAME");
        }
        const struct {
            std::string feed;
            std::string name;
        } streams[] = {{"cat " + gif + " >" + quoted(fifo) + " & ", fifo.string()},
                       {"cat " + gif + " | ", "/dev/stdin"}};
        for (const auto& stream : streams) {
            SCOPED_TRACE(stream.name);
            const ToolRun read = shell("cd " + quoted(out_) + " && { " + stream.feed + tool + c.command + " " +
                                           stream.name + "; }",
                                       dir_ / "e.txt");
            EXPECT_EQ(read.status, 0) << read.err;
            std::string got = read.out;
            for (size_t at; (at = got.find(stream.name)) != std::string::npos;) {
                got.replace(at, stream.name.size(), "NAME");
            }
            EXPECT_EQ(got, expected);
        }
    }
    // Output names come from the stream's own name: fifo for the FIFO and stdin for /dev/stdin.
    EXPECT_TRUE(fs::exists(out_ / "png" / "fifo-0.png"));
    EXPECT_TRUE(fs::exists(out_ / "png" / "stdin-0.png"));
}

TEST_F(CliTest, AFileThatDoesNotBeginWithGifIsNotAGifFile) {
    // Files shorter than the signature and a PNG with a misleading extension: what counts is the
    // first bytes, not the name.
    const struct {
        const char* name;
        std::string bytes;
    } files[] = {{"empty", ""}, {"two-bytes.txt", "hi"}, {"almost.gif", "GI"}, {"png.gif", "\x89PNG\r\n\x1a\n"}};
    for (const auto& f : files) {
        writeBytes(dir_ / f.name, f.bytes);
    }
    for (const std::string command : {"info", "info --json", "render", "trace", "xmp"}) {
        for (const auto& f : files) {
            SCOPED_TRACE(command + " " + f.name);
            const ToolRun result = run(command + " " + quoted(dir_ / f.name));
            EXPECT_EQ(result.status, 1);
            EXPECT_EQ(result.err, "giffilter: " + (dir_ / f.name).string() + ": not a GIF file\n");
        }
        // /dev/null ends at once, but /dev/zero has no end, so the decision has to come from its
        // first bytes; reading it whole would not finish.
        for (const char* device : {"/dev/null", "/dev/zero"}) {
            SCOPED_TRACE(command + " " + device);
            EXPECT_EQ(run(command + " " + device).err, "giffilter: " + std::string(device) + ": not a GIF file\n");
        }
    }
    EXPECT_EQ(written(), std::vector<std::string>{});
}

TEST_F(CliTest, RenderKeepsEachFoldersNameWhenSeveralAreGiven) {
    for (const char* folder : {"a", "b", "b/s"}) {
        fs::create_directories(dir_ / "in" / folder);
    }
    for (const char* file : {"a/x.gif", "b/x.gif", "b/s/y.gif", "z.gif"}) {
        writeGif(dir_ / "in" / file, {kSmall});
    }
    // A single folder puts its content directly under the output. With several inputs each folder
    // keeps its name, so the two x.gif files do not collide, while a loose file goes to the top.
    // "b/s/.." has to be resolved to b, and the trailing slash of "a/" ignored.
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
        // A fresh output folder for each case, so files from the one before are not counted.
        const fs::path output = out_ / std::to_string(n++);
        // Runs inside the input folder because the cases give relative paths, whose spelling is
        // what is being tested.
        const ToolRun result = shell("cd " + quoted(dir_ / "in") + " && '" + kTool + "' render -o " + quoted(output) +
                                         " " + c.args,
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

TEST_F(CliTest, AnOutputFolderThatCannotBeMadeSaysTheSystemsReason) {
    writeGif(dir_ / "a.gif", {kSmall});
    writeBytes(dir_ / "file", "x");
    fs::create_directory(dir_ / "closed");
    // Readable and enterable but not writable for anyone, so creating something inside is refused
    // for a user bound by mode bits.
    fs::permissions(dir_ / "closed", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                         fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    // Root may write anywhere: the tool runs as nobody then, from a copy it may reach.
    const bool root = geteuid() == 0;
    // True when the tool can run as a user whom mode bits restrict: either the test is not root,
    // or setpriv is there to change the user.
    const bool canDrop = !root || std::system("command -v setpriv >/dev/null") == 0;
    std::string tool = "'" + kTool + "'";
    if (root && canDrop) {
        const fs::path copy = dir_ / "tool";
        fs::create_directory(copy);
        for (const char* name : {"giffilter", "libfilterhost.so", "libgiffilter.so"}) {
            fs::copy_file(fs::path(GIFFILTER_BUILD_DIR) / name, copy / name);
        }
        // The other user needs access to the test folder, the copied tool and the input. "closed"
        // was restricted separately and is left as it is.
        fs::permissions(dir_, fs::perms::all);
        fs::permissions(copy, fs::perms::all);
        fs::permissions(dir_ / "a.gif", fs::perms::all);
        tool = "LD_LIBRARY_PATH='" + copy.string() + "' setpriv --reuid=nobody --regid=nogroup --clear-groups '" +
               (copy / "giffilter").string() + "'";
    }
    // A file where a folder is needed gives ENOTDIR for any user, so those cases run even as root.
    // The last one fails two levels above the folder asked for, and the message still names the
    // full path that was requested.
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
        const ToolRun result = shell(tool + " render -o " + quoted(c.output) + " " + quoted(dir_ / "a.gif"), dir_ / "e.txt");
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, "giffilter: " + c.output.string() + ": cannot use as output directory: " +
                                  std::strerror(c.cause) + "\n");
    }
}

TEST_F(CliTest, ACountOfOneRowSaysRow) {
    const fs::path gif = dir_ / "tall.gif";
    // 64 pixels of index 1 fill 2x32, enough rows for the abort to come while most are still to be
    // delivered.
    writeGif(gif, {{2, 32, distinctPalette(2), std::vector<uint8_t>(64, 1)}});
    // The singular depends on the number right before the noun: "after 1 row", but "after 1 of 32
    // rows", where 32 decides.
    const struct {
        const char* command;
        const char* says;
    } cases[] = {
        {"trace", "image 0: the filter aborted (code 9) after 1 row\n"},
        {"info", "image 0: the filter aborted (code 9) after 1 of 32 rows\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        // Two settings in a row for the environment: abortAtSection ends with a space, which keeps
        // them apart.
        const ToolRun result = run(kAbortingFilter + c.command + " " + quoted(gif),
                                   abortAtSection(0) + "GIFFILTER_TEST_ABORT_AFTER_ROWS=1 ");
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, "giffilter: " + gif.string() + ": " + c.says);
    }
}

TEST_F(CliTest, OutOfMemoryIsOneLineNamingTheFile) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // Sanitizers reserve a very large address range when they start, which the limit set below
    // would refuse.
    GTEST_SKIP() << "a sanitizer's runtime does not start under an address-space limit";
#endif
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    // The same skip for compilers that announce sanitizers through __has_feature. The test is
    // nested because a compiler without that macro could not parse its use in a combined
    // condition.
    GTEST_SKIP() << "a sanitizer's runtime does not start under an address-space limit";
#endif
#endif
    // 30000x30000 from a few bytes: its canvas is 3.6 GB of RGBA.
    gifw::GifWriter w;
    w.screen(30000, 30000, {{0, 0, 0}, {255, 255, 255}});
    gifw::Image huge;
    huge.width = huge.height = 30000;
    huge.minCodeSize = 2;
    // Clear and end code only, as in the pixel limit test: a valid file of a few bytes that
    // declares 900,000,000 pixels.
    huge.codes = gifw::withWidths(2, {4, 5});
    w.image(huge).trailer();
    writeGifw(dir_ / "huge.gif", bytesOf(w));
    const std::string hugeGif = quoted(dir_ / "huge.gif");
    const std::string tool = "'" + kTool + "' ";
    // The first case lifts the pixel limit with 0, as the default would refuse the image before
    // any memory is asked for. In the second the GIF is followed by zeros on a pipe, and file is
    // null because the input has no path of its own.
    const struct {
        std::string command;
        const char* file;
    } cases[] = {
        {tool + "render -j1 --coalesce --max-pixels 0 " + hugeGif, "huge.gif"},
        // A stream is read whole: 1 GB of it does not fit.
        {"head -c 1000000000 /dev/zero | cat " + hugeGif + " - | " + tool + "info -j1 /dev/stdin", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        // The limit counts kilobytes, so about 614 MB of address space: enough for the tool to
        // start, but too little for either the canvas or the stream. It is set in a shell of its
        // own and ends with it.
        const ToolRun result = shell("cd " + quoted(out_) + " && ulimit -v 600000 && " + c.command, dir_ / "e.txt");
        EXPECT_EQ(result.status, 1);
        const std::string file = c.file != nullptr ? (dir_ / c.file).string() : "/dev/stdin";
        // The few bytes end the code stream at once: that damage is told on a line of its own.
        const std::string damage = "giffilter: " + file + ": warning: image 0: an early end code at pixel 0 of 900,000,000";
        std::string err = result.err;
        // Removes the damage warning if it comes first, up to and including its line break. What
        // remains must be the single line about memory, whether or not the warning was printed.
        if (err.rfind(damage, 0) == 0) {
            err.erase(0, err.find('\n') + 1);
        }
        EXPECT_EQ(err, "giffilter: " + file + ": out of memory\n");
    }
}

TEST_F(CliTest, JsonKeepsAFileNameThatIsNotUtf8InItsBytes) {
    // Valid names with two-byte and four-byte characters, and four kinds of broken ones: a byte
    // that never occurs in UTF-8, an overlong form, a surrogate and a character cut short by the
    // extension.
    const struct {
        std::string name;
        bool utf8;
    } names[] = {
        {"plain.gif", true},          {"caf\xc3\xa9 \xf0\x9f\x8e\x9e.gif", true}, {"n\xff.gif", false},
        {"over\xc0\xaflong.gif", false}, {"sur\xed\xa0\x80.gif", false},         {"cut\xe2\x82.gif", false},
    };
    const fs::path folder = dir_ / "names";
    fs::create_directory(folder);
    for (const auto& n : names) {
        writeGif(folder / n.name, {kSmall});
    }
    // Reads two hex digits at a time, so "6eff" becomes the bytes 0x6e and 0xff. A single digit
    // left at the end would be ignored.
    const auto fromHex = [](const std::string& hex) {
        std::string bytes;
        for (size_t i = 0; i + 1 < hex.size(); i += 2) {
            bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
        }
        return bytes;
    };
    const std::vector<json> walked = jsonLines(run("info --json " + quoted(folder)).out);
    ASSERT_EQ(walked.size(), std::size(names));
    for (const auto& n : names) {
        // A name that is not UTF-8 would make dump throw, so invalid bytes are replaced and the
        // rest is escaped to ASCII for the trace text.
        SCOPED_TRACE(json(n.name).dump(-1, ' ', true, json::error_handler_t::replace));
        const std::string path = (folder / n.name).string();
        const json info = jsonLines(run("info --json " + quoted(path)).out).at(0);
        const json trace = jsonLines(run("trace --json " + quoted(path)).out).at(0);
        for (const json& object : {info, trace}) {
            // The extra member appears exactly when the name cannot be written as JSON text. It
            // holds the true bytes in hex, while "file" then shows the replacement character and
            // is only for reading.
            EXPECT_EQ(object.contains("fileBytes"), !n.utf8) << object;
            if (n.utf8) {
                EXPECT_EQ(object["file"], path);
            } else {
                EXPECT_EQ(fromHex(object["fileBytes"].get<std::string>()), path);
                EXPECT_NE(object["file"].get<std::string>().find("\xef\xbf\xbd"), std::string::npos) << "U+FFFD shown";
            }
        }
        // Looks for the same path among the records of the folder walk, by its bytes where they
        // are given, so a name is treated alike whether it was found or named directly.
        EXPECT_TRUE(std::any_of(walked.begin(), walked.end(), [&](const json& object) {
            return (object.contains("fileBytes") ? fromHex(object["fileBytes"].get<std::string>()) : object["file"].get<std::string>()) == path;
        }));
    }
}

TEST_F(CliTest, CoalescingJobsRunSideBySideOnlyWhileTheirCanvasesFitTogether) {
    // Two canvases of 538 MB of RGBA each, a pixel drawn on each: together they are above the
    // 1 GiB the coalescing jobs may hold, so -j2 renders them one after the other.
    fs::create_directory(dir_ / "wide");
    for (const char* name : {"a.gif", "b.gif"}) {
        gifw::GifWriter w;
        // 11600 * 11600 * 4 is 538,240,000 bytes, about 513 MiB. Two of these come to 1027 MiB,
        // just over the 1 GiB that the jobs may share.
        w.screen(11600, 11600, {{0, 0, 0}, {255, 255, 255}});
        w.image(solid(0, 0, 1, 1, 1)).trailer();
        writeGifw(dir_ / "wide" / name, bytesOf(w));
    }
    const ToolRun result = run("render --coalesce -j2 -o frames " + quoted(dir_ / "wide"));
    // Being above the shared amount must only delay the second file, not make it fail, so both
    // frames are expected.
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(fs::exists(out_ / "frames" / "a-frame-0.png"));
    EXPECT_TRUE(fs::exists(out_ / "frames" / "b-frame-0.png"));
    // For children, ru_maxrss is the peak of the largest single process waited for so far, not a
    // sum. Earlier children of the same test program count as well.
    rusage children{};
    ASSERT_EQ(getrusage(RUSAGE_CHILDREN, &children), 0);
    // On Linux the figure is in kilobytes, so the bound is 900 MiB: comfortably above one canvas
    // of 513 MiB and below the 1027 MiB that two canvases held together would take.
    EXPECT_LT(children.ru_maxrss, 900 * 1024) << "peak resident kilobytes of the run";
}

// The giffilter tool, run as a user runs it: files in, PNGs, lines and exit statuses out.
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/gif_writer.h"

namespace fs = std::filesystem;

namespace {

using Rgb = std::array<uint8_t, 3>;

// One image of a test file; pixels are colour indices, row by row.
struct GifImage {
    uint32_t width;
    uint32_t height;
    std::vector<Rgb> palette; // 2, 4, ... 256 entries
    std::vector<uint8_t> pixels;
    int transparent = -1; // index, or -1 for none
    bool interlaced = false;
};

std::vector<uint8_t> patternPixels(uint32_t width, uint32_t height, uint32_t colours, uint32_t first = 0) {
    std::vector<uint8_t> pixels(size_t{width} * height);
    for (size_t i = 0; i < pixels.size(); ++i) {
        pixels[i] = static_cast<uint8_t>(first + (i * 7 + i / width) % (colours - first));
    }
    return pixels;
}

std::vector<Rgb> distinctPalette(uint32_t entries) {
    std::vector<Rgb> palette(entries);
    for (uint32_t i = 0; i < entries; ++i) {
        const auto level = static_cast<uint8_t>(255 - i * 255 / (entries - 1));
        palette[i] = {level, static_cast<uint8_t>(i), static_cast<uint8_t>(255 - level)};
    }
    return palette;
}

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
    auto makeMap = [](const std::vector<Rgb>& palette) {
        std::vector<GifColorType> colours;
        for (const Rgb& c : palette) {
            colours.push_back({c[0], c[1], c[2]});
        }
        return GifMakeMapObject(static_cast<int>(colours.size()), colours.data());
    };
    int error = 0;
    GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
    ASSERT_NE(gif, nullptr) << GifErrorString(error);
    EGifSetGifVersion(gif, true);
    ColorMapObject* global = makeMap(images.at(0).palette);
    ASSERT_EQ(EGifPutScreenDesc(gif, static_cast<int>(images[0].width), static_cast<int>(images[0].height), 8, 0, global),
              GIF_OK);
    for (size_t n = 0; n < images.size(); ++n) {
        const GifImage& image = images[n];
        if (image.transparent >= 0) {
            GraphicsControlBlock control{DISPOSAL_UNSPECIFIED, false, 0, image.transparent};
            GifByteType extension[4];
            EGifGCBToExtension(&control, extension);
            ASSERT_EQ(EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, extension), GIF_OK);
        }
        ColorMapObject* local = n == 0 ? nullptr : makeMap(image.palette);
        ASSERT_EQ(EGifPutImageDesc(gif, 0, 0, static_cast<int>(image.width), static_cast<int>(image.height),
                                   image.interlaced, local),
                  GIF_OK);
        GifFreeMapObject(local);
        std::vector<uint32_t> order(image.height);
        for (uint32_t y = 0; y < image.height; ++y) {
            order[y] = y;
        }
        if (image.interlaced) {
            order = interlacedOrder(image.height);
        }
        for (uint32_t y : order) {
            std::vector<GifPixelType> line(image.pixels.begin() + y * image.width,
                                           image.pixels.begin() + (y + 1) * image.width);
            ASSERT_EQ(EGifPutLine(gif, line.data(), static_cast<int>(image.width)), GIF_OK);
        }
    }
    ASSERT_EQ(EGifCloseFile(gif, &error), GIF_OK) << GifErrorString(error);
    GifFreeMapObject(global);
}

void writeBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        result.push_back(line);
    }
    return result;
}

// A PNG as libpng reads it back, pixels unpacked to one byte each.
struct Png {
    int bitDepth = 0;
    int colourType = 0;
    std::vector<Rgb> palette;
    std::vector<uint8_t> alpha; // tRNS entries, empty when there is no tRNS chunk
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> pixels;
};

bool readPng(const fs::path& path, Png& png) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return false;
    }
    png_structp reader = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(reader);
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
    if (png_get_tRNS(reader, info, &alpha, &alphaCount, nullptr) != 0 && alpha != nullptr) {
        png.alpha.assign(alpha, alpha + alphaCount);
    }
    png_set_packing(reader);
    png_read_update_info(reader, info);
    png.pixels.assign(size_t{png.width} * png.height, 0);
    for (uint32_t y = 0; y < png.height; ++y) {
        png_read_row(reader, png.pixels.data() + size_t{y} * png.width, nullptr);
    }
    png_destroy_read_struct(&reader, &info, nullptr);
    std::fclose(file);
    return true;
}

struct ToolRun {
    int status = -1;
    std::string out, err;
};

class CliTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::path(::testing::TempDir()) / "cli_test.XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        out_ = dir_ / "out";
        fs::create_directory(out_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Runs the tool with `args` (already quoted where needed) from inside the output directory.
    ToolRun run(const std::string& args) const {
        const fs::path errFile = dir_ / "stderr.txt";
        const std::string command = "cd '" + out_.string() + "' && '" GIFFILTER_BUILD_DIR "/giffilter' " + args +
                                    " 2>'" + errFile.string() + "'";
        ToolRun result;
        FILE* pipe = popen(command.c_str(), "r");
        if (pipe == nullptr) {
            return result;
        }
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
            result.out.append(buffer, n);
        }
        const int raw = pclose(pipe);
        result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        result.err = readText(errFile);
        return result;
    }

    std::string quoted(const fs::path& path) const { return "'" + path.string() + "'"; }

    std::vector<std::string> written() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(out_)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path dir_, out_;
};

std::string entriesText(size_t n) {
    return std::to_string(n) + (n == 1 ? " entry" : " entries");
}

struct RenderCase {
    const char* name;
    std::vector<GifImage> images;
    std::vector<int> depths; // delivered bits per pixel, per image
};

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
        for (size_t i = 0; i < c.images.size(); ++i) {
            const GifImage& image = c.images[i];
            expected += gif.string() + " image " + std::to_string(i) + ": " + std::to_string(image.width) + "x" +
                        std::to_string(image.height) + ", " + std::to_string(c.depths[i]) + " bpp, " +
                        entriesText(image.palette.size()) + ", " +
                        (image.transparent >= 0 ? "transparent " + std::to_string(image.transparent) : "opaque") +
                        ", ended: " + (i + 1 < c.images.size() ? "next image" : "end of file") + "\n";
        }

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
            std::vector<uint8_t> alpha;
            if (image.transparent >= 0) {
                alpha.assign(image.transparent + 1, 255);
                alpha.back() = 0;
            }
            EXPECT_EQ(png.alpha, alpha);
            EXPECT_EQ(png.pixels, image.pixels);
        }
        fs::remove_all(out_);
        fs::create_directory(out_);
    }
}

TEST_F(CliTest, IndicesPastThePaletteAreWrittenAsBlackEntries) {
    // Written with 16 colours, then the global table cut to 4: the data still holds indices up to 15.
    const GifImage image{8, 2, distinctPalette(16), patternPixels(8, 2, 16)};
    const fs::path gif = dir_ / "short-table.gif";
    writeGif(gif, {image});
    std::string bytes = readText(gif);
    bytes[10] = static_cast<char>((bytes[10] & ~7) | 1);
    bytes.erase(13 + 3 * 4, 3 * 12);
    writeBytes(gif, bytes);

    const ToolRun render = run("render " + quoted(gif));
    EXPECT_EQ(render.status, 0) << render.err;
    EXPECT_NE(render.out.find("8x2, 4 bpp, 4 entries"), std::string::npos) << render.out;
    Png png;
    ASSERT_TRUE(readPng(out_ / "short-table-0.png", png));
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
    bytes[10] = 0; // no global table flag, and the table itself removed
    bytes.erase(13, 3 * 2);
    writeBytes(gif, bytes);

    const ToolRun render = run("render " + quoted(gif));
    EXPECT_EQ(render.status, 0) << render.err;
    const std::string marker = "3x2, ";
    const size_t at = render.out.find(marker);
    ASSERT_NE(at, std::string::npos) << render.out;
    EXPECT_NE(render.out.find("bpp, no palette, opaque"), std::string::npos) << render.out;
    Png png;
    ASSERT_TRUE(readPng(out_ / "no-table-0.png", png));
    EXPECT_EQ(png.colourType, PNG_COLOR_TYPE_GRAY);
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
        std::optional<std::string> content; // none: the file does not exist
        const char* reason;
    };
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
    const auto delivered = static_cast<uint32_t>(std::stoul(render.out.substr(at + marker.size())));
    EXPECT_NE(render.out.find(" of 40 rows"), std::string::npos) << render.out;
    ASSERT_GT(delivered, 0u);
    ASSERT_LT(delivered, 40u);
    EXPECT_NE(render.err.find(gif.string() + ": warning: image 0 ended early"), std::string::npos) << render.err;

    // The rows as the filter delivered them (past the cut their content is the filter's affair),
    // then index 0 for the rows it never delivered.
    std::vector<uint8_t> expected;
    for (const std::string& line : lines(run("trace " + quoted(gif)).out)) {
        const size_t bytes = line.find("16 bytes:");
        if (line.rfind("  SORowData", 0) != 0 || bytes == std::string::npos) {
            continue;
        }
        std::istringstream hex(line.substr(bytes + 9));
        for (unsigned byte; hex >> std::hex >> byte;) {
            expected.push_back(static_cast<uint8_t>(byte >> 4));
            expected.push_back(static_cast<uint8_t>(byte & 15));
        }
    }
    ASSERT_EQ(expected.size(), size_t{delivered} * image.width);
    EXPECT_TRUE(std::equal(image.pixels.begin(), image.pixels.begin() + image.width, expected.begin()))
        << "the first row lies before the cut";
    expected.resize(image.pixels.size(), 0);
    Png png;
    ASSERT_TRUE(readPng(out_ / "cut-0.png", png));
    EXPECT_EQ(png.pixels, expected);
}

TEST_F(CliTest, AbortedImageIsNamedEarlierImagesAreKeptAndTheNextFileIsRead) {
    // The second descriptor has width 0, which the filter aborts on when it starts that image.
    const fs::path aborted = dir_ / "aborted.gif";
    writeGif(aborted, {{2, 2, distinctPalette(2), {0, 1, 1, 0}}});
    std::string bytes = readText(aborted);
    ASSERT_EQ(bytes.back(), ';');
    bytes.pop_back();
    bytes += std::string(",\0\0\0\0\0\0\x02\0\0\x02\x02\x44\x01\0;", 16);
    writeBytes(aborted, bytes);
    const fs::path good = dir_ / "after.gif";
    writeGif(good, {{2, 2, distinctPalette(2), {1, 1, 0, 0}}});

    const ToolRun render = run("render " + quoted(aborted) + " " + quoted(good));
    EXPECT_EQ(render.status, 1);
    const std::vector<std::string> errLines = lines(render.err);
    ASSERT_EQ(errLines.size(), 1u) << render.err;
    EXPECT_NE(errLines[0].find(aborted.string() + ": "), std::string::npos) << errLines[0];
    EXPECT_NE(errLines[0].find("image 1"), std::string::npos) << errLines[0];
    EXPECT_NE(errLines[0].find("aborted (code 9)"), std::string::npos) << errLines[0];
    EXPECT_EQ(written(), (std::vector<std::string>{"aborted-0.png", "after-0.png"}));
}

TEST_F(CliTest, CommandLineErrorsAndHelpHaveTheirOwnStatus) {
    const struct {
        const char* args;
        int status;
        const char* inOutput;
    } cases[] = {
        {"", 2, "subcommand"},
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
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const ToolRun result = run(c.args);
        EXPECT_EQ(result.status, c.status);
        EXPECT_NE((result.out + result.err).find(c.inOutput), std::string::npos) << result.out << result.err;
        EXPECT_EQ(written(), std::vector<std::string>{});
    }
}

TEST_F(CliTest, TraceShowsEveryCallInTheHostsOrder) {
    const fs::path gif = dir_ / "tiny.gif";
    writeGif(gif, {{2, 2, {{255, 0, 0}, {0, 0, 255}}, {0, 1, 1, 0}, 1}});

    std::vector<std::string> expected = {
        "VwStreamOpen " + gif.string() + " -> 0 (opened)",
        "VwStreamSection (image 0)",
        "  SOSectionKind 0x8000",
    };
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
        "VwStreamClose",
    });

    const ToolRun trace = run("trace " + quoted(gif));
    EXPECT_EQ(trace.status, 0) << trace.err;
    EXPECT_EQ(lines(trace.out), expected);
    EXPECT_EQ(written(), std::vector<std::string>{});
}

// Two images after an XMP packet, written by our own writer.
struct XmpGif {
    std::string packet;
    size_t packetPos = 0;
};

XmpGif writeXmpGif(const fs::path& path) {
    XmpGif made;
    made.packet = "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
                  "<rdf:Description rdf:about='' xmlns:dc='http://purl.org/dc/elements/1.1/'>"
                  "<dc:title><rdf:Alt><rdf:li xml:lang='x-default'>Harbour</rdf:li></rdf:Alt></dc:title>"
                  "<dc:description><rdf:Alt><rdf:li xml:lang='x-default'>Two\nlines</rdf:li></rdf:Alt></dc:description>"
                  "</rdf:Description></rdf:RDF></x:xmpmeta>";
    gifw::Image image;
    image.width = 2;
    image.height = 2;
    image.pixels = {0, 1, 1, 0};
    gifw::GifWriter w;
    w.screen(2, 2, {{0, 0, 0}, {255, 255, 255}}).xmp(made.packet);
    made.packetPos = w.xmpPacketPos();
    w.image(image).image(image).trailer();
    writeBytes(path, std::string(w.bytes().begin(), w.bytes().end()));
    return made;
}

// Each image line of `plain` followed by `under`.
std::vector<std::string> withLinesUnderEachImage(const std::vector<std::string>& plain, const std::vector<std::string>& under) {
    std::vector<std::string> out;
    for (const std::string& line : plain) {
        out.push_back(line);
        out.insert(out.end(), under.begin(), under.end());
    }
    return out;
}

TEST_F(CliTest, XmpModeChoosesWhatInfoRenderAndTraceShowOfThePacket) {
    const fs::path gif = dir_ / "harbour.gif";
    const XmpGif made = writeXmpGif(gif);
    const ToolRun plain = run("info --xmp off " + quoted(gif));
    ASSERT_EQ(plain.status, 0) << plain.err;
    ASSERT_EQ(lines(plain.out).size(), 2u);
    const std::vector<std::string> props = {"  dc:title: Harbour", "  dc:description: Two\\nlines"};
    const std::vector<std::string> embed = {"  xmp: packet of " + std::to_string(made.packet.size()) + " bytes at " +
                                            std::to_string(made.packetPos)};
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
        EXPECT_EQ(lines(result.out), withLinesUnderEachImage(lines(plain.out), c.under));
    }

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
    EXPECT_EQ(toFile.out, "");
    EXPECT_EQ(readText(out_ / "packet.xmp"), made.packet);

    const ToolRun toStdout = run("xmp " + quoted(gif));
    EXPECT_EQ(toStdout.status, 0) << toStdout.err;
    EXPECT_EQ(toStdout.out, made.packet);

    const fs::path plainGif = dir_ / "plain.gif";
    writeGif(plainGif, {{2, 2, distinctPalette(2), {0, 1, 1, 0}}});
    const fs::path notGif = dir_ / "not.gif";
    writeBytes(notGif, "plain text");
    const struct {
        fs::path file;
        std::string error;
    } failures[] = {
        {plainGif, "no XMP packet before any image"},
        {notGif, "not a GIF file, or no image in it (open status 9)"},
        {dir_ / "missing.gif", "cannot open: No such file or directory"},
    };
    for (const auto& f : failures) {
        SCOPED_TRACE(f.file);
        const ToolRun result = run("xmp " + quoted(f.file) + " -o never.xmp");
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "giffilter: " + f.file.string() + ": " + f.error + "\n");
    }
    EXPECT_EQ(written(), std::vector<std::string>{"packet.xmp"});
}

} // namespace

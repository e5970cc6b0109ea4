/*
 * Runs a command-line tool through the shell from a temporary directory per test, makes input
 * files for it and reads its output back. SetUp must come first, as it makes the directories Run
 * and Written work in. Run hands its command line to Shell, which returns status, stdout and
 * stderr together; Diagnostics and BatchSummary then split that stderr. GIF inputs come from
 * giflib or from gifw::GifWriter, and PNGs are read through libpng.
 */
#include "support/cli_fixture.h"

#include <gif_lib.h>
#include <png.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <cctype>
#include <string_view>
#include <sstream>

namespace fs = std::filesystem;

// popen captures stdout alone, so stderr goes to errFile and is read after pclose, once the shell
// has ended. The redirection is added at the end of the text, so in "cd x && tool" it covers the
// tool and not the cd. errFile must hold no single quote.
ToolRun Shell(const std::string& command, const fs::path& errFile) {
    ToolRun result;
    FILE* pipe = popen((command + " 2>'" + errFile.string() + "'").c_str(), "r");
    if (pipe == nullptr) {
        return result;
    }
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        result.out.append(buffer, n);
    }
    const int raw = pclose(pipe);
    // -1 lies outside the 0 to 255 of real exit codes, so an end by signal can't pass for a normal
    // exit.
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    result.err = ReadText(errFile);
    return result;
}

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void WriteBytes(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// A final newline adds no empty entry: "a\nb\n" and "a\nb" both give two lines, and empty text
// gives none.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        result.push_back(line);
    }
    return result;
}

namespace {

// Whether `line` reads as `pattern`, where '#' stands for one or more digits and commas.
bool ReadsAsCounts(std::string_view line, std::string_view pattern) {
    size_t at = 0;
    for (const char c : pattern) {
        if (c != '#') {
            if (at >= line.size() || line[at++] != c) return false;
            continue;
        }
        // The run is greedy, so in a pattern '#' must not be followed by a digit or comma. On
        // "1,204 files" it takes "1,204" and leaves the space for the next pattern character.
        const size_t from = at;
        while (at < line.size() && (std::isdigit(static_cast<unsigned char>(line[at])) || line[at] == ',')) ++at;
        if (at == from) return false;
    }
    return at == line.size();
}

} // namespace

// "giffilter: 3 files: 1 clean, 0 with warnings, 2 failed; 1 image; 0.01 s"
bool IsBatchSummary(const std::string& line) {
    for (const char* files : {" file: ", " files: "}) {
        for (const char* images : {" image; ", " images; "}) {
            const std::string pattern =
                std::string("giffilter: #") + files + "# clean, # with warnings, # failed; #" + images + "#.# s";
            if (ReadsAsCounts(line, pattern)) return true;
        }
    }
    return false;
}

std::vector<std::string> Diagnostics(const std::string& err) {
    std::vector<std::string> got = Lines(err);
    if (!got.empty() && IsBatchSummary(got.back())) {
        got.pop_back();
    }
    return got;
}

std::string BatchSummary(const std::string& err) {
    const std::vector<std::string> got = Lines(err);
    // The last "; " stands before the time, so the earlier one, after the failed count, is kept.
    return !got.empty() && IsBatchSummary(got.back()) ? got.back().substr(0, got.back().rfind("; ")) : std::string();
}

void CliTest::SetUp() {
    std::string pattern = (fs::path(::testing::TempDir()) / "cli_test.XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    out_ = dir_ / "out";
    fs::create_directory(out_);
}

void CliTest::TearDown() { fs::remove_all(dir_); }

// The cd makes relative output names land in out_. env follows the && so that it applies to the
// tool, and must end in a space. stderr.txt sits in dir_, outside out_, so Written doesn't list
// it.
ToolRun CliTest::Run(const std::string& args, const std::string& env) const {
    return Shell("cd '" + out_.string() + "' && " + env + "'" GIFFILTER_BUILD_DIR "/giffilter' " + args,
                 dir_ / "stderr.txt");
}

std::vector<std::string> CliTest::Written() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(out_)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// first must be below colours, or the modulus is zero or wraps. Without the i / width term, rows
// would repeat whenever width is a multiple of colours - first. Width 4, height 2, colours 4,
// first 1 gives 1 2 3 1, then 3 1 2 3.
std::vector<uint8_t> PatternPixels(uint32_t width, uint32_t height, uint32_t colours, uint32_t first) {
    std::vector<uint8_t> pixels(size_t{width} * height);
    for (size_t i = 0; i < pixels.size(); ++i) {
        pixels[i] = static_cast<uint8_t>(first + (i * 7 + i / width) % (colours - first));
    }
    return pixels;
}

// entries must be from 2 to 256: one entry would divide by zero, and green holds the index in a
// byte. Four entries give levels 255, 170, 85 and 0, so entry 1 is {170, 1, 85}.
std::vector<Rgb> DistinctPalette(uint32_t entries) {
    std::vector<Rgb> palette(entries);
    for (uint32_t i = 0; i < entries; ++i) {
        const auto level = static_cast<uint8_t>(255 - i * 255 / (entries - 1));
        palette[i] = {level, static_cast<uint8_t>(i), static_cast<uint8_t>(255 - level)};
    }
    return palette;
}

// The four GIF passes, as start and step. Height 10 gives 0 8, then 4, then 2 6, then 1 3 5 7 9; a
// pass that starts at or beyond height adds nothing.
std::vector<uint32_t> InterlacedOrder(uint32_t height) {
    std::vector<uint32_t> order;
    for (const auto& [start, step] : {std::pair{0u, 8u}, {4u, 8u}, {2u, 4u}, {1u, 2u}}) {
        for (uint32_t y = start; y < height; y += step) {
            order.push_back(y);
        }
    }
    return order;
}

void WriteGif(const fs::path& path, const std::vector<GifImage>& images) {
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
    // Must come before the screen descriptor, since giflib writes the version stamp along with it;
    // graphics control extensions belong to GIF89a.
    EGifSetGifVersion(gif, true);
    ColorMapObject* global = makeMap(images.at(0).palette);
    ASSERT_EQ(
        EGifPutScreenDesc(gif, static_cast<int>(images[0].width), static_cast<int>(images[0].height), 8, 0, global),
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
        // The interlaced flag doesn't reorder anything: giflib stores lines as they arrive, so
        // they must be handed over in pass order.
        if (image.interlaced) {
            order = InterlacedOrder(image.height);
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

namespace {

// png should come in empty, because palette entries are appended. After a libpng error the result
// is false and png may be partly filled.
bool ReadPngPixels(const fs::path& path, bool asRgba, Png& png) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return false;
    }
    png_structp reader = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(reader);
    // libpng reports errors by jumping back here, so this must be set before the first call that
    // reads the file.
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
    // For grey and RGB images tRNS names one colour instead of a list, and libpng then gives a
    // null alpha.
    if (png_get_tRNS(reader, info, &alpha, &alphaCount, nullptr) != 0 && alpha != nullptr) {
        png.alpha.assign(alpha, alpha + alphaCount);
    }
    if (asRgba) {
        // Expanding turns palette and tRNS into colour and alpha, the next two calls bring 16-bit
        // and grey to 8-bit RGB, and the filler adds 0xFF alpha where there is none.
        png_set_expand(reader);
        png_set_strip_16(reader);
        png_set_gray_to_rgb(reader);
        png_set_add_alpha(reader, 0xFF, PNG_FILLER_AFTER);
    }
    png_set_packing(reader);
    // The row size must be asked after this call, which makes it count the transforms; asked
    // earlier, it would be the packed size.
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

} // namespace

bool ReadPng(const fs::path& path, Png& png) { return ReadPngPixels(path, false, png); }

bool ReadPngAsRgba(const fs::path& path, Png& png) { return ReadPngPixels(path, true, png); }

// The closing space matters, as Run joins env directly to the command.
std::string AbortAtSection(int section) { return "GIFFILTER_TEST_ABORT_SECTION=" + std::to_string(section) + " "; }

XmpGif WriteXmpGif(const fs::path& path, const std::string& moreProperties) {
    XmpGif made;
    // moreProperties goes in as raw XML, so it has to be well formed and declare prefixes not
    // bound here. The \n puts a real line break inside the description's value.
    made.packet =
        "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
        "<rdf:Description rdf:about='' xmlns:dc='http://purl.org/dc/elements/1.1/'>"
        "<dc:title><rdf:Alt><rdf:li xml:lang='x-default'>Harbour</rdf:li></rdf:Alt></dc:title>"
        "<dc:description><rdf:Alt><rdf:li xml:lang='x-default'>Two\nlines</rdf:li></rdf:Alt></dc:description>" +
        moreProperties + "</rdf:Description></rdf:RDF></x:xmpmeta>";
    gifw::Image image;
    image.width = 2;
    image.height = 2;
    image.pixels = {0, 1, 1, 0};
    gifw::GifWriter w;
    w.Screen(2, 2, {{0, 0, 0}, {255, 255, 255}}).Xmp(made.packet);
    made.packetPos = w.XmpPacketPos();
    w.WriteImage(image).WriteImage(image).Trailer();
    WriteGifw(path, w.GetBytes());
    return made;
}

std::vector<nlohmann::json> JsonLines(const std::string& text) {
    std::vector<nlohmann::json> objects;
    for (const std::string& line : Lines(text)) {
        objects.push_back(nlohmann::json::parse(line)); // throws, failing the test, on a line that is not JSON
    }
    return objects;
}

void WriteGifw(const fs::path& path, const std::vector<uint8_t>& bytes) {
    WriteBytes(path, std::string(bytes.begin(), bytes.end()));
}

gifw::Image Solid(uint16_t left, uint16_t top, uint16_t width, uint16_t height, uint16_t index) {
    gifw::Image image;
    image.left = left;
    image.top = top;
    image.width = width;
    image.height = height;
    image.pixels.assign(size_t{width} * height, index);
    return image;
}

// giffilter-png-bench: the PNG side of `render`, apart from the filter.
//
//   giffilter-png-bench make DIR          writes the made animations the PNG table renders
//   giffilter-png-bench sweep DIR...      re-encodes every PNG under the folders (as read, rows
//                                         unchanged) with each zlib level, strategy and row
//                                         filter choice, through libpng and libspng: time, bytes
//   giffilter-png-bench same DIR DIR      the frames of two folders, in the order of the last
//                                         number in their names, the same RGBA? (a clear
//                                         pixel's colour is not compared); exit 0 yes, 1 no
#include <png.h>
#ifdef GIFFILTER_BENCH_SPNG
#include <spng.h>
#endif
#include <zlib.h>

#include <algorithm>
#include <ctime>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "made_gif.h"
#include "synthetic.h"

namespace fs = std::filesystem;

namespace {

// Pairs an output file name with the function that builds its animation. Holding a plain function
// pointer lets the table stay constant and builds no frames until Make calls it, so lambdas put
// here must capture nothing.
struct Made {
    const char* file;
    bench::GifImage (*make)();
};

// The animations of the PNG table: the screen recording and the decode bench's small one.
const Made kMade[] = {
    {"anim-1280x720-x300-partial.gif", [] { return bench::MakePartialAnimation(1280, 720, 300, 5); }},
    {"anim-400x300-x100.gif", [] { return bench::MakeAnimation(400, 300, 100, 4); }},
};

// Builds, encodes and writes one animation at a time, so only one is held in memory. A folder that
// already exists is accepted, and files of the same names are overwritten.
int Make(const fs::path& dir) {
    fs::create_directories(dir);
    for (const Made& m : kMade) {
        const bench::Bytes bytes = bench::EncodeGif(m.make());
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the line reporting the file is printed. Binary mode keeps the bytes from being
        // translated on platforms that do so.
        std::ofstream(dir / m.file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        std::printf("made %s: %zu bytes\n", m.file, bytes.size());
    }
    return 0;
}

// A PNG as stored: its header, palette and rows untransformed (or expanded to RGBA).
struct Picture {
    png_uint_32 width = 0, height = 0;
    // Read before any transformation is asked for, so in an expanded picture these still describe
    // the file and not `rows`, which then hold 8-bit RGBA.
    int depth = 0, colourType = 0;
    std::vector<png_color> palette;
    // One alpha per palette entry from the start of the palette; it may be shorter than `palette`,
    // the entries beyond it being opaque. Empty when the file gives none.
    std::vector<png_byte> alpha;
    // Bytes in one row as held in `rows`. Packed pixels round up to whole bytes: 10 pixels at 1
    // bit take 2 bytes, while expanded to RGBA they take 40.
    size_t rowBytes = 0;
    std::vector<uint8_t> rows;
};

// Fills `p` from one file, either as stored for Sweep to encode again or, with `expand`, as RGBA
// for Same to compare. On false `p` may be partly filled and must not be used.
bool ReadPicture(const fs::path& path, bool expand, Picture& p) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // With no error handlers given, libpng reports an error by jumping back here. `png`, `info`
    // and `file` are set before this point and not changed after it, so their values are still
    // good for the clean-up.
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_read_info(png, info);
    p.width = png_get_image_width(png, info);
    p.height = png_get_image_height(png, info);
    p.depth = png_get_bit_depth(png, info);
    p.colourType = png_get_color_type(png, info);
    png_colorp colours = nullptr;
    int entries = 0;
    // The colours belong to `info`, which is destroyed before returning, so they are copied out
    // here, as the alphas are below.
    if (png_get_PLTE(png, info, &colours, &entries) != 0) p.palette.assign(colours, colours + entries);
    png_bytep alpha = nullptr;
    int alphaCount = 0;
    // For a picture without a palette libpng can report tRNS while giving a null alpha pointer,
    // since transparency is then a single colour; hence the second test.
    if (png_get_tRNS(png, info, &alpha, &alphaCount, nullptr) != 0 && alpha != nullptr)
        p.alpha.assign(alpha, alpha + alphaCount);
    if (expand) {
        // Together these bring the colour types and depths to four 8-bit channels: palette and
        // low-depth grey are widened and tRNS becomes alpha, 16 bits are cut to 8, grey becomes
        // RGB, and pictures still lacking alpha get 255.
        png_set_expand(png);
        png_set_strip_16(png);
        png_set_gray_to_rgb(png);
        png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    }
    // Must come after the transformations are requested and before the row size is asked for;
    // otherwise the size would be that of the stored rows and the buffer too small for RGBA.
    png_read_update_info(png, info);
    p.rowBytes = png_get_rowbytes(png, info);
    p.rows.resize(p.rowBytes * p.height);
    for (png_uint_32 y = 0; y < p.height; ++y) png_read_row(png, p.rows.data() + y * p.rowBytes, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return true;
}

// The PNG files under `dir`, in the order of the last number in their names (frames), then by name.
std::vector<fs::path> PngsUnder(const fs::path& dir) {
    std::vector<fs::path> found;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file() && e.path().extension() == ".png") found.push_back(e.path());
    // Takes the last run of digits in the name without its extension: "clip2-frame0012" gives 12,
    // so frame 12 sorts after frame 9 even without zero padding. A name with no digit gives -1 and
    // sorts ahead of the numbered ones.
    const auto number = [](const fs::path& p) {
        const std::string stem = p.stem().string();
        const size_t end = stem.find_last_of("0123456789");
        if (end == std::string::npos) return -1L;
        size_t start = end;
        while (start > 0 && std::isdigit(static_cast<unsigned char>(stem[start - 1]))) --start;
        return std::stol(stem.substr(start, end - start + 1));
    };
    // Directory iteration has no fixed order, so this sort is what lets Same pair frames by
    // position. The full path settles equal numbers and keeps the order repeatable.
    std::sort(found.begin(), found.end(), [&](const fs::path& a, const fs::path& b) {
        return std::pair(number(a), a.string()) < std::pair(number(b), b.string());
    });
    return found;
}

// Pairs frames by position, not by name, so the folders may name their files differently. It stops
// at the first frame that differs or cannot be read, and that frame is the one reported.
int Same(const fs::path& a, const fs::path& b) {
    const std::vector<fs::path> left = PngsUnder(a), right = PngsUnder(b);
    if (left.size() != right.size()) {
        std::printf("DIFFERENT: %zu frames against %zu\n", left.size(), right.size());
        return 1;
    }
    for (size_t k = 0; k < left.size(); ++k) {
        Picture x, y;
        if (!ReadPicture(left[k], true, x) || !ReadPicture(right[k], true, y)) {
            std::printf("DIFFERENT: frame %zu unreadable\n", k);
            return 1;
        }
        if (x.width != y.width || x.height != y.height) {
            std::printf("DIFFERENT: frame %zu is %ux%u against %ux%u\n", k, x.width, x.height, y.width, y.height);
            return 1;
        }
        size_t differ = 0;
        // Both pictures are RGBA of equal size by now, so one index serves both buffers, stepping
        // a pixel at a time.
        for (size_t i = 0; i < x.rows.size(); i += 4) {
            // Colour is ignored only when both pixels are fully clear: (10,20,30,0) equals
            // (0,0,0,0), but (10,20,30,0) against (10,20,30,1) counts as a difference.
            const bool clear = x.rows[i + 3] == 0 && y.rows[i + 3] == 0;
            differ += !clear && !std::equal(&x.rows[i], &x.rows[i] + 4, &y.rows[i]);
        }
        if (differ != 0) {
            std::printf("DIFFERENT: frame %zu (%s, %s): %zu pixels\n", k, left[k].c_str(), right[k].c_str(), differ);
            return 1;
        }
    }
    std::printf("same: %zu frames\n", left.size());
    return 0;
}

// One way to write: the library, zlib's level and strategy, the row filters allowed (0:
// libpng's own choice, none for palette pictures and all five, chosen row by row, for others).
struct Setting {
    bool spng = false;
    int level = 6;
    int strategy = Z_DEFAULT_STRATEGY;
    // A mask of libpng's PNG_FILTER_ bits. PNG_FILTER_NONE is itself a nonzero bit, so 0 is free
    // to mean that FiltersFor decides.
    int filters = 0;
};

// libpng's write callback: the io pointer is the vector EncodeLibpng registered, and each call
// adds to its end.
void AppendBytes(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// Given explicitly because libpng would put its own stdio flush in place of a null one, and that
// would treat the vector as a FILE.
void NoFlush(png_structp) {}

// Turns a setting into the mask for one picture, so a single setting can filter differently within
// a folder. The result is never 0.
int FiltersFor(const Setting& s, const Picture& p) {
    if (s.filters != 0) return s.filters;
    return p.colourType == PNG_COLOR_TYPE_PALETTE || p.depth < 8 ? PNG_FILTER_NONE : PNG_ALL_FILTERS;
}

// Encodes into `out`, which must come in empty because its final size is the return value. An
// error inside libpng returns 0.
size_t EncodeLibpng(const Setting& s, const Picture& p, std::vector<uint8_t>& out) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, &info);
        return 0;
    }
    png_set_write_fn(png, &out, AppendBytes, NoFlush);
    png_set_compression_level(png, s.level);
    png_set_compression_strategy(png, s.strategy);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, FiltersFor(s, p));
    png_set_IHDR(png, info, p.width, p.height, p.depth, p.colourType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!p.palette.empty()) png_set_PLTE(png, info, p.palette.data(), int(p.palette.size()));
    if (!p.alpha.empty()) png_set_tRNS(png, info, p.alpha.data(), int(p.alpha.size()), nullptr);
    png_write_info(png, info);
    for (png_uint_32 y = 0; y < p.height; ++y) png_write_row(png, p.rows.data() + y * p.rowBytes);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out.size();
}

#ifdef GIFFILTER_BENCH_SPNG
// Translates bit by bit by name, so nothing depends on the two libraries giving their filter flags
// the same values.
int spngFilters(int libpngMask) {
    int choice = 0;
    if (libpngMask & PNG_FILTER_NONE) choice |= SPNG_FILTER_CHOICE_NONE;
    if (libpngMask & PNG_FILTER_SUB) choice |= SPNG_FILTER_CHOICE_SUB;
    if (libpngMask & PNG_FILTER_UP) choice |= SPNG_FILTER_CHOICE_UP;
    if (libpngMask & PNG_FILTER_AVG) choice |= SPNG_FILTER_CHOICE_AVG;
    if (libpngMask & PNG_FILTER_PAETH) choice |= SPNG_FILTER_CHOICE_PAETH;
    return choice;
}

size_t encodeSpng(const Setting& s, const Picture& p) {
    spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
    spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
    spng_set_option(ctx, SPNG_IMG_COMPRESSION_LEVEL, s.level);
    spng_set_option(ctx, SPNG_IMG_COMPRESSION_STRATEGY, s.strategy);
    spng_set_option(ctx, SPNG_FILTER_CHOICE, spngFilters(filtersFor(s, p)));
    spng_ihdr ihdr{};
    ihdr.width = p.width;
    ihdr.height = p.height;
    ihdr.bit_depth = uint8_t(p.depth);
    ihdr.color_type = uint8_t(p.colourType);
    spng_set_ihdr(ctx, &ihdr);
    if (!p.palette.empty()) {
        spng_plte plte{};
        plte.n_entries = uint32_t(p.palette.size());
        for (size_t i = 0; i < p.palette.size(); ++i)
            plte.entries[i] = {p.palette[i].red, p.palette[i].green, p.palette[i].blue, 255};
        spng_set_plte(ctx, &plte);
    }
    if (!p.alpha.empty()) {
        spng_trns trns{};
        trns.n_type3_entries = uint32_t(p.alpha.size());
        std::copy(p.alpha.begin(), p.alpha.end(), trns.type3_alpha);
        spng_set_trns(ctx, &trns);
    }
    // Stays 0 if encoding fails. On success the finished buffer passes to the caller, so it is
    // freed here and only its size is kept.
    size_t size = 0;
    if (spng_encode_image(ctx, p.rows.data(), p.rows.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE) == 0) {
        int error = 0;
        void* buffer = spng_get_png_buffer(ctx, &size, &error);
        std::free(buffer);
    }
    spng_ctx_free(ctx);
    return size;
}

#endif

const char* StrategyName(int strategy) {
    switch (strategy) {
        case Z_FILTERED:
            return "filtered";
        case Z_RLE:
            return "rle";
        case Z_HUFFMAN_ONLY:
            return "huffman";
        default:
            return "default";
    }
}

// A combination without a name of its own is shown as its number: sub with up gives "mask 48".
std::string FilterName(const Setting& s) {
    switch (s.filters) {
        case 0:
            return "libpng's (none for palette, else all five)";
        case PNG_FILTER_NONE:
            return "none";
        case PNG_FILTER_SUB:
            return "sub";
        case PNG_FILTER_UP:
            return "up";
        case PNG_FILTER_PAETH:
            return "paeth";
        case PNG_ALL_FILTERS:
            return "all five";
        default:
            return "mask " + std::to_string(s.filters);
    }
}

// Only the difference between two calls on the same thread means anything; time spent waiting or
// preempted is not counted.
double ThreadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// Decodes a folder's PNGs before any timing, so file reading and inflating stay out of the
// figures. Unreadable files are skipped and left out of the counts.
int Sweep(const std::vector<fs::path>& dirs) {
    for (const fs::path& dir : dirs) {
        std::vector<Picture> pictures;
        size_t palette = 0, stored = 0;
        for (const fs::path& path : PngsUnder(dir)) {
            Picture p;
            if (!ReadPicture(path, false, p)) continue;
            palette += p.colourType == PNG_COLOR_TYPE_PALETTE;
            stored += fs::file_size(path);
            pictures.push_back(std::move(p));
        }
        std::printf("\n%s: %zu PNGs (%zu palette), %zu bytes as written\n", dir.c_str(), pictures.size(), palette,
                    stored);
        std::printf("| library | level | strategy | row filters | CPU ms | bytes |\n|---|---|---|---|---|---|\n");
        std::vector<Setting> settings;
        // Leaves `filters` at 0. For palette pictures that resolves to no filter, so at equal
        // levels these rows repeat the encoding of the next loop.
        for (int level = 0; level <= 9; ++level) settings.push_back({false, level});
        for (int level = 1; level <= 9; ++level)
            settings.push_back({false, level, Z_DEFAULT_STRATEGY, PNG_FILTER_NONE});
        for (int level : {3, 6})
            for (int strategy : {Z_FILTERED, Z_RLE}) settings.push_back({false, level, strategy, PNG_FILTER_NONE});
        for (int filters : {PNG_FILTER_SUB, PNG_FILTER_UP, PNG_FILTER_PAETH, PNG_ALL_FILTERS})
            settings.push_back({false, 6, Z_DEFAULT_STRATEGY, filters});
#ifdef GIFFILTER_BENCH_SPNG
        for (int level : {1, 3, 6}) settings.push_back({true, level, Z_DEFAULT_STRATEGY, PNG_FILTER_NONE});
#endif
        // Shared by the libpng encodes: clearing keeps its capacity, so later ones seldom pay for
        // growing it.
        std::vector<uint8_t> out;
        for (const Setting& s : settings) {
            // This thread's CPU time, the best of three rounds: the machine may be shared.
            double best = 0;
            size_t bytes = 0;
            for (int round = 0; round < 3; ++round) {
                const double start = ThreadSeconds();
                // Restarted each round, so the table shows the bytes of one pass over the folder,
                // not of three.
                bytes = 0;
                for (const Picture& p : pictures) {
                    out.clear();
#ifdef GIFFILTER_BENCH_SPNG
                    bytes += s.spng ? encodeSpng(s, p) : encodeLibpng(s, p, out);
#else
                    bytes += EncodeLibpng(s, p, out);
#endif
                }
                const double seconds = ThreadSeconds() - start;
                // The first round sets the value, because the initial 0 would win every minimum.
                best = round == 0 ? seconds : std::min(best, seconds);
            }
            std::printf("| %s | %d | %s | %s | %.0f | %zu |\n", s.spng ? "libspng" : "libpng", s.level,
                        StrategyName(s.strategy), FilterName(s).c_str(), best * 1000, bytes);
            std::fflush(stdout);
        }
    }
    return 0;
}

// Returns 2, which keeps a mistyped command apart from the 1 that Same gives for differing frames.
int Usage() {
    std::fprintf(stderr, "usage: giffilter-png-bench make DIR | sweep DIR... | same DIR DIR\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "make" && argc == 3) return Make(argv[2]);
    if (command == "same" && argc == 4) return Same(argv[2], argv[3]);
    if (command == "sweep" && argc > 2) return Sweep(std::vector<fs::path>(argv + 2, argv + argc));
    return Usage();
}

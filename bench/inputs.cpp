/*
 * Gathers the GIFs to measure, from disk and from generators, and has giflib read each one before
 * it is accepted. LoadInputs drives the rest: corpus files come first, and one that giflib cannot
 * read is skipped. Then each made image is generated, encoded, described and compared with what
 * giflib reads back, where a mismatch ends the process. Describe supplies the counts that both
 * paths depend on.
 */
#include "inputs.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "peers.h"
#include "synthetic.h"
#include "timing.h"

namespace bench {

namespace {

// The corpus files the peers' own benchmarks decode: those of the corpus's
// wuffs folder whose names begin with these.
const char* const kCorpusStems[] = {"harvesters", "hibiscus",           "bricks", "hat", "pjw-thumbnail",
                                    "muybridge",  "gifplayer-muybridge"};

// An empty --only selects everything; otherwise it is a case-sensitive substring, so "photo" picks
// both photo images.
bool Wanted(const Options& o, const std::string& name) {
    return o.only.empty() || name.find(o.only) != std::string::npos;
}

} // namespace

// Each entry holds a function, not an image, so LoadInputs can test the name first and spend
// nothing on a deselected one.
std::vector<Made> MadeInputs() {
    return {
        {"photo 4000x3000", [] { return MakePhoto(4000, 3000, false, 1); }},
        {"photo 4000x3000 interlaced", [] { return MakePhoto(4000, 3000, true, 1); }},
        {"scan 5000x7000 1-bit", [] { return MakeScan(5000, 7000, 2); }},
        {"screen 2560x1600 16c", [] { return MakeScreenshot(2560, 1600, 3); }},
        {"anim 400x300 x100", [] { return MakeAnimation(400, 300, 100, 4); }},
    };
}

Bytes ReadFile(const std::filesystem::path& p) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(p, ec);
    // A file whose size cannot be had reads as empty, which Describe then rejects.
    if (ec) return {};
    Bytes bytes(size);
    std::ifstream in(p, std::ios::binary);
    in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(size));
    // Cut to what was really read, so a short read leaves no tail of zeros.
    bytes.resize(size_t(in.gcount()));
    return bytes;
}

// Not below DIR/wuffs, so that copies of the same files in other folders count once.
std::vector<std::filesystem::path> FindCorpusFiles(const std::string& dir) {
    std::vector<std::filesystem::path> found;
    std::error_code ec;
    if (dir.empty() || !std::filesystem::is_directory(dir, ec)) return found;
    std::filesystem::path folder = std::filesystem::path(dir) / "wuffs";
    if (!std::filesystem::is_directory(folder, ec)) folder = dir;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec)) {
        if (!e.is_regular_file()) continue;
        std::string lower = e.path().filename().string();
        // Lower case lets "HAT.GIF" match as well; tolower needs the unsigned char because
        // negative values are undefined for it.
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return char(std::tolower(c)); });
        if (lower.size() < 4 || lower.compare(lower.size() - 4, 4, ".gif") != 0) continue;
        for (const char* stem : kCorpusStems)
            if (lower.rfind(stem, 0) == 0) {
                found.push_back(e.path());
                break;
            }
    }
    // Directory order is unspecified; sorting keeps the rows in the same order from run to run.
    std::sort(found.begin(), found.end());
    return found;
}

std::string WholeCorpusFolder(const std::string& dir) {
    const std::filesystem::path p = std::filesystem::path(dir).lexically_normal();
    // A trailing slash leaves the path without a file name: "a/wuffs/" takes its name from the
    // parent "a/wuffs", and the return below then goes up twice to reach "a".
    const std::filesystem::path name = p.has_filename() ? p.filename() : p.parent_path().filename();
    if (name != "wuffs") return dir;
    return (p.has_filename() ? p.parent_path() : p.parent_path().parent_path()).string();
}

bool Describe(Input& in) {
    const DecodeResult g = DecodeGiflib(in.bytes.data(), in.bytes.size());
    // The screen size ends at byte 9, so ten bytes are needed. On failure `in` is left as it was.
    if (!g.ok || in.bytes.size() < 10) return false;
    in.size = in.bytes.size();
    in.images = g.images;
    in.pixels = g.pixels;
    // Low byte first: 0x20 0x03 gives 0x0320, or 800.
    in.width = uint16_t(in.bytes[6] | in.bytes[7] << 8);
    in.height = uint16_t(in.bytes[8] | in.bytes[9] << 8);
    return true;
}

bool VerifyMade(const GifImage& img, const Bytes& bytes) {
    const auto images = GiflibIndices(bytes.data(), bytes.size());
    // Equal counts keep the index below in range for both lists.
    if (images.size() != img.frames.size()) return false;
    for (size_t i = 0; i < images.size(); ++i)
        if (images[i] != img.frames[i].pixels) return false;
    return true;
}

std::vector<Input> LoadInputs(const Options& o, bool verbose) {
    std::vector<Input> inputs;
    const auto files = FindCorpusFiles(o.corpus);
    if (files.empty() && verbose) std::printf("note: no corpus files under '%s' (--corpus DIR)\n", o.corpus.c_str());
    for (const auto& p : files) {
        Input in{p.filename().string(), "corpus", ReadFile(p)};
        if (!Wanted(o, in.name)) continue;
        if (!Describe(in)) {
            if (verbose) std::printf("skipped %s: giflib cannot read it\n", in.name.c_str());
            continue;
        }
        inputs.push_back(std::move(in));
    }
    for (const Made& m : MadeInputs()) {
        if (!Wanted(o, m.name)) continue;
        const auto start = Clock::now();
        const GifImage img = m.make();
        Input in{m.name, "made", EncodeGif(img)};
        const bool readable = Describe(in);
        const bool same = readable && VerifyMade(img, in.bytes);
        if (verbose)
            std::printf("made %-24s %9zu bytes (%.2f bytes/pixel), giflib reads it back %s (%.1f s)\n", m.name.c_str(),
                        in.bytes.size(), double(in.bytes.size()) / double(std::max<uint64_t>(1, in.pixels)),
                        same ? "identical" : "DIFFERENT", SecondsSince(start));
        // Fatal, unlike an unreadable corpus file: the decoders would be timed on a picture other
        // than the one intended.
        if (!same) {
            std::fprintf(stderr, "error: the GIF writer wrote %s wrongly\n", m.name.c_str());
            std::exit(2);
        }
        if (!o.writeMade.empty()) {
            std::string file = m.name;
            // "photo 4000x3000 interlaced" is written as photo-4000x3000-interlaced.gif.
            std::replace(file.begin(), file.end(), ' ', '-');
            std::ofstream(std::filesystem::path(o.writeMade) / (file + ".gif"), std::ios::binary)
                .write(reinterpret_cast<const char*>(in.bytes.data()), std::streamsize(in.bytes.size()));
        }
        inputs.push_back(std::move(in));
    }
    return inputs;
}

} // namespace bench

// giffilter-bench: our filter, driven through the host interface, against
// giflib, stb_image and Wuffs on the same bytes in memory, in one run, alternating.
//
//   giffilter-bench [--corpus DIR] [--filter PATH] [--rounds N] [--min-time S] [--median]
//                   [--only TEXT] [--skip-extras] [--write-made DIR]
//   giffilter-bench --profile NAME [--wuffs] [--seconds S | --decodes N] [--perf-control CTL,ACK]
//                   (ours, or Wuffs, alone on one input, for perf or callgrind; NAME
//                   "set-up 32x32" is the set-up table's small file)
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <malloc.h>
#include <memory>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "alloc_count.h"
#include "gif_encoder.h"
#include "ours.h"
#include "peers.h"
#include "synthetic.h"

#ifndef GIFFILTER_BENCH_CORPUS
#define GIFFILTER_BENCH_CORPUS ""
#endif

namespace {

using bench::Bytes;
using bench::DecodeResult;
using Clock = std::chrono::steady_clock;

// Results are folded in here so no decode can be optimised away.
volatile uint64_t gTouch;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

struct Options {
    std::string corpus = GIFFILTER_BENCH_CORPUS;
    std::string filterPath;
    int rounds = 7;
    bool useMedian = false; // per-call time of a measurement: the best round, or the median one
    double minTime = 0.2; // seconds of decoding in one measurement
    std::string only;
    bool skipExtras = false;
    std::string profile;
    double profileSeconds = 5;
    uint64_t profileDecodes = 0; // a fixed count instead of seconds: counts per decode from two runs
    bool profileWuffs = false;
    std::string perfControl; // "CTL[,ACK]": perf record's control fifos, to sample only the decodes
    std::string writeMade; // folder to write the made files to, to look at or feed other tools
};

struct Input {
    std::string name;
    std::string origin; // "corpus" or "made"
    Bytes bytes;
    uint16_t width = 0, height = 0;
    uint32_t images = 0;
    uint64_t pixels = 0; // width * height of every image, from giflib's reading
    bool animated() const { return images > 1; }
};

// ---- inputs ------------------------------------------------------------

// The corpus files the peers' own benchmarks decode: those of the corpus's
// wuffs folder whose names begin with these.
const char* const kCorpusStems[] = {"harvesters", "hibiscus", "bricks", "hat", "pjw-thumbnail", "muybridge",
                                    "gifplayer-muybridge"};

Bytes readFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// DIR/wuffs when there is one (DIR the whole corpus), else DIR itself; not
// below it, so that copies of the same files in other folders count once.
std::vector<std::filesystem::path> findCorpusFiles(const std::string& dir) {
    std::vector<std::filesystem::path> found;
    std::error_code ec;
    if (dir.empty() || !std::filesystem::is_directory(dir, ec)) return found;
    std::filesystem::path folder = std::filesystem::path(dir) / "wuffs";
    if (!std::filesystem::is_directory(folder, ec)) folder = dir;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec)) {
        if (!e.is_regular_file()) continue;
        std::string lower = e.path().filename().string();
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        if (lower.size() < 4 || lower.compare(lower.size() - 4, 4, ".gif") != 0) continue;
        for (const char* stem : kCorpusStems)
            if (lower.rfind(stem, 0) == 0) {
                found.push_back(e.path());
                break;
            }
    }
    std::sort(found.begin(), found.end());
    return found;
}

struct Made {
    std::string name;
    std::function<bench::GifImage()> make;
};

std::vector<Made> madeInputs() {
    return {
        {"photo 4000x3000", [] { return bench::makePhoto(4000, 3000, false, 1); }},
        {"photo 4000x3000 interlaced", [] { return bench::makePhoto(4000, 3000, true, 1); }},
        {"scan 5000x7000 1-bit", [] { return bench::makeScan(5000, 7000, 2); }},
        {"screen 2560x1600 16c", [] { return bench::makeScreenshot(2560, 1600, 3); }},
        {"anim 400x300 x100", [] { return bench::makeAnimation(400, 300, 100, 4); }},
    };
}

// Fills in the image counts from giflib; false when giflib cannot read it.
bool describe(Input& in) {
    const DecodeResult g = bench::decodeGiflib(in.bytes.data(), in.bytes.size());
    if (!g.ok) return false;
    in.images = g.images;
    in.pixels = g.pixels;
    in.width = uint16_t(in.bytes[6] | in.bytes[7] << 8);
    in.height = uint16_t(in.bytes[8] | in.bytes[9] << 8);
    return true;
}

// Our encoder's output must read back through giflib as exactly the pixels it was given.
bool verifyMade(const bench::GifImage& img, const Bytes& bytes) {
    const auto images = bench::giflibIndices(bytes.data(), bytes.size());
    if (images.size() != img.frames.size()) return false;
    for (size_t i = 0; i < images.size(); ++i)
        if (images[i] != img.frames[i].pixels) return false;
    return true;
}

bool wanted(const Options& o, const std::string& name) { return o.only.empty() || name.find(o.only) != std::string::npos; }

std::vector<Input> loadInputs(const Options& o, bool verbose) {
    std::vector<Input> inputs;
    const auto files = findCorpusFiles(o.corpus);
    if (files.empty() && verbose) std::printf("note: no corpus files under '%s' (--corpus DIR)\n", o.corpus.c_str());
    for (const auto& p : files) {
        Input in{p.filename().string(), "corpus", readFile(p)};
        if (!wanted(o, in.name)) continue;
        if (!describe(in)) {
            if (verbose) std::printf("skipped %s: giflib cannot read it\n", in.name.c_str());
            continue;
        }
        inputs.push_back(std::move(in));
    }
    for (const Made& m : madeInputs()) {
        if (!wanted(o, m.name)) continue;
        const auto start = Clock::now();
        const bench::GifImage img = m.make();
        Input in{m.name, "made", bench::encodeGif(img)};
        const bool readable = describe(in);
        const bool same = readable && verifyMade(img, in.bytes);
        if (verbose)
            std::printf("made %-24s %9zu bytes (%.2f bytes/pixel), giflib reads it back %s (%.1f s)\n", m.name.c_str(),
                        in.bytes.size(), double(in.bytes.size()) / double(std::max<uint64_t>(1, in.pixels)),
                        same ? "identical" : "DIFFERENT", secondsSince(start));
        if (!same) {
            std::fprintf(stderr, "error: the bench's encoder wrote %s wrongly\n", m.name.c_str());
            std::exit(2);
        }
        if (!o.writeMade.empty()) {
            std::string file = m.name;
            std::replace(file.begin(), file.end(), ' ', '-');
            std::ofstream(std::filesystem::path(o.writeMade) / (file + ".gif"), std::ios::binary)
                .write(reinterpret_cast<const char*>(in.bytes.data()), std::streamsize(in.bytes.size()));
        }
        inputs.push_back(std::move(in));
    }
    return inputs;
}

// ---- decoders ------------------------------------------------------------

enum Decoder { kOurs, kGiflib, kStb, kWuffs, kDecoders };
const char* const kDecoderNames[kDecoders] = {"ours", "giflib", "stb", "Wuffs"};

// Ours as a host runs it: the instance (VwAllocProc .. VwSetUser) made once and
// kept across files, a stream opened and closed per decode. The set-up table
// gives the cost of a whole instance per file as well.
std::unique_ptr<bench::OursHost> gKeptHost; // ended before the filter is unloaded

bench::OursHost& keptHost(const FhFilter* filter) {
    if (!gKeptHost) gKeptHost = std::make_unique<bench::OursHost>(filter);
    return *gKeptHost;
}

// Wuffs likewise keeps its decoder's memory and canvas and initializes per decode.
bench::WuffsGif& keptWuffs() {
    static bench::WuffsGif wuffs;
    return wuffs;
}

void sayWuffsMissing() {
    if (bench::WuffsGif::available()) return;
    std::printf("\n*** WUFFS NOT BUILT IN: wuffs-v0.4.c was not found at configure time "
                "(-DGIFFILTER_WUFFS_DIR=DIR); its columns are left out ***\n");
}

DecodeResult run(Decoder d, const FhFilter* filter, const Input& in) {
    switch (d) {
    case kOurs: return keptHost(filter).decode(in.bytes.data(), in.bytes.size());
    case kGiflib: return bench::decodeGiflib(in.bytes.data(), in.bytes.size());
    case kWuffs: return keptWuffs().decode(in.bytes.data(), in.bytes.size());
    default: return bench::decodeStb(in.bytes.data(), in.bytes.size(), in.animated());
    }
}

// Seconds per call of fn, over `reps` calls.
double timeReps(const std::function<uint64_t()>& fn, uint64_t reps) {
    uint64_t touch = 0;
    const auto start = Clock::now();
    for (uint64_t i = 0; i < reps; ++i) touch += fn();
    const double s = secondsSince(start);
    gTouch = gTouch + touch;
    return s / double(reps);
}

// Repetitions that make one measurement last at least minTime.
uint64_t calibrate(const std::function<uint64_t()>& fn, double minTime) {
    uint64_t reps = 1;
    for (;;) {
        const double perCall = timeReps(fn, reps);
        if (perCall * double(reps) >= minTime / 4 || reps >= (1ull << 30)) {
            const double want = std::ceil(minTime / std::max(perCall, 1e-9));
            return std::max<uint64_t>(1, uint64_t(want));
        }
        reps *= 8;
    }
}

struct Timing {
    double median = 0, best = 0, worst = 0; // seconds per call
    uint64_t reps = 0;
};

// The best round by default: other work on the machine only ever adds time.
double pick(const Options& o, const Timing& t) { return o.useMedian ? t.median : t.best; }
double other(const Options& o, const Timing& t) { return o.useMedian ? t.best : t.median; }
const char* pickName(const Options& o) { return o.useMedian ? "median" : "best"; }
const char* otherName(const Options& o) { return o.useMedian ? "best" : "median"; }

// Measures several functions in one run: calibrated, then `rounds` rounds
// that alternate between them, so drift in the machine hits all alike.
std::vector<Timing> measure(const std::vector<std::function<uint64_t()>>& fns, int rounds, double minTime) {
    std::vector<Timing> t(fns.size());
    std::vector<std::vector<double>> samples(fns.size());
    for (size_t i = 0; i < fns.size(); ++i) t[i].reps = calibrate(fns[i], minTime);
    for (int r = 0; r < rounds; ++r)
        for (size_t i = 0; i < fns.size(); ++i) samples[i].push_back(timeReps(fns[i], t[i].reps));
    for (size_t i = 0; i < fns.size(); ++i) {
        t[i].median = median(samples[i]);
        t[i].best = *std::min_element(samples[i].begin(), samples[i].end());
        t[i].worst = *std::max_element(samples[i].begin(), samples[i].end());
    }
    return t;
}

std::string humanBytes(double b) {
    char s[32];
    if (b >= 10e6)
        std::snprintf(s, sizeof s, "%.1f MB", b / 1e6);
    else if (b >= 10e3)
        std::snprintf(s, sizeof s, "%.1f kB", b / 1e3);
    else
        std::snprintf(s, sizeof s, "%.0f B", b);
    return s;
}

// ---- the throughput and heap tables ----------------------------------------

struct Row {
    const Input* in;
    bool ok[kDecoders];          // decoded every image and row; a failed decoder is not timed
    std::string why[kDecoders];  // its word for the failure
    double mbps[kDecoders];      // by the chosen statistic
    double mbpsOther[kDecoders]; // by the other one, for the summary
    double spread;               // worst / best round - 1, the largest over the decoders
    int64_t heap[kDecoders];
};

void rule(int n) {
    for (int i = 0; i < n; ++i) std::putchar('-');
    std::putchar('\n');
}

std::string label(const Input& in) { return in.origin == "made" ? "[made] " + in.name : in.name; }

std::string cell(bool ok, double v, const char* format) {
    if (!ok) return "fail";
    char s[32];
    std::snprintf(s, sizeof s, format, v);
    return s;
}

void throughput(const Options& o, const FhFilter* filter, const std::vector<Input>& inputs) {
    const bool haveWuffs = bench::WuffsGif::available();
    std::vector<Row> rows;
    for (const Input& in : inputs) {
        Row row{&in, {}, {}, {}, {}, 0, {}};
        // Correctness first: a decoder counts only if it delivers every image's rows.
        for (int d = 0; d < kDecoders; ++d) {
            if (d == kWuffs && !haveWuffs) continue;
            const DecodeResult r = run(Decoder(d), filter, in);
            const bool allRows = d == kStb || r.pixels == in.pixels; // stb composites on the canvas
            row.ok[d] = r.ok && allRows;
            if (!row.ok[d]) row.why[d] = r.why != nullptr ? r.why : r.ok ? "rows missing" : "failed";
        }
        std::vector<std::function<uint64_t()>> fns;
        std::vector<int> timed;
        for (int d = 0; d < kDecoders; ++d)
            if (row.ok[d]) {
                fns.push_back([&, d] { return run(Decoder(d), filter, in).touch; });
                timed.push_back(d);
            }
        const std::vector<Timing> t = measure(fns, o.rounds, o.minTime);
        for (size_t i = 0; i < timed.size(); ++i) {
            row.mbps[timed[i]] = double(in.pixels) / pick(o, t[i]) / 1e6;
            row.mbpsOther[timed[i]] = double(in.pixels) / other(o, t[i]) / 1e6;
            row.spread = std::max(row.spread, t[i].worst / t[i].best - 1);
        }
        // One decode each with the heap counted: the filter's own heap for ours, malloc for the peers.
        FhHeapStats before{}, after{};
        fhHeapResetPeak();
        fhHeapStats(&before);
        gTouch = gTouch + bench::decodeOurs(filter, in.bytes.data(), in.bytes.size()).touch;
        fhHeapStats(&after);
        row.heap[kOurs] = int64_t(after.peakBytes) - int64_t(before.liveBytes);
        for (int d = kGiflib; d < kDecoders; ++d) {
            if (!row.ok[d]) continue;
            allocCountStart();
            if (d == kWuffs) {
                bench::WuffsGif fresh; // its decoder, canvas and work buffer counted too
                gTouch = gTouch + fresh.decode(in.bytes.data(), in.bytes.size()).touch;
            } else {
                gTouch = gTouch + run(Decoder(d), filter, in).touch;
            }
            row.heap[d] = allocCountStop();
        }
        rows.push_back(row);
        std::fprintf(stderr, "  measured %s\n", in.name.c_str());
    }

    sayWuffsMissing();
    std::printf("\n== Decode speed: MB/s of pixels (width x height x images / time, 1 byte a pixel)\n");
    std::printf("   %s of %d alternating rounds, each >= %.2f s of decoding per decoder\n", pickName(o), o.rounds,
                o.minTime);
    std::printf("   ours: one filter instance kept across decodes, as a host keeps it; a stream per decode\n");
    std::printf("   Wuffs: indexed canvas, blend SRC, its memory kept and initialized per decode\n");
    const int width = 132;
    rule(width);
    std::printf("%-34s %9s %9s %4s | %7s %7s %7s %7s | %8s %8s %8s | %6s\n", "file", "bytes", "canvas", "imgs", "ours",
                "giflib", "stb", "Wuffs", "o/giflib", "o/stb", "o/Wuffs", "spread");
    rule(width);
    // Ratios of ours over each peer, by subset.
    const int kPeers = kDecoders - 1;
    std::vector<double> all[kPeers], corpus[kPeers], made[kPeers], others[kPeers];
    std::vector<std::string> notes;
    for (const Row& r : rows) {
        char canvas[24];
        std::snprintf(canvas, sizeof canvas, "%ux%u", r.in->width, r.in->height);
        std::string speeds, ratios;
        for (int d = 0; d < kDecoders; ++d) {
            char c[32];
            std::snprintf(c, sizeof c, " %7s", d == kWuffs && !haveWuffs ? "n/a" : cell(r.ok[d], r.mbps[d], "%.1f").c_str());
            speeds += c;
        }
        for (int d = kGiflib; d < kDecoders; ++d) {
            const bool both = r.ok[kOurs] && r.ok[d];
            const double v = both ? r.mbps[kOurs] / r.mbps[d] : 0;
            char c[32];
            std::snprintf(c, sizeof c, " %8s", both ? cell(true, v, "%.2fx").c_str() : "-");
            ratios += c;
            if (!both) continue;
            all[d - 1].push_back(v);
            (r.in->origin == "made" ? made : corpus)[d - 1].push_back(v);
            others[d - 1].push_back(r.mbpsOther[kOurs] / r.mbpsOther[d]);
        }
        std::printf("%-34s %9zu %9s %4u |%s |%s | %5.1f%%\n", label(*r.in).c_str(), r.in->bytes.size(), canvas,
                    r.in->images, speeds.c_str(), ratios.c_str(), 100 * r.spread);
        for (int d = 0; d < kDecoders; ++d)
            if (!r.ok[d] && !(d == kWuffs && !haveWuffs))
                notes.push_back(r.in->name + ": " + kDecoderNames[d] + " fails (" + r.why[d] + ")");
    }
    rule(width);
    auto summary = [&](const char* text, const std::vector<double>* v) {
        if (v[0].empty() && v[1].empty() && v[2].empty()) return;
        std::string ratios;
        for (int p = 0; p < kPeers; ++p) {
            char c[32];
            std::snprintf(c, sizeof c, " %8s", v[p].empty() ? "-" : cell(true, median(v[p]), "%.2fx").c_str());
            ratios += c;
        }
        std::printf("%-34s %9s %9s %4s | %7s %7s %7s %7s |%s |\n", text, "", "", "", "", "", "", "", ratios.c_str());
    };
    summary("median ratio, corpus files", corpus);
    summary("median ratio, made files", made);
    summary("median ratio, whole set", all);
    const std::string otherLabel = std::string("  the same from the ") + otherName(o) + " rounds";
    summary(otherLabel.c_str(), others);
    rule(width);
    std::printf("o/PEER: ours' speed over the peer's (above 1: ours faster). spread: worst/best round - 1.\n");
    for (const std::string& n : notes) std::printf("note: %s; left out of its ratios\n", n.c_str());

    std::printf("\n== Peak heap of one decode\n");
    std::printf("   ours: the filter's own allocations (fhHeapStats); peers: malloc peak while decoding,\n");
    std::printf("   giflib's with the bench's one row buffer; stb returns every frame's canvas in RGBA;\n");
    std::printf("   Wuffs: its decoder, work buffer and one indexed canvas with its palette, made for the decode\n");
    rule(94);
    std::printf("%-34s | %12s %12s %12s %12s\n", "file", "ours", "giflib", "stb", "Wuffs");
    rule(94);
    for (const Row& r : rows) {
        std::string cells;
        for (int d = 0; d < kDecoders; ++d) {
            const std::string v = d == kWuffs && !haveWuffs ? "n/a"
                                  : !r.ok[d]                ? "fail"
                                  : r.heap[d] < 0           ? "n/a"
                                                            : humanBytes(double(r.heap[d]));
            cells += " " + std::string(std::max<size_t>(12, v.size()) - v.size(), ' ') + v;
        }
        std::printf("%-34s |%s\n", label(*r.in).c_str(), cells.c_str());
    }
    rule(94);
}

// ---- per-stream set-up --------------------------------------------------------

constexpr const char* kSetupName = "set-up 32x32"; // --profile takes it by this name

bench::GifImage setupImage() { return bench::makePhoto(32, 32, false, 5); }

void setupCost(const Options& o, const FhFilter* filter) {
    const bench::GifImage img = setupImage();
    const Bytes tiny = bench::encodeGif(img);
    if (!verifyMade(img, tiny)) {
        std::fprintf(stderr, "error: the bench's encoder wrote the tiny file wrongly\n");
        std::exit(2);
    }
    const bool haveWuffs = bench::WuffsGif::available();
    std::printf("\n== Per-stream set-up: a %zu-byte 32x32 GIF (256-colour table), whole decodes per second (%s round)\n",
                tiny.size(), pickName(o));
    std::vector<std::function<uint64_t()>> fns = {
        [&] { return bench::decodeOurs(filter, tiny.data(), tiny.size()).touch; },
        [&] { return bench::decodeGiflib(tiny.data(), tiny.size()).touch; },
        [&] { return bench::decodeStb(tiny.data(), tiny.size(), false).touch; },
        // Ours without a stream: VwAllocProc, VwLocalUp, the routine registrations, VwSetUser, then down and free.
        [&] { return bench::decodeOurs(filter, nullptr, 0).touch + 1; },
        [&] { return keptHost(filter).decode(tiny.data(), tiny.size()).touch; },
    };
    std::vector<std::string> labels = {"ours (instance up .. down, whole stream)", "giflib (DGifOpen .. DGifCloseFile)",
                                       "stb (stbi_load_from_memory)", "ours: instance up + down alone, no stream",
                                       "ours: one stream on a kept instance"};
    if (haveWuffs) {
        fns.push_back([&] { return keptWuffs().decode(tiny.data(), tiny.size()).touch; });
        labels.push_back("Wuffs: initialize + decode, memory kept");
        fns.push_back([&] {
            bench::WuffsGif fresh;
            return fresh.decode(tiny.data(), tiny.size()).touch;
        });
        labels.push_back("Wuffs: its memory allocated per decode too");
    }
    const std::vector<Timing> t = measure(fns, o.rounds, o.minTime);
    rule(72);
    std::printf("%-44s %12s %12s\n", "", "decodes/s", "us each");
    rule(72);
    for (size_t i = 0; i < fns.size(); ++i)
        std::printf("%-44s %12.0f %12.2f\n", labels[i].c_str(), 1 / pick(o, t[i]), 1e6 * pick(o, t[i]));
    rule(72);
    std::printf("ours/giflib: %.2fx   ours/stb: %.2fx   (decodes per second, above 1: ours faster)\n",
                pick(o, t[1]) / pick(o, t[0]), pick(o, t[2]) / pick(o, t[0]));
    std::printf("with a kept instance, as the speed table runs ours: ours/giflib %.2fx   ours/stb %.2fx\n",
                pick(o, t[1]) / pick(o, t[4]), pick(o, t[2]) / pick(o, t[4]));
    if (haveWuffs)
        std::printf("ours/Wuffs: kept instance against kept memory %.2fx; whole session against fresh memory %.2fx\n",
                    pick(o, t[5]) / pick(o, t[4]), pick(o, t[6]) / pick(o, t[0]));
    else
        sayWuffsMissing();
}

// ---- restore ------------------------------------------------------------------

void restoreCost(const Options& o, const FhFilter* filter) {
    const bench::GifImage img = bench::makePhoto(4000, 3000, false, 1);
    const Bytes file = bench::encodeGif(img);
    constexpr uint64_t kRecordRow = 2000, kAheadLive = 100, kBehindLive = 2900, kHeight = 3000;
    const int samples = std::max(9, 2 * o.rounds + 1);

    // The record at row 2000 of a straight read, and the row that follows it.
    uint8_t record[GF_SAVE_SIZE] = {};
    std::vector<uint8_t> rowAfterRecord;
    {
        bench::OursSession s(filter, file.data(), file.size());
        if (!s.openAndStartSection()) {
            std::printf("\n== Restore: the filter could not open the photo\n");
            return;
        }
        s.readUntil(kRecordRow);
        s.getRecord(record);
        s.sink().keepRow = true;
        s.readUntil(kRecordRow + 1);
        rowAfterRecord = s.sink().lastRow;
    }

    struct Case {
        const char* label;
        uint64_t liveRow;   // rows delivered when the record goes back in
        bool restore;
    };
    const Case cases[] = {
        {"plain continuing read at row 2000", kRecordRow, false},
        {"restore row-2000 record, live at row 100", kAheadLive, true},
        {"restore row-2000 record, live at row 2900", kBehindLive, true},
    };
    const double fullDecode = measure({[&] { return bench::decodeOurs(filter, file.data(), file.size()).touch; }},
                                      3, o.minTime)[0].best;

    std::printf("\n== Restore on the 4000x3000 photo: the VwStreamRead that resumes (its first row), %d samples\n",
                samples);
    rule(110);
    std::printf("%-44s %12s %12s %12s %10s %s\n", "", "SetData us", "1st row us", "vs plain", "rows on", "row ok");
    rule(110);
    double plain = 0;
    std::vector<std::string> problems;
    for (const Case& c : cases) {
        std::vector<double> setTimes, readTimes;
        bool rowOk = true, aborted = false;
        uint64_t rowsAfter = 0;
        for (int i = 0; i < samples; ++i) {
            bench::OursSession s(filter, file.data(), file.size());
            if (!s.openAndStartSection()) return;
            s.readUntil(c.liveRow);
            bench::RowSink& sink = s.sink();
            sink.keepRow = true;
            auto start = Clock::now();
            if (c.restore) s.setRecord(record);
            setTimes.push_back(secondsSince(start));
            // The record resumes at row 2000; the sink counts rows of this session, so stop one row on.
            const uint64_t before = sink.rows;
            start = Clock::now();
            s.readUntil(before + 1);
            readTimes.push_back(secondsSince(start));
            if (sink.rows != before + 1 || sink.lastRow != rowAfterRecord) rowOk = false;
            aborted = aborted || sink.aborted;
            if (i == 0) { // the rest of the image must follow too
                sink.keepRow = false;
                s.readUntil(~0ull);
                rowsAfter = sink.rows - before;
            }
        }
        const double set = median(setTimes), read = median(readTimes);
        if (!c.restore) plain = read;
        const bool ok = rowOk && rowsAfter == kHeight - kRecordRow;
        std::printf("%-44s %12.2f %12.1f %11.0fx %10llu %s\n", c.label, 1e6 * set, 1e6 * read,
                    plain > 0 ? read / plain : 0, static_cast<unsigned long long>(rowsAfter), ok ? "yes" : "NO");
        if (!ok)
            problems.push_back(std::string(c.label) + ": " + (aborted ? "the resuming read ended in SOAbort; " : "") +
                               (rowOk ? "" : "the first row is not row 2000; ") +
                               std::to_string(rowsAfter) + " rows to the end instead of " +
                               std::to_string(kHeight - kRecordRow));
    }
    rule(110);
    for (const std::string& p : problems) std::printf("(!) %s\n", p.c_str());
    std::printf("a whole decode of the photo takes %.1f ms; rows on: rows delivered from the resume to the end (want %llu)\n",
                1e3 * fullDecode, static_cast<unsigned long long>(kHeight - kRecordRow));
}

// ---- profiling mode ---------------------------------------------------------

// perf record started with --delay=-1 --control=fifo:CTL,ACK samples only
// between our "enable" and "disable", so making the input stays out of the profile.
class PerfControl {
public:
    explicit PerfControl(const std::string& fifos) {
        if (fifos.empty()) return;
        const size_t comma = fifos.find(',');
        ctl_.open(fifos.substr(0, comma));
        if (comma != std::string::npos) ack_.open(fifos.substr(comma + 1));
    }
    void send(const char* command) {
        if (!ctl_.is_open()) return;
        ctl_ << command << std::endl;
        std::string reply;
        if (ack_.is_open()) std::getline(ack_, reply); // perf answers "ack" once it has done it
    }

private:
    std::ofstream ctl_;
    std::ifstream ack_;
};

int profile(const Options& o, const FhFilter* filter) {
    Options only = o;
    only.only = o.profile;
    only.corpus = o.corpus;
    std::vector<Input> inputs;
    if (o.profile == kSetupName) {
        inputs.push_back({kSetupName, "made", bench::encodeGif(setupImage())});
        describe(inputs.back());
    } else {
        inputs = loadInputs(only, false);
    }
    if (inputs.empty()) {
        std::fprintf(stderr, "no input named like '%s'\n", o.profile.c_str());
        return 2;
    }
    // A name that matches exactly wins over one that only contains it.
    const auto exact = std::find_if(inputs.begin(), inputs.end(), [&](const Input& i) { return i.name == o.profile; });
    const Input& in = exact != inputs.end() ? *exact : inputs.front();
    if (o.profileWuffs && !bench::WuffsGif::available()) {
        sayWuffsMissing();
        return 2;
    }
    const char* who = o.profileWuffs ? "Wuffs" : "ours";
    if (o.profileDecodes > 0)
        std::fprintf(stderr, "profiling %s on %s for %llu decodes\n", who, in.name.c_str(),
                     static_cast<unsigned long long>(o.profileDecodes));
    else
        std::fprintf(stderr, "profiling %s on %s for %.1f s\n", who, in.name.c_str(), o.profileSeconds);
    // One decode before sampling, so that first-use set-up (the kept instance, buffers) stays out.
    auto once = [&] {
        return o.profileWuffs ? keptWuffs().decode(in.bytes.data(), in.bytes.size())
                              : keptHost(filter).decode(in.bytes.data(), in.bytes.size());
    };
    gTouch = gTouch + once().touch;
    PerfControl perf(o.perfControl);
    perf.send("enable");
    const auto start = Clock::now();
    uint64_t n = 0;
    while (o.profileDecodes > 0 ? n < o.profileDecodes : secondsSince(start) < o.profileSeconds) {
        gTouch = gTouch + once().touch;
        ++n;
    }
    const double s = secondsSince(start);
    perf.send("disable");
    std::fprintf(stderr, "%llu decodes, %.1f MB/s\n", static_cast<unsigned long long>(n),
                 double(in.pixels) * double(n) / s / 1e6);
    return 0;
}

int usage() {
    std::fprintf(stderr,
                 "usage: giffilter-bench [--corpus DIR] [--filter PATH] [--rounds N] [--min-time S] [--median]\n"
                 "                       [--only TEXT] [--skip-extras] [--write-made DIR]\n"
                 "       giffilter-bench --profile NAME [--wuffs] [--seconds S | --decodes N] [--perf-control CTL,ACK]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    // glibc hands the top of the heap back to the kernel when more than its
    // trim threshold lies free there, and until a large mapped block has been
    // freed that threshold is 128 KiB: a stream's buffers freed at close then
    // cost page faults at the next open. Whether that happens depends on what
    // the process did before, so it is fixed here, for every decoder alike.
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        const char* v = nullptr;
        if (a == "--corpus" && (v = value())) o.corpus = v;
        else if (a == "--filter" && (v = value())) o.filterPath = v;
        else if (a == "--rounds" && (v = value())) o.rounds = std::max(1, std::atoi(v));
        else if (a == "--min-time" && (v = value())) o.minTime = std::atof(v);
        else if (a == "--median") o.useMedian = true;
        else if (a == "--only" && (v = value())) o.only = v;
        else if (a == "--profile" && (v = value())) o.profile = v;
        else if (a == "--seconds" && (v = value())) o.profileSeconds = std::atof(v);
        else if (a == "--decodes" && (v = value())) o.profileDecodes = std::strtoull(v, nullptr, 10);
        else if (a == "--wuffs") o.profileWuffs = true;
        else if (a == "--perf-control" && (v = value())) o.perfControl = v;
        else if (a == "--write-made" && (v = value())) o.writeMade = v;
        else if (a == "--skip-extras") o.skipExtras = true;
        else return usage();
    }

    char error[256] = {};
    const char* path = o.filterPath.empty() ? fhDefaultFilterPath() : o.filterPath.c_str();
    FhFilter* filter = fhFilterLoad(path, 30, error, sizeof error);
    if (filter == nullptr) {
        std::fprintf(stderr, "cannot load the filter %s: %s\n", path, error);
        return 1;
    }
    int rc = 0;
    if (!o.profile.empty()) {
        rc = profile(o, filter);
    } else {
        std::printf("giffilter-bench: filter %s\n", path);
        sayWuffsMissing();
        const std::vector<Input> inputs = loadInputs(o, true);
        throughput(o, filter, inputs);
        if (!o.skipExtras) {
            setupCost(o, filter);
            restoreCost(o, filter);
        }
    }
    gKeptHost.reset();
    fhFilterUnload(filter);
    return rc;
}

// The speed table: MB/s of pixels per file and decoder, ours' ratios over each
// peer, and their medians by file set.
#include "tables.h"

#include <cstdio>
#include <string>
#include <vector>

#include "table_text.h"
#include "timing.h"

namespace bench {

// Each row is printed as soon as its cells are built, while its ratios are collected by file set;
// the median lines and the notes about failures need the complete lists and so come after the
// loop.
void PrintSpeedTable(const Options& o, HeapMode heap, const std::vector<Row>& rows,
                     const std::vector<std::string>& moreNotes) {
    const bool haveWuffs = WuffsGif::Available();
    std::printf("\n== Decode speed, %s: MB/s of pixels (width x height x images / time, 1 byte a pixel)\n",
                HeapModeTitle(heap));
    std::printf("   a fresh process for each file, and one for the whole corpus; ours, giflib and Wuffs\n");
    std::printf("   alternate in one, stb runs in another, so that its large frees do not shape their heap\n");
    std::printf("   %s of %d alternating rounds, each >= %.2f s of decoding per decoder\n", PickName(o), o.rounds,
                o.minTime);
    std::printf("   ours: one filter instance kept across decodes, as a host keeps it; a stream per decode\n");
    std::printf("   Wuffs: indexed canvas, blend SRC, its memory kept and initialized per decode\n");
    const int width = 132;
    Rule(width);
    std::printf("%-34s %9s %9s %4s | %7s %7s %7s %7s | %8s %8s %8s | %6s\n", "file", "bytes", "canvas", "imgs", "ours",
                "giflib", "stb", "Wuffs", "o/giflib", "o/stb", "o/Wuffs", "spread");
    Rule(width);
    // Ratios of ours over each peer, by subset.
    const int kPeers = kDecoders - 1;
    // Indexed by decoder number less one, since ours has no ratio to itself. The last set, others,
    // holds the ratios from the statistic that was not picked.
    std::vector<double> all[kPeers], corpus[kPeers], made[kPeers], others[kPeers];
    std::vector<std::string> notes;
    for (const Row& r : rows) {
        const bool whole = r.in->origin == "all"; // in no median: it sums many files
        char canvas[24] = "-", images[24] = "-";
        if (!whole) {
            std::snprintf(canvas, sizeof canvas, "%ux%u", r.in->width, r.in->height);
            std::snprintf(images, sizeof images, "%u", r.in->images);
        }
        std::string speeds, ratios;
        for (int d = 0; d < kDecoders; ++d) {
            char c[32];
            // A decoder that neither succeeded nor left a reason was not run and shows a dash; one
            // with a reason shows "fail".
            const bool measured = r.ok[d] || !r.why[d].empty();
            std::snprintf(c, sizeof c, " %7s",
                          d == kWuffs && !haveWuffs ? "n/a"
                              : !measured           ? "-"
                                                    : Cell(r.ok[d], r.mbps[d], "%.1f").c_str());
            speeds += c;
        }
        for (int d = kGiflib; d < kDecoders; ++d) {
            // A ratio needs both speeds: 300 MB/s for ours against 200 prints 1.50x. If either is
            // missing, the cell is a dash and v is not used.
            const bool both = r.ok[kOurs] && r.ok[d];
            const double v = both ? r.mbps[kOurs] / r.mbps[d] : 0;
            char c[32];
            std::snprintf(c, sizeof c, " %8s", both ? Cell(true, v, "%.2fx").c_str() : "-");
            ratios += c;
            // Placed after the cell is built, so the whole-corpus row still shows its ratios but
            // adds nothing to the medians.
            if (!both || whole) continue;
            all[d - 1].push_back(v);
            (r.in->origin == "made" ? made : corpus)[d - 1].push_back(v);
            others[d - 1].push_back(r.mbpsOther[kOurs] / r.mbpsOther[d]);
        }
        std::printf("%-34s %9llu %9s %4s |%s |%s | %5.1f%%\n", Label(*r.in).c_str(),
                    static_cast<unsigned long long>(r.in->size), canvas, images, speeds.c_str(), ratios.c_str(),
                    100 * r.spread);
        // A missing Wuffs gets no note here, or it would repeat for every file; its column already
        // says n/a.
        for (int d = 0; d < kDecoders; ++d)
            if (!r.ok[d] && !r.why[d].empty() && !(d == kWuffs && !haveWuffs))
                notes.push_back(r.in->name + ": " + kDecoderNames[d] + " fails (" + r.why[d] + ")");
    }
    Rule(width);
    // Takes an array of kPeers lists. A set without a single ratio prints no line, as when no made
    // files were run; a peer lacking ratios in a set that has others gets a dash.
    auto summary = [&](const char* text, const std::vector<double>* v) {
        if (v[0].empty() && v[1].empty() && v[2].empty()) return;
        std::string ratios;
        for (int p = 0; p < kPeers; ++p) {
            char c[32];
            std::snprintf(c, sizeof c, " %8s", v[p].empty() ? "-" : Cell(true, Median(v[p]), "%.2fx").c_str());
            ratios += c;
        }
        std::printf("%-34s %9s %9s %4s | %7s %7s %7s %7s |%s |\n", text, "", "", "", "", "", "", "", ratios.c_str());
    };
    summary("median ratio, corpus files", corpus);
    summary("median ratio, made files", made);
    summary("median ratio, the files above", all);
    // Kept in a named string because summary takes a plain pointer. With the median picked, this
    // line reports the ratios of the best rounds, which shows how far the choice of statistic
    // matters.
    const std::string otherLabel = std::string("  the same from the ") + OtherName(o) + " rounds";
    summary(otherLabel.c_str(), others);
    Rule(width);
    std::printf("o/PEER: ours' speed over the peer's (above 1: ours faster). spread: worst/best round - 1.\n");
    for (const std::string& n : notes) std::printf("note: %s; left out of its ratios\n", n.c_str());
    for (const std::string& n : moreNotes) std::printf("note: %s\n", n.c_str());
}

} // namespace bench

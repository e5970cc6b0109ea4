/*
 * Measures a set of decoders on one input and carries the result between processes as text.
 * MeasureRow first runs each decoder once, and only those that pass go on to timing and heap
 * counting. RowText writes the results of one set, and ReadRowText adds them to a row that may
 * already hold another set's. The input pointer is not part of the text, so the reader's row keeps
 * its own.
 */
#include "row.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <functional>
#include <sstream>
#include <vector>

#include "alloc_count.h"
#include "giffilter/filterhost_testing.h"
#include "timing.h"

namespace bench {

// The two sets share no decoder and together hold them all, so reading both children's text into
// one row fills each slot once.
DecoderSet FileRowDecoders(bool stb) {
    DecoderSet set;
    for (int d = 0; d < kDecoders; ++d) set.has[d] = (d == kStb) == stb;
    return set;
}

// Speeds are in millions of pixels a second. With a best round of 10 ms and a worst of 12 ms the
// spread is 0.2; it only ever grows.
void SetSpeed(const Options& o, uint64_t pixels, int d, const Timing& t, Row& row) {
    row.mbps[d] = double(pixels) / Pick(o, t) / 1e6;
    row.mbpsOther[d] = double(pixels) / Other(o, t) / 1e6;
    row.spread = std::max(row.spread, t.worst / t.best - 1);
}

Row MeasureRow(const Options& o, const FhFilter* filter, const Input& in, const DecoderSet& set) {
    Row row;
    row.in = &in;
    // Correctness first: a decoder counts only if it delivers every image's rows.
    for (int d = 0; d < kDecoders; ++d) {
        // An unavailable Wuffs keeps an empty `why`, which tells it apart from a decoder that
        // failed.
        if (!set.has[d] || (d == kWuffs && !WuffsGif::Available())) continue;
        const DecodeResult r = Run(Decoder(d), filter, in);
        const bool allRows = d == kStb || r.pixels == in.pixels; // stb composites on the canvas
        row.ok[d] = r.ok && allRows;
        if (!row.ok[d]) row.why[d] = r.why != nullptr ? r.why : r.ok ? "rows missing" : "failed";
    }
    std::vector<std::function<uint64_t()>> fns;
    // Runs parallel to `fns`: if only decoders 0 and 2 passed, t[1] belongs to decoder 2.
    std::vector<int> timed;
    for (int d = 0; d < kDecoders; ++d)
        if (row.ok[d]) {
            // `d` is captured by value because the loop variable is gone when Measure calls this.
            fns.push_back([&, d] { return Run(Decoder(d), filter, in).touch; });
            timed.push_back(d);
        }
    const std::vector<Timing> t = Measure(fns, o.rounds, o.minTime);
    for (size_t i = 0; i < timed.size(); ++i) SetSpeed(o, in.pixels, timed[i], t[i], row);
    // One decode each with the heap counted: the filter's own heap for ours, malloc for the peers.
    if (row.ok[kOurs]) {
        FhHeapStats before{}, after{};
        fhHeapResetPeak();
        fhHeapStats(&before);
        gTouch = gTouch + DecodeOurs(filter, in.bytes.data(), in.bytes.size()).touch;
        fhHeapStats(&after);
        // What was live beforehand is taken off: 100 bytes live and a peak of 350 give 250.
        row.heap[kOurs] = int64_t(after.peakBytes) - int64_t(before.liveBytes);
    }
    for (int d = kGiflib; d < kDecoders; ++d) {
        if (!row.ok[d]) continue;
        AllocCountStart();
        if (d == kWuffs) {
            WuffsGif fresh; // its decoder, canvas and work buffer counted too
            gTouch = gTouch + fresh.Decode(in.bytes.data(), in.bytes.size()).touch;
        } else {
            gTouch = gTouch + Run(Decoder(d), filter, in).touch;
        }
        row.heap[d] = AllocCountStop();
    }
    return row;
}

// One line a decoder: "decoder D OK MBPS MBPS-OTHER HEAP SPREAD", then "why D TEXT" for a failure.
std::string RowText(const Row& row, const DecoderSet& set) {
    std::string text;
    for (int d = 0; d < kDecoders; ++d) {
        if (!set.has[d]) continue;
        char line[160];
        // 17 significant digits let a double survive the trip through text unchanged. The spread
        // belongs to the whole row and is repeated on each line.
        std::snprintf(line, sizeof line, "decoder %d %d %.17g %.17g %" PRId64 " %.17g\n", d, row.ok[d] ? 1 : 0,
                      row.mbps[d], row.mbpsOther[d], row.heap[d], row.spread);
        text += line;
        if (!row.why[d].empty()) text += "why " + std::to_string(d) + " " + row.why[d] + "\n";
    }
    return text;
}

bool ReadRowText(const std::string& text, Row& row) {
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream in(line);
        std::string word;
        // Stays -1 on an empty line, which is then rejected.
        int d = -1;
        in >> word >> d;
        if (d < 0 || d >= kDecoders) return false;
        if (word == "decoder") {
            int ok = 0;
            double spread = 0;
            in >> ok >> row.mbps[d] >> row.mbpsOther[d] >> row.heap[d] >> spread;
            if (!in) return false;
            row.ok[d] = ok != 0;
            // Taking the larger merges the spreads of separately measured sets.
            row.spread = std::max(row.spread, spread);
        } else if (word == "why") {
            // Reads to the end of the line, since the reason may contain spaces.
            std::getline(in >> std::ws, row.why[d]);
        } else {
            return false;
        }
    }
    return true;
}

} // namespace bench

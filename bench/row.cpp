#include "row.h"

#include <algorithm>
#include <functional>
#include <vector>

#include "alloc_count.h"
#include "timing.h"

namespace bench {

Row measureRow(const Options& o, const FhFilter* filter, const Input& in) {
    Row row{&in, {}, {}, {}, {}, 0, {}};
    // Correctness first: a decoder counts only if it delivers every image's rows.
    for (int d = 0; d < kDecoders; ++d) {
        if (d == kWuffs && !WuffsGif::available()) continue;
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
    gTouch = gTouch + decodeOurs(filter, in.bytes.data(), in.bytes.size()).touch;
    fhHeapStats(&after);
    row.heap[kOurs] = int64_t(after.peakBytes) - int64_t(before.liveBytes);
    for (int d = kGiflib; d < kDecoders; ++d) {
        if (!row.ok[d]) continue;
        allocCountStart();
        if (d == kWuffs) {
            WuffsGif fresh; // its decoder, canvas and work buffer counted too
            gTouch = gTouch + fresh.decode(in.bytes.data(), in.bytes.size()).touch;
        } else {
            gTouch = gTouch + run(Decoder(d), filter, in).touch;
        }
        row.heap[d] = allocCountStop();
    }
    return row;
}

} // namespace bench

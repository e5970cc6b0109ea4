// The heap table: the peak heap of one decode per file and decoder.
#include "tables.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "table_text.h"

namespace bench {

// Prints one line per row in the order given. A row only points to its input, so the inputs must
// still be alive here.
void PrintHeapTable(const std::vector<Row>& rows) {
    const bool haveWuffs = WuffsGif::Available();
    std::printf("\n== Peak heap of one decode\n");
    std::printf("   ours: the filter's own allocations (fhHeapStats); peers: malloc peak while decoding,\n");
    std::printf("   giflib's with the bench's one row buffer; stb returns every frame's canvas in RGBA;\n");
    std::printf("   Wuffs: its decoder, work buffer and one indexed canvas with its palette, made for the decode\n");
    Rule(94);
    std::printf("%-34s | %12s %12s %12s %12s\n", "file", "ours", "giflib", "stb", "Wuffs");
    Rule(94);
    for (const Row& r : rows) {
        if (r.in->origin == "all") continue; // a sum of peaks says nothing
        std::string cells;
        for (int d = 0; d < kDecoders; ++d) {
            // The build without Wuffs is tested first, so that its column reads "n/a" and not
            // "fail". A negative heap means no count was taken.
            const std::string v = d == kWuffs && !haveWuffs ? "n/a"
                : !r.ok[d]                                  ? "fail"
                : r.heap[d] < 0                             ? "n/a"
                                                            : HumanBytes(double(r.heap[d]));
            // Pads to the header's 12 columns, "fail" getting 8 spaces; the max keeps the unsigned
            // subtraction from wrapping on longer text.
            cells += " " + std::string(std::max<size_t>(12, v.size()) - v.size(), ' ') + v;
        }
        std::printf("%-34s |%s\n", Label(*r.in).c_str(), cells.c_str());
    }
    Rule(94);
}

} // namespace bench

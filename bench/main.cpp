// giffilter-bench: our filter, driven through the host interface, against
// giflib, stb_image and Wuffs on the same bytes in memory, in one run, alternating.
//
//   giffilter-bench [--corpus DIR] [--filter PATH] [--rounds N] [--min-time S] [--median]
//                   [--only TEXT] [--skip-extras] [--write-made DIR]
//   giffilter-bench --profile NAME [--wuffs] [--seconds S | --decodes N] [--perf-control CTL,ACK]
//                   (ours, or Wuffs, alone on one input, for perf or callgrind; NAME
//                   "set-up 32x32" is the set-up table's small file)
#include <cstdio>
#include <malloc.h>
#include <string>
#include <vector>

#include "decoders.h"
#include "inputs.h"
#include "options.h"
#include "row.h"
#include "sections.h"
#include "tables.h"

namespace {

void speedAndHeap(const bench::Options& o, const FhFilter* filter, const std::vector<bench::Input>& inputs) {
    std::vector<bench::Row> rows;
    for (const bench::Input& in : inputs) {
        rows.push_back(bench::measureRow(o, filter, in));
        std::fprintf(stderr, "  measured %s\n", in.name.c_str());
    }
    bench::sayWuffsMissing();
    bench::printSpeedTable(o, rows);
    bench::printHeapTable(rows);
}

} // namespace

int main(int argc, char** argv) {
    // glibc hands the top of the heap back to the kernel when more than its
    // trim threshold lies free there, and until a large mapped block has been
    // freed that threshold is 128 KiB: a stream's buffers freed at close then
    // cost page faults at the next open. Whether that happens depends on what
    // the process did before, so it is fixed here, for every decoder alike.
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
    bench::Options o;
    if (!bench::parseOptions(argc, argv, o)) return bench::usage();

    char error[256] = {};
    const char* path = o.filterPath.empty() ? fhDefaultFilterPath() : o.filterPath.c_str();
    FhFilter* filter = fhFilterLoad(path, 30, error, sizeof error);
    if (filter == nullptr) {
        std::fprintf(stderr, "cannot load the filter %s: %s\n", path, error);
        return 1;
    }
    int rc = 0;
    if (!o.profile.empty()) {
        rc = bench::profile(o, filter);
    } else {
        std::printf("giffilter-bench: filter %s\n", path);
        bench::sayWuffsMissing();
        const std::vector<bench::Input> inputs = bench::loadInputs(o, true);
        speedAndHeap(o, filter, inputs);
        if (!o.skipExtras) {
            bench::setupCost(o, filter);
            bench::restoreCost(o, filter);
        }
    }
    bench::endKeptHost();
    fhFilterUnload(filter);
    return rc;
}

// giffilter-bench: our filter, driven through the host interface, against
// giflib, stb_image and Wuffs on the same bytes in memory, alternating; each
// measurement in a fresh process of its own, with the default glibc heap and
// again with its trim threshold fixed.
//
//   giffilter-bench [--corpus DIR] [--filter PATH] [--rounds N] [--min-time S] [--median]
//                   [--only TEXT] [--skip-extras] [--write-made DIR] [--quick]
//   giffilter-bench --profile NAME [--wuffs] [--seconds S | --decodes N] [--perf-control CTL,ACK]
//                   [--heap default|fixed]
//                   (ours, or Wuffs, alone on one input, for perf or callgrind; NAME
//                   "set-up 32x32" is the set-up table's small file)
#include <cstdio>
#include <string>

#include "children.h"
#include "decoders.h"
#include "heap_mode.h"
#include "options.h"
#include "parent.h"
#include "sections.h"

int main(int argc, char** argv) {
    bench::Options o;
    if (!bench::ParseOptions(argc, argv, o)) return bench::Usage();
    const bool measures = !o.child.empty() || !o.profile.empty();
    if (measures) bench::ApplyHeapMode(o.heap);

    char error[256] = {};
    const std::string path = o.filterPath.empty() ? fhDefaultFilterPath() : o.filterPath;
    FhFilter* filter = fhFilterLoad(path.c_str(), 30, error, sizeof error);
    if (filter == nullptr) {
        std::fprintf(stderr, "cannot load the filter %s: %s\n", path.c_str(), error);
        return 1;
    }
    int rc = 0;
    if (!o.profile.empty())
        rc = bench::Profile(o, filter);
    else if (!o.child.empty())
        rc = bench::RunChild(o, filter);
    else
        rc = bench::RunParent(o, path);
    bench::EndKeptHost();
    fhFilterUnload(filter);
    return rc;
}

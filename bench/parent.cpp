#include "parent.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "child_process.h"
#include "decoders.h"
#include "inputs.h"
#include "row.h"
#include "tables.h"

namespace bench {

namespace {

// What every child is told of the parent's options.
std::vector<std::string> childArgs(const Options& o, const std::string& filterPath, HeapMode heap,
                                   const char* part) {
    std::vector<std::string> a = {"--filter", filterPath, "--corpus", o.corpus, "--rounds", std::to_string(o.rounds),
                                  "--min-time", std::to_string(o.minTime), "--heap", heapModeWord(heap), "--child",
                                  part};
    if (o.useMedian) a.push_back("--median");
    return a;
}

DecoderSet decodersOf(bool stb) {
    DecoderSet set;
    for (int d = 0; d < kDecoders; ++d) set.has[d] = (d == kStb) == stb;
    return set;
}

// The decoders of `set` marked failed, with the child's end as the reason.
void childFailed(const ChildOutput& c, const DecoderSet& set, Row& row) {
    for (int d = 0; d < kDecoders; ++d)
        if (set.has[d]) {
            row.ok[d] = false;
            row.why[d] = "its bench process ended with " + describeEnd(c);
        }
}

Row fileRow(const Options& o, const std::string& filterPath, HeapMode heap, const Input& in,
            const std::string& file) {
    Row row;
    row.in = &in;
    for (const bool stb : {false, true}) {
        std::vector<std::string> args = childArgs(o, filterPath, heap, "row");
        args.insert(args.end(), {"--child-file", file});
        if (stb) args.push_back("--child-stb");
        const ChildOutput c = runSelf(args);
        if (!c.exited || c.status != 0 || !readRowText(c.out, row)) childFailed(c, decodersOf(stb), row);
    }
    std::fprintf(stderr, "  measured %s (%s heap)\n", in.name.c_str(), heapModeWord(heap));
    return row;
}

// A table a child prints itself.
void tableChild(const Options& o, const std::string& filterPath, HeapMode heap, const char* part) {
    const ChildOutput c = runSelf(childArgs(o, filterPath, heap, part));
    std::fputs(c.out.c_str(), stdout);
    if (!c.exited || c.status != 0) std::printf("(!) the %s process ended with %s\n", part, describeEnd(c).c_str());
}

} // namespace

int runParent(const Options& o, const std::string& filterPath) {
    std::printf("giffilter-bench: filter %s\n", filterPath.c_str());
    sayWuffsMissing();
    const std::vector<Input> inputs = loadInputs(o, true);

    // Each child reads its input from a file, so that making it leaves no trace in the child's heap.
    char folderName[] = "/tmp/giffilter-bench-XXXXXX";
    if (mkdtemp(folderName) == nullptr) {
        std::perror("giffilter-bench: mkdtemp");
        return 1;
    }
    const std::filesystem::path folder = folderName;
    std::vector<std::string> files;
    for (size_t i = 0; i < inputs.size(); ++i) {
        files.push_back((folder / (std::to_string(i) + ".gif")).string());
        std::ofstream(files.back(), std::ios::binary)
            .write(reinterpret_cast<const char*>(inputs[i].bytes.data()), std::streamsize(inputs[i].bytes.size()));
    }

    std::vector<HeapMode> heaps = {HeapMode::kDefault};
    if (!o.quick) heaps.push_back(HeapMode::kFixedTrim);
    std::vector<Row> heapRows;
    for (const HeapMode heap : heaps) {
        std::vector<Row> rows;
        for (size_t i = 0; i < inputs.size(); ++i) rows.push_back(fileRow(o, filterPath, heap, inputs[i], files[i]));
        sayWuffsMissing();
        printSpeedTable(o, heap, rows, {});
        if (heap == HeapMode::kDefault) heapRows = rows;
    }
    printHeapTable(heapRows);

    if (!o.skipExtras) {
        for (const HeapMode heap : heaps) tableChild(o, filterPath, heap, "setup");
        tableChild(o, filterPath, HeapMode::kDefault, "restore");
    }

    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    return 0;
}

} // namespace bench

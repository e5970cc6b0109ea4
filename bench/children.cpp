#include "children.h"

#include <cstdio>
#include <string>

#include "corpus_row.h"
#include "decoders.h"
#include "inputs.h"
#include "row.h"
#include "sections.h"

namespace bench {

namespace {

int rowChild(const Options& o, const FhFilter* filter) {
    Input in{o.childFile, "", readFile(o.childFile)};
    if (!describe(in)) {
        std::fprintf(stderr, "giflib cannot read %s\n", o.childFile.c_str());
        return 1;
    }
    const DecoderSet set = fileRowDecoders(o.childStb);
    const Row row = measureRow(o, filter, in, set);
    std::fputs(rowText(row, set).c_str(), stdout);
    return 0;
}

} // namespace

int runChild(const Options& o, const FhFilter* filter) {
    if (o.child == "row") return rowChild(o, filter);
    if (o.child == "corpus") return corpusRowChild(o, filter);
    if (o.child == "setup") {
        setupCost(o, filter);
        return 0;
    }
    if (o.child == "restore") {
        restoreCost(o, filter);
        return 0;
    }
    std::fprintf(stderr, "unknown child part '%s'\n", o.child.c_str());
    return 2;
}

} // namespace bench

/*
 * Runs the one measurement named in o.child and returns the process's exit status: 0 when done, 1
 * when giflib cannot read the row's file, 2 for an unknown part.
 */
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

int RowChild(const Options& o, const FhFilter* filter) {
    Input in{o.childFile, "", ReadFile(o.childFile)};
    // The sizes and counts of `in` are zero until this fills them in, so it comes before the
    // measuring.
    if (!Describe(in)) {
        std::fprintf(stderr, "giflib cannot read %s\n", o.childFile.c_str());
        return 1;
    }
    const DecoderSet set = FileRowDecoders(o.childStb);
    const Row row = MeasureRow(o, filter, in, set);
    std::fputs(RowText(row, set).c_str(), stdout);
    return 0;
}

} // namespace

int RunChild(const Options& o, const FhFilter* filter) {
    if (o.child == "row") return RowChild(o, filter);
    if (o.child == "corpus") return CorpusRowChild(o, filter);
    if (o.child == "setup") {
        SetupCost(o, filter);
        return 0;
    }
    if (o.child == "restore") {
        RestoreCost(o, filter);
        return 0;
    }
    std::fprintf(stderr, "unknown child part '%s'\n", o.child.c_str());
    return 2;
}

} // namespace bench

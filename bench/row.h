// One file's row of the speed and heap tables: every decoder checked, timed
// in alternating rounds, then its heap counted over one more decode.
#pragma once

#include <cstdint>
#include <string>

#include "decoders.h"
#include "inputs.h"
#include "options.h"

namespace bench {

struct Row {
    const Input* in;
    bool ok[kDecoders];          // decoded every image and row; a failed decoder is not timed
    std::string why[kDecoders];  // its word for the failure
    double mbps[kDecoders];      // by the chosen statistic
    double mbpsOther[kDecoders]; // by the other one, for the summary
    double spread;               // worst / best round - 1, the largest over the decoders
    int64_t heap[kDecoders];
};

Row measureRow(const Options& o, const FhFilter* filter, const Input& in);

} // namespace bench

// One file's row of the speed and heap tables: every decoder checked, timed
// in alternating rounds, then its heap counted over one more decode. A row is
// measured in a child process and handed to the parent as text.
#pragma once

#include <cstdint>
#include <string>

#include "decoders.h"
#include "inputs.h"
#include "options.h"
#include "timing.h"

namespace bench {

// The decoders one measurement runs.
struct DecoderSet {
    bool has[kDecoders] = {};
};

// A file row's two child processes: stb alone (`stb`), else the other decoders.
DecoderSet FileRowDecoders(bool stb);

struct Row {
    const Input* in = nullptr;
    bool ok[kDecoders] = {};          // decoded every image and row; a failed decoder is not timed
    std::string why[kDecoders];       // its word for the failure
    double mbps[kDecoders] = {};      // by the chosen statistic
    double mbpsOther[kDecoders] = {}; // by the other one, for the summary
    double spread = 0;                // worst / best round - 1, the largest over the decoders
    int64_t heap[kDecoders] = {};
};

// Decoder d's speeds over `pixels` from its timing `t`; the row's spread widened to take in d's.
void SetSpeed(const Options& o, uint64_t pixels, int d, const Timing& t, Row& row);

// The decoders of `set` on `in`; the others stay not ok with an empty why.
Row MeasureRow(const Options& o, const FhFilter* filter, const Input& in, const DecoderSet& set);

// The results of `set`'s decoders, as lines of text.
std::string RowText(const Row& row, const DecoderSet& set);

// Reads RowText's lines into `row`, beside what it holds; false on a line it does not know.
bool ReadRowText(const std::string& text, Row& row);

} // namespace bench

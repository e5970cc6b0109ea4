// The bench's command line: what to measure, how long, and where the inputs are.
#pragma once

#include <cstdint>
#include <string>

#include "heap_mode.h"

namespace bench {

struct Options {
    std::string corpus;
    std::string filterPath;
    int rounds = 7;
    bool useMedian = false; // per-call time of a measurement: the best round, or the median one
    double minTime = 0.2;   // seconds of decoding in one measurement
    std::string only;
    bool skipExtras = false;
    std::string profile;
    double profileSeconds = 5;
    uint64_t profileDecodes = 0; // a fixed count instead of seconds: counts per decode from two runs
    bool profileWuffs = false;
    std::string perfControl;            // "CTL[,ACK]": perf record's control fifos, to sample only the decodes
    std::string writeMade;              // folder to write the made files to, to look at or feed other tools
    bool quick = false;                 // fewer and shorter rounds, the fixed-threshold table left out
    HeapMode heap = HeapMode::kDefault; // of this process: a child's, or the profile's
    // A child process's part, from its parent: "row" (one file, --child-file), "corpus", "setup" or "restore".
    std::string child;
    std::string childFile;
    bool childStb = false; // the row's stb column alone, else the other three decoders
};

// False on an argument it does not know, or one that lacks its value.
bool ParseOptions(int argc, char** argv, Options& o);

// Prints the usage to stderr; returns the exit status for it.
int Usage();

} // namespace bench

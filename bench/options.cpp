/*
 * Fills an Options from the argument vector in one pass, then applies the quick limits. An option
 * that needs a value matches only when another argument follows, so a missing value falls through
 * the whole chain to the last else and fails the parse just as an unknown word does. Options set
 * before the failure stay in `o`; main then returns what Usage returns and loads no filter.
 */
#include "options.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#ifndef GIFFILTER_BENCH_CORPUS
#define GIFFILTER_BENCH_CORPUS ""
#endif

namespace bench {

bool ParseOptions(int argc, char** argv, Options& o) {
    o.corpus = GIFFILTER_BENCH_CORPUS;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Moves `i` onto the value, so the loop's own step passes over it and it is not read as an
        // option. At the end of the arguments it gives null and leaves `i` alone.
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        const char* v = nullptr;
        if (a == "--corpus" && (v = value()))
            o.corpus = v;
        else if (a == "--filter" && (v = value()))
            o.filterPath = v;
        else if (a == "--rounds" && (v = value()))
            o.rounds = std::max(1, std::atoi(v));
        else if (a == "--min-time" && (v = value()))
            o.minTime = std::atof(v);
        else if (a == "--median")
            o.useMedian = true;
        else if (a == "--only" && (v = value()))
            o.only = v;
        else if (a == "--profile" && (v = value()))
            o.profile = v;
        else if (a == "--seconds" && (v = value()))
            o.profileSeconds = std::atof(v);
        else if (a == "--decodes" && (v = value()))
            o.profileDecodes = std::strtoull(v, nullptr, 10);
        else if (a == "--wuffs")
            o.profileWuffs = true;
        else if (a == "--perf-control" && (v = value()))
            o.perfControl = v;
        else if (a == "--write-made" && (v = value()))
            o.writeMade = v;
        else if (a == "--skip-extras")
            o.skipExtras = true;
        else if (a == "--quick")
            o.quick = true;
        else if (a == "--heap" && (v = value())) {
            if (!ParseHeapMode(v, o.heap)) return false;
        } else if (a == "--child" && (v = value()))
            o.child = v;
        else if (a == "--child-file" && (v = value()))
            o.childFile = v;
        else if (a == "--child-stb")
            o.childStb = true;
        else
            return false;
    }
    // Applied after the loop, so the place of --quick does not matter: `--quick --rounds 9` gives
    // 3 rounds, and `--rounds 2 --quick` keeps 2.
    if (o.quick) {
        o.rounds = std::min(o.rounds, 3);
        o.minTime = std::min(o.minTime, 0.1);
    }
    return true;
}

int Usage() {
    std::fprintf(
        stderr,
        "usage: giffilter-bench [--corpus DIR] [--filter PATH] [--rounds N] [--min-time S] [--median]\n"
        "                       [--only TEXT] [--skip-extras] [--write-made DIR] [--quick]\n"
        "       giffilter-bench --profile NAME [--wuffs] [--seconds S | --decodes N] [--perf-control CTL,ACK]\n"
        "                       [--heap default|fixed]\n");
    return 2;
}

} // namespace bench

/*
 * Times a set of functions against each other and reduces the samples to median, best and worst
 * seconds per call. Measure first calibrates a repetition count for each function, then runs the
 * rounds with those counts fixed. Pick and Other then choose between median and best by one
 * option, so tables and labels agree.
 */
#include "timing.h"

#include <algorithm>
#include <cmath>

namespace bench {

// Volatile, so the sums written here count as used and the compiler cannot drop the timed work.
volatile uint64_t gTouch;

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

namespace {

// Seconds per call of fn, over `reps` calls.
double TimeReps(const std::function<uint64_t()>& fn, uint64_t reps) {
    uint64_t touch = 0;
    const auto start = Clock::now();
    for (uint64_t i = 0; i < reps; ++i) touch += fn();
    const double s = SecondsSince(start);
    gTouch = gTouch + touch;
    return s / double(reps);
}

// Repetitions that make one measurement last at least minTime.
uint64_t Calibrate(const std::function<uint64_t()>& fn, double minTime) {
    uint64_t reps = 1;
    for (;;) {
        const double perCall = TimeReps(fn, reps);
        // Trusts a trial once it lasts a quarter of minTime. For 0.4 s and a 10 ms call, trials of
        // 1 and 8 are too short; 64 is enough and gives about 40.
        if (perCall * double(reps) >= minTime / 4 || reps >= (1ull << 30)) {
            const double want = std::ceil(minTime / std::max(perCall, 1e-9));
            return std::max<uint64_t>(1, uint64_t(want));
        }
        reps *= 8;
    }
}

} // namespace

std::vector<Timing> Measure(const std::vector<std::function<uint64_t()>>& fns, int rounds, double minTime) {
    std::vector<Timing> t(fns.size());
    std::vector<std::vector<double>> samples(fns.size());
    for (size_t i = 0; i < fns.size(); ++i) t[i].reps = Calibrate(fns[i], minTime);
    // Rounds are the outer loop, so a slow spell of the machine is spread over the functions
    // instead of hitting one.
    for (int r = 0; r < rounds; ++r)
        for (size_t i = 0; i < fns.size(); ++i) samples[i].push_back(TimeReps(fns[i], t[i].reps));
    for (size_t i = 0; i < fns.size(); ++i) {
        t[i].median = Median(samples[i]);
        // Needs at least one round; with none there is no element to read.
        t[i].best = *std::min_element(samples[i].begin(), samples[i].end());
        t[i].worst = *std::max_element(samples[i].begin(), samples[i].end());
    }
    return t;
}

double Pick(const Options& o, const Timing& t) { return o.useMedian ? t.median : t.best; }
double Other(const Options& o, const Timing& t) { return o.useMedian ? t.best : t.median; }
const char* PickName(const Options& o) { return o.useMedian ? "median" : "best"; }
const char* OtherName(const Options& o) { return o.useMedian ? "best" : "median"; }

} // namespace bench

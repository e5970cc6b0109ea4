// Timing in one run: calibrated repetitions, then rounds that alternate
// between the things measured, so drift in the machine hits all alike.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

#include "options.h"

namespace bench {

using Clock = std::chrono::steady_clock;

// Results are folded in here so no decode can be optimised away.
extern volatile uint64_t gTouch;

double SecondsSince(Clock::time_point start);
double Median(std::vector<double> v);

struct Timing {
    double median = 0, best = 0, worst = 0; // seconds per call
    uint64_t reps = 0;
};

// Each function calibrated to at least minTime a measurement, then `rounds` alternating rounds.
std::vector<Timing> Measure(const std::vector<std::function<uint64_t()>>& fns, int rounds, double minTime);

// The best round by default: other work on the machine only ever adds time.
double Pick(const Options& o, const Timing& t);
double Other(const Options& o, const Timing& t);
const char* PickName(const Options& o);
const char* OtherName(const Options& o);

} // namespace bench

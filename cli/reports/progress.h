// A one-line progress bar for batches, drawn in place on a terminal's stderr.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

struct BatchCounts {
    uint64_t files = 0;
    uint64_t images = 0;
    uint64_t pixelBytes = 0; // row bytes the filter delivered
    uint64_t inputBytes = 0; // sizes of the files done, for the time left
};

class ProgressBar {
public:
    using Clock = std::chrono::steady_clock;

    // Draws nothing unless `enabled`: the caller decides whether stderr is a terminal.
    ProgressBar(bool enabled, uint64_t totalFiles, uint64_t totalInputBytes);
    ~ProgressBar() { Clear(); }
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    // Redraws when the last drawing is at least a tenth of a second old (even if cleared since), or `force`.
    void Draw(const BatchCounts& counts, bool force = false);
    // Wipes the line, so that other output can take it; the next draw puts the bar back.
    void Clear();

    // "[####......]  12/80 files  40 images  3.1 MB/s  0:04 left", cut to `width` columns.
    static std::string Line(const BatchCounts& counts, uint64_t totalFiles, uint64_t totalInputBytes, double seconds,
                            size_t width);

private:
    bool enabled_;
    bool shown_ = false; // the bar is on the line now
    bool drawn_ = false; // the bar was drawn at least once
    uint64_t totalFiles_, totalInputBytes_;
    Clock::time_point start_ = Clock::now();
    Clock::time_point lastDraw_{};
};

/*
 * Draws a batch's progress on one stderr line and wipes it again. Draw limits how often that
 * happens, takes the time since construction and the terminal's width, and has Line compose the
 * text, which depends on its arguments alone. Draw and Clear share shown_, so that a wipe is
 * written only when a bar is there, and the destructor clears whatever is left.
 */
#include "reports/progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace {

constexpr auto kRedrawInterval = std::chrono::milliseconds(100);
constexpr size_t kBarCells = 24;

// Asked again at each drawing, so a resized terminal is followed; 80 stands in when stderr has no
// size to give.
size_t TerminalWidth() {
    winsize size{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
        return size.ws_col;
    }
    return 80;
}

// Rounds to the nearest second before splitting, so 59.6 reads 1:00 and not 0:60; 3725 reads
// 1:02:05.
std::string ClockText(double seconds) {
    const auto total = static_cast<long long>(seconds + 0.5);
    char text[32];
    if (total >= 3600) {
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", total / 3600, total / 60 % 60, total % 60);
    } else {
        std::snprintf(text, sizeof text, "%lld:%02lld", total / 60, total % 60);
    }
    return text;
}

} // namespace

ProgressBar::ProgressBar(bool enabled, uint64_t totalFiles, uint64_t totalInputBytes)
    : enabled_(enabled), totalFiles_(totalFiles), totalInputBytes_(totalInputBytes) {}

std::string ProgressBar::Line(const BatchCounts& counts, uint64_t totalFiles, uint64_t totalInputBytes, double seconds,
                              size_t width) {
    const double done = totalFiles == 0 ? 1.0 : static_cast<double>(counts.files) / static_cast<double>(totalFiles);
    // 12 of 80 files is 0.15, times 24 cells is 3.6, so 3 are filled. The cap matters if more
    // files are counted than the total: kBarCells - filled would wrap otherwise.
    const auto filled = std::min(kBarCells, static_cast<size_t>(done * kBarCells));
    std::string text = "[" + std::string(filled, '#') + std::string(kBarCells - filled, '.') + "] ";
    char numbers[160];
    const double rate = seconds > 0 ? static_cast<double>(counts.pixelBytes) / 1e6 / seconds : 0.0;
    std::snprintf(numbers, sizeof numbers, "%llu/%llu files  %llu images  %.1f MB/s",
                  static_cast<unsigned long long>(counts.files), static_cast<unsigned long long>(totalFiles),
                  static_cast<unsigned long long>(counts.images), rate);
    text += numbers;
    // Input bytes measure the work left better than files do: sizes in a batch vary widely.
    if (counts.inputBytes > 0 && counts.inputBytes <= totalInputBytes && seconds > 0) {
        // Assumes the rest goes at the average pace so far: 20 of 80 bytes in 10 s leaves 10 * 60
        // / 20 = 30 s. The condition above keeps out a division by zero and an unsigned wrap when
        // more bytes are done than were announced.
        const double left =
            seconds * static_cast<double>(totalInputBytes - counts.inputBytes) / static_cast<double>(counts.inputBytes);
        text += "  " + ClockText(left) + " left";
    } else {
        text += "  --:-- left";
    }
    // One column short of the width: a full line would wrap on some terminals.
    if (width > 1 && text.size() >= width) {
        text.resize(width - 1);
    }
    return text;
}

void ProgressBar::Draw(const BatchCounts& counts, bool force) {
    if (!enabled_) {
        return;
    }
    const Clock::time_point now = Clock::now();
    // drawn_ lets the first drawing through whatever lastDraw_ holds. Clear leaves it set, so
    // clearing does not get round the interval.
    if (!force && drawn_ && now - lastDraw_ < kRedrawInterval) {
        return;
    }
    lastDraw_ = now;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    const std::string text = Line(counts, totalFiles_, totalInputBytes_, seconds, TerminalWidth());
    // The carriage return goes back to the line's start, and the erase sequence after the text
    // removes the tail of a longer earlier drawing.
    std::fprintf(stderr, "\r%s\x1b[K", text.c_str());
    std::fflush(stderr);
    shown_ = true;
    drawn_ = true;
}

void ProgressBar::Clear() {
    if (enabled_ && shown_) {
        std::fputs("\r\x1b[K", stderr);
        std::fflush(stderr);
        shown_ = false;
    }
}

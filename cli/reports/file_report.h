// What the work on one file of a batch says, held until that file's turn to be printed.
#pragma once

#include "reports/verdict.h"

#include <cstdint>
#include <string>
#include <vector>

class FileReport {
public:
    // With `printLines` false the lines for stdout are dropped (stdout carries an output file).
    explicit FileReport(bool printLines = true) : printLines_(printLines) {}

    // A line for stdout.
    void Print(std::string text);
    // "giffilter: PATH: warning: MESSAGE" on stderr, PATH as OneLine writes it: the file holds
    // something of `grade`, which --fail-on judges.
    void Warn(const std::string& path, Grade grade, const std::string& message);
    // What another line tells already: the grade without a line of its own.
    void Hold(Grade grade) { grade_ = Worse(grade_, grade); }
    // "giffilter: PATH: MESSAGE" on stderr: the file could not be read, or an output not written.
    void Fail(const std::string& path, const std::string& message);

    // The worst the file holds; Unreadable once failed.
    Grade GetGrade() const { return grade_; }
    bool Failed() const { return !failures_.empty(); }
    const std::vector<std::string>& Failures() const { return failures_; }
    const std::vector<std::string>& Warnings() const { return warnings_; }

    // For the progress bar and the batch's summary.
    uint64_t images = 0;
    uint64_t pixelBytes = 0;

    // Writes the lines out in the order they were made, the stdout lines between two stderr
    // lines in one write. False, with errno set, when stdout could not take them.
    bool Emit() const;

private:
    struct Line {
        bool toStderr;
        std::string text;
    };
    std::vector<Line> lines_;
    std::vector<std::string> failures_, warnings_;
    Grade grade_ = Grade::Clean;
    bool printLines_ = true;
};

// POSIX keeps a pipe write whole only up to PIPE_BUF (4 KiB), and a record can be tens of
// KiB: when stdout is a pipe it is grown to this (Linux lets any user go to 1 MiB), so that a
// record waits for room rather than going in pieces while other writers' records get in.
inline constexpr int kOutputPipeBytes = 1 << 20;
void GrowOutputPipe();

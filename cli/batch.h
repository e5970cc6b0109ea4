// Running one piece of work per input file on several threads, and printing
// each file's lines together, in input order, whatever order they finish in.
#pragma once

#include "inputs.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

enum class FileOutcome {
    Ok,
    Warned, // delivered images, but some ended early (truncated data)
    Failed, // could not be opened, is not a GIF, was aborted, or an image could not be kept
};

// The worse of two outcomes, for a run over several files.
FileOutcome worse(FileOutcome a, FileOutcome b);

// What the work on one file says, held until that file's turn to be printed.
class FileReport {
public:
    // A line for stdout.
    void print(std::string text);
    // "giffilter: PATH: warning: MESSAGE" on stderr; the file still counts as done.
    void warn(const std::string& path, const std::string& message);
    // "giffilter: PATH: MESSAGE" on stderr; the file counts as failed.
    void fail(const std::string& path, const std::string& message);

    FileOutcome outcome() const { return outcome_; }
    const std::vector<std::string>& failures() const { return failures_; }
    const std::vector<std::string>& warnings() const { return warnings_; }

    // For the progress bar.
    uint64_t images = 0;
    uint64_t pixelBytes = 0;

    // Writes the lines out in the order they were made; stdout is flushed before each stderr line.
    void emit() const;

private:
    struct Line {
        bool toStderr;
        std::string text;
    };
    std::vector<Line> lines_;
    std::vector<std::string> failures_, warnings_;
    FileOutcome outcome_ = FileOutcome::Ok;
};

// Fills `report` for inputs[index]; called on worker threads, several at once.
using FileWork = std::function<void(const InputFile& input, size_t index, FileReport& report)>;

// Runs `work` on every input with up to `jobs` threads and prints the reports
// in input order. An input with a problem is reported as failed without
// calling `work`. Shows a progress bar when stderr is a terminal and there is
// more than one input. Returns the worst outcome.
FileOutcome runBatch(const std::vector<InputFile>& inputs, unsigned jobs, const FileWork& work);

// Threads to use when -j is not given: one per core.
unsigned defaultJobs();

// What the work on one file of a batch says, held until that file's turn to be printed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class FileOutcome {
    Ok,
    Warned, // delivered images, but some ended early (truncated data)
    Failed, // could not be opened, is not a GIF, was aborted, or an image could not be kept
};

// The worse of two outcomes, for a run over several files.
FileOutcome worse(FileOutcome a, FileOutcome b);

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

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
    // With `printLines` false the lines for stdout are dropped (stdout carries an output file).
    explicit FileReport(bool printLines = true) : printLines_(printLines) {}

    // A line for stdout.
    void print(std::string text);
    // "giffilter: PATH: warning: MESSAGE" on stderr, PATH as oneLine writes it; the file still counts as done.
    void warn(const std::string& path, const std::string& message);
    // A warning that tells damage the filter reported (an image's damage record, a note): the
    // file counts as damaged, which --strict fails.
    void warnDamage(const std::string& path, const std::string& message);
    // "giffilter: PATH: MESSAGE" on stderr; the file counts as failed.
    void fail(const std::string& path, const std::string& message);

    FileOutcome outcome() const { return outcome_; }
    const std::vector<std::string>& failures() const { return failures_; }
    const std::vector<std::string>& warnings() const { return warnings_; }

    // Some image has damage or the walk made a note, told or (where another line says it) not.
    bool damaged = false;
    // For the progress bar.
    uint64_t images = 0;
    uint64_t pixelBytes = 0;

    // Writes the lines out in the order they were made, the stdout lines between two stderr
    // lines in one write. False, with errno set, when stdout could not take them.
    bool emit() const;

private:
    struct Line {
        bool toStderr;
        std::string text;
    };
    std::vector<Line> lines_;
    std::vector<std::string> failures_, warnings_;
    FileOutcome outcome_ = FileOutcome::Ok;
    bool printLines_ = true;
};

// POSIX keeps a pipe write whole only up to PIPE_BUF (4 KiB), and a record can be tens of
// KiB: when stdout is a pipe it is grown to this (Linux lets any user go to 1 MiB), so that a
// record waits for room rather than going in pieces while other writers' records get in.
inline constexpr int kOutputPipeBytes = 1 << 20;
void growOutputPipe();

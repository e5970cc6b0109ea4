// Running one piece of work per input file on several threads, and printing
// each file's lines together, in input order, whatever order they finish in.
#pragma once

#include "reports/file_report.h"
#include "inputs/inputs.h"

#include <functional>
#include <string>
#include <vector>

// When the progress bar is drawn on stderr.
enum class Progress {
    OnTerminal, // for more than one file, when stderr is a terminal
    Always,     // --progress
    Never,      // --no-progress
};

// How a batch runs.
struct BatchOptions {
    unsigned jobs = 1; // files decoded at once
    Progress progress = Progress::OnTerminal;
    // False when standard output carries an output file (render -o -): the reports' lines for
    // stdout are dropped, their stderr lines kept.
    bool printLines = true;
    // Which files the summary line that ends a batch of several counts as failed.
    FailOn failOn = FailOn::Unreadable;
};

// Fills `report` for inputs[index]; called on worker threads, several at once.
using FileWork = std::function<void(const InputFile& input, size_t index, FileReport& report)>;

// Runs `work` on every input with up to `options.jobs` threads and prints the reports
// in input order; `work` reports an input with a problem itself. Skipped inputs get no work
// and no line, and one line at the end counts them. Shows a progress bar as `options.progress`
// says. A batch of more than one file reported ends with one line on stderr that
// counts them (BatchSummary), unless standard output failed.
struct BatchOutcome {
    Grade worst = Grade::Clean; // of every file's; Unreadable when standard output failed
    int ExitStatus(FailOn level) const { return ExitStatusOf(worst, level); }
};
BatchOutcome RunBatch(const std::vector<InputFile>& inputs, const BatchOptions& options, const FileWork& work);

// The most files -j may decode at once.
inline constexpr unsigned kMaxJobs = 1024;

// Threads to use when -j is not given: one per core this process may use.
unsigned DefaultJobs();

/*
 * Runs a piece of work over many input files on several threads and prints their reports in input
 * order. Workers claim indexes from a shared atomic counter and leave each finished report in the
 * slot of the same index, under one lock. The calling thread waits for the next slot in order,
 * takes every consecutive report that is ready, and prints with the lock released so that workers
 * are not held up by slow output. A failed write stops the printing and the handing out of further
 * files.
 */
#include "inputs/batch.h"

#include "reports/batch_summary.h"
#include "reports/progress.h"
#include "reports/standard_output.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <optional>
#include <thread>

// The cores this process may run on (taskset, a container's CPU set), not all the machine has.
unsigned DefaultJobs() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0) {
        return static_cast<unsigned>(CPU_COUNT(&allowed));
    }
    // Reached when the affinity call fails, as it can where the kernel's CPU mask is larger than
    // cpu_set_t. hardware_concurrency may return 0, hence the floor of 1.
    return std::max(1u, std::thread::hardware_concurrency());
}

namespace {

// Reports finished by the workers, waiting for the printer.
struct Finished {
    std::mutex lock;
    std::condition_variable changed;
    // One slot per input, in input order: empty until its worker is done, and emptied again once
    // the printer has taken the report.
    std::vector<std::optional<FileReport>> reports;
    BatchCounts counts;
};

void RunOne(const InputFile& input, size_t index, const FileWork& work, FileReport& report) {
    // An exception leaving a thread's function would terminate the whole process, so it becomes
    // this file's failure here.
    try {
        work(input, index, report);
    } catch (const std::bad_alloc&) {
        report.Fail(input.path, "out of memory");
    } catch (const std::exception& e) {
        // Out of memory on one huge file, say: that file fails, the batch goes on.
        report.Fail(input.path, std::string("gave up: ") + e.what());
    }
}

} // namespace

BatchOutcome RunBatch(const std::vector<InputFile>& inputs, const BatchOptions& options, const FileWork& work) {
    uint64_t totalBytes = 0;
    for (const InputFile& input : inputs) {
        totalBytes += input.bytes;
    }
    Finished finished;
    finished.reports.resize(inputs.size());
    std::atomic<size_t> next{0};
    const auto worker = [&] {
        // fetch_add gives each worker a different index, so no file is worked on twice.
        for (size_t i; (i = next.fetch_add(1)) < inputs.size();) {
            FileReport report(options.printLines);
            if (!inputs[i].skipped) {
                RunOne(inputs[i], i, work, report);
            }
            const std::lock_guard<std::mutex> hold(finished.lock);
            // Skipped files are counted and leave a blank report too; without one the printer
            // would wait on that slot forever.
            finished.counts.files += 1;
            finished.counts.images += report.images;
            finished.counts.pixelBytes += report.pixelBytes;
            finished.counts.inputBytes += inputs[i].bytes;
            finished.reports[i] = std::move(report);
            finished.changed.notify_one();
        }
    };

    GrowOutputPipe();
    const bool drawBar = options.progress == Progress::Always ||
        (options.progress == Progress::OnTerminal && inputs.size() > 1 && isatty(STDERR_FILENO) != 0);
    ProgressBar bar(drawBar, inputs.size(), totalBytes);
    // Declared after the state the workers use by reference, so that leaving the function joins
    // them before that state is destroyed.
    std::vector<std::jthread> workers;
    // Eight jobs for three files start three threads, and zero jobs start one. The inner max keeps
    // the upper bound from falling below the lower when there are no inputs.
    const size_t threads = std::clamp<size_t>(options.jobs, 1, std::max<size_t>(inputs.size(), 1));
    for (size_t t = 0; t < threads; ++t) {
        workers.emplace_back(worker);
    }

    // This thread does all the printing, so lines of two files never mix and the bar is drawn from one place.
    const auto start = std::chrono::steady_clock::now();
    BatchOutcome outcome;
    BatchSummary summary(options.failOn);
    bool outputFailed = false;
    std::unique_lock<std::mutex> hold(finished.lock);
    bar.Draw(finished.counts, true);
    for (size_t printed = 0; printed < inputs.size() && !outputFailed;) {
        // The timeout lets the bar move while a slow file holds up the printing.
        finished.changed.wait_for(hold, std::chrono::milliseconds(100),
                                  [&] { return finished.reports[printed].has_value(); });
        std::vector<FileReport> ready;
        // If files 1 and 2 finish before file 0, nothing is taken until 0 arrives, and then all
        // three go in one pass.
        for (; printed < inputs.size() && finished.reports[printed]; ++printed) {
            if (!inputs[printed].skipped) {
                summary.Add(*finished.reports[printed]);
            }
            ready.push_back(std::move(*finished.reports[printed]));
            finished.reports[printed].reset();
        }
        // Copied under the lock, as workers go on changing the counts while the bar is drawn.
        const BatchCounts counts = finished.counts;
        hold.unlock();
        if (!ready.empty()) {
            bar.Clear();
        }
        for (const FileReport& report : ready) {
            if (outputFailed) {
                break;
            }
            if (!report.Emit()) {
                // A full disk or a closed reader: the rest would fail the same way, so say it once and stop.
                outputFailed = true;
                bar.Clear();
                SayStandardOutputFailed(errno);
                // Files already claimed still run to their end; the threads are joined on return.
                next = inputs.size(); // workers take no more files
                outcome.worst = Grade::Unreadable;
            }
            outcome.worst = Worse(outcome.worst, report.GetGrade());
        }
        bar.Draw(counts);
        hold.lock();
    }
    hold.unlock();
    bar.Clear();
    const size_t skipped = static_cast<size_t>(
        std::count_if(inputs.begin(), inputs.end(), [](const InputFile& input) { return input.skipped; }));
    if (skipped > 0) {
        std::fprintf(stderr, "giffilter: skipped %zu %s\n", skipped,
                     skipped == 1 ? "file that is not a GIF" : "files that are not GIFs");
    }
    if (summary.Files() > 1 && !outputFailed) {
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::fprintf(stderr, "%s\n", summary.Line(seconds).c_str());
    }
    return outcome;
}

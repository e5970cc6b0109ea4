// The bench re-runs itself as a child process for each measurement that needs
// a fresh heap; the child writes its results to stdout, the parent reads them.
#pragma once

#include <string>
#include <vector>

namespace bench {

struct ChildOutput {
    bool exited = false; // by exit, not by a signal
    int status = 0;      // the exit status, or the signal
    std::string out;     // all it wrote to stdout
};

// This executable again with `args`; its stderr is ours.
ChildOutput RunSelf(const std::vector<std::string>& args);

// "exit status N" or "signal N".
std::string DescribeEnd(const ChildOutput& c);

} // namespace bench

// A subcommand of the tool: it declares its own options, says what the parser cannot check,
// and runs.
#pragma once

#include "reports/exit_status.h"

#include <giffilter/filterhost.h>

#include <memory>
#include <string>

namespace CLI {
class App;
}

class Command {
public:
    explicit Command(CLI::App* app) : app_(app) {}
    virtual ~Command() = default;
    Command(const Command&) = delete;
    Command& operator=(const Command&) = delete;

    CLI::App* App() const { return app_; }

    // After parsing, a usage problem the parser cannot see (two options that exclude each other,
    // no input files): empty when there is none.
    virtual std::string UsageProblem() { return {}; }

    // Whether Run() decodes through the filter; one that reads the blocks only is run without it.
    virtual bool NeedsFilter() const { return true; }

    // Runs the command as parsed; the process exit status. `filter` is null when NeedsFilter is false.
    virtual int Run(const FhFilter* filter) = 0;

private:
    CLI::App* app_;
};

// Each declares its command on `parent`.
std::unique_ptr<Command> MakeRenderCommand(CLI::App& parent);
std::unique_ptr<Command> MakeInfoCommand(CLI::App& parent);
std::unique_ptr<Command> MakeTraceCommand(CLI::App& parent);
std::unique_ptr<Command> MakeXmpCommand(CLI::App& parent);
std::unique_ptr<Command> MakeCompareCommand(CLI::App& parent);
std::unique_ptr<Command> MakeExtractCommand(CLI::App& parent);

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

    CLI::App* app() const { return app_; }

    // After parsing, a usage problem the parser cannot see (two options that exclude each other,
    // no input files): empty when there is none.
    virtual std::string usageProblem() { return {}; }

    // Whether run() decodes through the filter; one that reads the blocks only is run without it.
    virtual bool needsFilter() const { return true; }

    // Runs the command as parsed; the process exit status. `filter` is null when needsFilter is false.
    virtual int run(const FhFilter* filter) = 0;

private:
    CLI::App* app_;
};

// Each declares its command on `parent`.
std::unique_ptr<Command> renderCommand(CLI::App& parent);
std::unique_ptr<Command> infoCommand(CLI::App& parent);
std::unique_ptr<Command> traceCommand(CLI::App& parent);
std::unique_ptr<Command> xmpCommand(CLI::App& parent);
std::unique_ptr<Command> compareCommand(CLI::App& parent);
std::unique_ptr<Command> extractCommand(CLI::App& parent);

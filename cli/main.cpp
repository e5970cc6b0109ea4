// giffilter: renders, summarises and traces GIF files through the filter
// library, driven by the host layer exactly as a host would drive it, and
// extracts their XMP packets, ICC profiles, comments and application blocks.
// Each command declares its own options (commands/commands_*.cpp); this file
// picks the one given and runs it.
#include "commands/command.h"
#include "commands/command_options.h"
#include "inputs/filter_loader.h"
#include "reports/one_line.h"
#include "reports/standard_output.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <iostream>
#include <vector>

namespace {

// The first argument that is not an option or an option's value, when it names no command.
std::string UnknownCommand(int argc, char** argv, const CLI::App& app) {
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--filter") {
            ++i; // its value
        } else if (argument.empty() || argument[0] != '-') {
            for (const CLI::App* command : app.get_subcommands([](const CLI::App*) { return true; })) {
                if (command->get_name() == argument) {
                    return {};
                }
            }
            return argument;
        }
    }
    return {};
}

} // namespace

int main(int argc, char** argv) {
    HoldClosedStandardStreams();
    CLI::App app{"Decode GIF files through libgiffilter.so, as a host engine does."};
    app.set_version_flag("--version", std::string("giffilter ") + GIFFILTER_VERSION);
    app.require_subcommand(1);
    app.fallthrough(); // --filter may also follow the subcommand

    std::string filterPath;
    app.add_option("--filter", filterPath, "Filter library to load (default: libgiffilter.so beside libfilterhost.so)")
        ->type_name("PATH");

    std::vector<std::unique_ptr<Command>> commands;
    commands.push_back(MakeRenderCommand(app));
    commands.push_back(MakeInfoCommand(app));
    commands.push_back(MakeTraceCommand(app));
    commands.push_back(MakeXmpCommand(app));
    commands.push_back(MakeCompareCommand(app));
    commands.push_back(MakeExtractCommand(app));

    if (const std::string unknown = UnknownCommand(argc, argv, app); !unknown.empty()) {
        return UsageError("unknown command '" + unknown +
                          "'; the commands are render, info, trace, xmp, extract and compare");
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return FinishStandardOutput(app.exit(e));
    } catch (const CLI::CallForAllHelp& e) {
        return FinishStandardOutput(app.exit(e));
    } catch (const CLI::CallForVersion& e) {
        return FinishStandardOutput(app.exit(e));
    } catch (const CLI::RequiredError& e) {
        if (app.get_subcommands().empty()) {
            return UsageError("a command is required: render, info, trace, xmp, extract or compare");
        }
        return UsageError(e.what());
    } catch (const CLI::ParseError& e) {
        return UsageError(e.what());
    }
    Command* chosen = nullptr;
    for (const std::unique_ptr<Command>& command : commands) {
        if (command->App()->parsed()) {
            chosen = command.get();
        }
    }
    if (const std::string problem = chosen->UsageProblem(); !problem.empty()) {
        return UsageError(problem);
    }

    if (!chosen->NeedsFilter()) {
        return chosen->Run(nullptr);
    }
    std::string error;
    const FilterPtr filter = LoadFilter(filterPath, error);
    if (!filter) {
        std::cerr << "giffilter: " << OneLine(error) << '\n';
        return kExitFileFailed;
    }
    return chosen->Run(filter.get());
}

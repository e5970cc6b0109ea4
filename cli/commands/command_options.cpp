/*
 * Declares the options that commands share, and turns what was typed into values the commands can
 * use. The Declare functions bind CLI11 options to members or to a caller's object, so those
 * objects must stay in place until parsing is over. Checks on a single value run during parsing;
 * conflicts between options are found afterwards by Gather and FailOnOption::Value, which hand
 * back the problem as text instead of printing it.
 */
#include "commands/command_options.h"

#include "inputs/batch.h"
#include "inputs/inputs.h"
#include "reports/exit_status.h"
#include "reports/one_line.h"

#include <giffilter/filterhost.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>

namespace {

// Appends the paths listed in `list` (a file, or "-" for standard input), one a line, blank lines skipped.
bool ReadFileList(const std::string& list, std::vector<std::string>& files, std::string& problem) {
    // Standard input can be consumed only once, so it cannot supply both the list and a GIF. At
    // this point `files` holds the paths typed as arguments.
    const bool fromStdin = list == kStandardInput;
    if (fromStdin && std::find(files.begin(), files.end(), kStandardInput) != files.end()) {
        problem = "--files-from - and the file - both want standard input";
        return false;
    }
    std::ifstream file;
    if (!fromStdin) {
        file.open(list);
        if (!file) {
            problem = "--files-from " + list + ": cannot open: " + std::strerror(errno);
            return false;
        }
    }
    std::istream& in = fromStdin ? std::cin : file;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) {
            files.push_back(line);
        }
    }
    return true;
}

// The keys must match the names XmpMode::Declare accepts, because OpenFlags looks the mode up with
// at(), which throws on a missing key.
const std::map<std::string, uint32_t>& XmpModes() {
    static const std::map<std::string, uint32_t> modes = {
        {"embed", GF_OPEN_XMP_AS_EMBED}, {"props", GF_OPEN_XMP_AS_PROPS}, {"off", 0}};
    return modes;
}

} // namespace

int UsageError(const std::string& message) {
    std::fprintf(stderr, "giffilter: %s\nRun 'giffilter --help' or 'giffilter COMMAND --help' for more.\n",
                 OneLine(message).c_str());
    return kExitUsage;
}

// Decimal digits only, so "-1" (which would wrap to the largest count), "1.5", "0x10" and "lots"
// are usage errors rather than some other number. The message names the range taken, so that a
// value refused for its form is not then refused again for its size.
CLI::Validator WholeNumber(uint64_t low, uint64_t high) {
    // WholeNumber(1, 8) says "a whole number from 1 to 8"; with UINT64_MAX as the upper bound,
    // which means no limit, it says "a whole number (1, 2, 3, ...)".
    const std::string taken = high == UINT64_MAX
        ? "a whole number (" + std::to_string(low) + ", " + std::to_string(low + 1) + ", " + std::to_string(low + 2) +
            ", ...)"
        : "a whole number from " + std::to_string(low) + " to " + std::to_string(high);
    // The lambda captures by value because the validator is kept and run after this function has
    // returned. CLI11 takes an empty string as acceptance and any other as the error message.
    return CLI::Validator(
        [low, high, taken](std::string& value) -> std::string {
            uint64_t number = 0;
            const char* end = value.data() + value.size();
            const auto [stop, problem] = std::from_chars(value.data(), end, number);
            if (value.empty() || value.find_first_not_of("0123456789") != std::string::npos) {
                return "'" + value + "' is not " + taken;
            }
            // Only digits get this far, so a conversion problem means the number does not fit 64
            // bits: 18446744073709551616 is one past the maximum and is reported as too large when
            // there is no upper limit.
            if (problem != std::errc() || stop != end || number > high) {
                return high == UINT64_MAX ? value + " is too large" : value + " is not " + taken;
            }
            if (number < low) {
                return value + " is not " + taken;
            }
            return {};
        },
        "", "whole number");
}

void XmpMode::Declare(CLI::App* command) {
    command
        ->add_option("--xmp", mode,
                     "XMP packet: embed (its position and length), props (its document properties) or off")
        ->check(CLI::IsMember({"embed", "props", "off"}))
        ->capture_default_str()
        ->type_name("MODE");
}

uint32_t XmpMode::OpenFlags() const { return XmpModes().at(mode); }

void FailOnOption::Declare(CLI::App* command) {
    // The option is kept because `level` alone cannot tell a typed "unreadable" from the default.
    given =
        command
            ->add_option("--fail-on", level,
                         "Exit 3 when a file holds what LEVEL fails, each level failing what the ones before it fail: "
                         "unreadable (the default: a file not read exits 1, nothing else fails), cut (a file cut "
                         "short), damage (an image's data damaged or rows missing), note (any warning: the filter's "
                         "notes, an encoder's missing end code or bytes after it, bytes after the trailer)")
            ->check(CLI::IsMember({"unreadable", "cut", "damage", "note"}))
            ->type_name("LEVEL");
    command->add_flag("--strict", strict, "The same as --fail-on note");
}

FailOn FailOnOption::Value(std::string& problem) const {
    FailOn parsed = FailOn::Unreadable;
    FailOnFromName(level, parsed);
    // "--strict --fail-on note" agrees with itself and passes, while "--strict --fail-on cut" sets
    // `problem`. Callers must check `problem`, since a level is returned either way.
    if (strict && given->count() != 0 && parsed != FailOn::Note) {
        problem = "--strict is --fail-on note, and --fail-on " + level + " is given too; give one";
    }
    return strict ? FailOn::Note : parsed;
}

void AddFramesOption(CLI::App* command, FrameList& frames, const std::string& what) {
    command
        ->add_option_function<std::string>(
            "--frames",
            [&frames](const std::string& text) {
                // The list is parsed while the command line is, so a bad one surfaces as an
                // ordinary CLI11 validation error. `frames` is captured by reference and must
                // outlive the parse.
                std::string problem;
                if (!FrameList::Parse(text, frames, problem)) {
                    throw CLI::ValidationError("--frames", problem);
                }
            },
            "Only images LIST (0, 2-5, 1,3, 4-), numbered as the image lines number them: " + what +
                "; a number past the file's images is a warning")
        ->type_name("LIST");
}

// Replaces the member's initial 1, so a command that never declares --jobs still gets the default
// count.
BatchInputs::BatchInputs() : jobs(DefaultJobs()) {}

void BatchInputs::DeclareFiles(CLI::App* command) {
    command
        ->add_option("files", files,
                     "GIF files (- for standard input), and directories: every regular file under them, whatever its "
                     "name, in sorted order")
        ->type_name("FILE|DIR");
}

// Each job decodes one file at a time with its own filter instance.
void BatchInputs::DeclareJobs(CLI::App* command) {
    command
        ->add_option("-j,--jobs", jobs,
                     "Files to decode at once, 1 to " + std::to_string(kMaxJobs) +
                         " (default: one per core this process may use)")
        ->check(WholeNumber(1, kMaxJobs))
        ->type_name("N");
}

void BatchInputs::DeclareFilesFrom(CLI::App* command) {
    command->add_option("--files-from", filesFrom, "Also the paths in FILE, one a line (- for standard input)")
        ->type_name("FILE");
}

void BatchInputs::DeclareGifOnly(CLI::App* command) {
    command->add_flag("--gif-only", gifOnly,
                      "Skip files that do not begin with \"GIF\" without a line each; one line at the end counts them");
}

void BatchInputs::DeclareProgress(CLI::App* command) {
    command->add_flag("--progress", progress,
                      "Draw the progress bar on stderr, a terminal or not (default: for a batch, on a terminal)");
    command->add_flag("--no-progress", noProgress, "Draw no progress bar");
}

BatchOptions BatchInputs::Batch() const {
    BatchOptions options;
    options.jobs = jobs;
    // With both flags set --progress would win here, but Gather refuses that pair first.
    options.progress = progress ? Progress::Always : noProgress ? Progress::Never : Progress::OnTerminal;
    return options;
}

// Call it once, after parsing: the listed paths are appended to `files`, so a second call would
// add them again. The check for no inputs comes after the list is read, so --files-from alone is
// enough, and a list of blank lines with no arguments is still a usage error.
std::string BatchInputs::Gather(const std::string& commandName) {
    std::string problem;
    if (progress && noProgress) {
        return "--progress and --no-progress cannot be used together";
    }
    if (!filesFrom.empty() && !ReadFileList(filesFrom, files, problem)) {
        return problem;
    }
    if (files.empty()) {
        return commandName + ": no input files: give FILE|DIR arguments or --files-from FILE";
    }
    return {};
}

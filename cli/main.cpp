// giffilter: renders, summarises and traces GIF files through the filter
// library, driven by the host layer exactly as a host would drive it, and
// extracts their XMP packets.
#include "inputs/batch.h"
#include "commands/commands.h"
#include "inputs/filter_loader.h"
#include "inputs/inputs.h"
#include "reports/one_line.h"
#include "reports/standard_output.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <charconv>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <new>
#include <tuple>

namespace {

int usageError(const std::string& message) {
    std::fprintf(stderr, "giffilter: %s\nRun 'giffilter --help' or 'giffilter COMMAND --help' for more.\n",
                 oneLine(message).c_str());
    return kExitUsage;
}

// The first argument that is not an option or an option's value, when it names no command.
std::string unknownCommand(int argc, char** argv, const CLI::App& app) {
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

// Appends the paths listed in `list` (a file, or "-" for standard input), one a line, blank lines skipped.
bool readFileList(const std::string& list, std::vector<std::string>& files, std::string& problem) {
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

// A count given on the command line: decimal digits only, so "-1" (which would wrap to the
// largest count), "1.5", "0x10" and "lots" are usage errors rather than some other number. The
// message names the range taken, so that a value refused for its form is not then refused again
// for its size.
CLI::Validator wholeNumber(uint64_t low, uint64_t high) {
    const std::string taken = high == UINT64_MAX
        ? "a whole number (" + std::to_string(low) + ", " + std::to_string(low + 1) + ", " + std::to_string(low + 2) +
            ", ...)"
        : "a whole number from " + std::to_string(low) + " to " + std::to_string(high);
    return CLI::Validator(
        [low, high, taken](std::string& value) -> std::string {
            uint64_t number = 0;
            const char* end = value.data() + value.size();
            const auto [stop, problem] = std::from_chars(value.data(), end, number);
            if (value.empty() || value.find_first_not_of("0123456789") != std::string::npos) {
                return "'" + value + "' is not " + taken;
            }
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

} // namespace

int main(int argc, char** argv) {
    holdClosedStandardStreams();
    CLI::App app{"Decode GIF files through libgiffilter.so, as a host engine does."};
    app.set_version_flag("--version", std::string("giffilter ") + GIFFILTER_VERSION);
    app.require_subcommand(1);
    app.fallthrough(); // --filter may also follow the subcommand

    std::string filterPath;
    app.add_option("--filter", filterPath, "Filter library to load (default: libgiffilter.so beside libfilterhost.so)")
        ->type_name("PATH");

    // How a file's XMP packet comes out: the open flags the host passes.
    const std::map<std::string, uint32_t> xmpModes = {
        {"embed", GF_OPEN_XMP_AS_EMBED}, {"props", GF_OPEN_XMP_AS_PROPS}, {"off", 0}};
    std::string xmpMode = "props";
    const auto addXmpOption = [&](CLI::App* command) {
        command
            ->add_option("--xmp", xmpMode,
                         "XMP packet: embed (its position and length), props (its document properties) or off")
            ->check(CLI::IsMember({"embed", "props", "off"}))
            ->capture_default_str()
            ->type_name("MODE");
    };

    // -j: each job decodes one file at a time with its own filter instance.
    unsigned jobs = defaultJobs();
    const auto addJobsOption = [&](CLI::App* command) {
        command
            ->add_option("-j,--jobs", jobs,
                         "Files to decode at once, 1 to " + std::to_string(kMaxJobs) +
                             " (default: one per core this process may use)")
            ->check(wholeNumber(1, kMaxJobs))
            ->type_name("N");
    };
    const std::string filesHelp = "GIF files (- for standard input), and directories: every regular file under "
                                  "them, whatever its name, in sorted order";
    const auto addGifOnly = [&](CLI::App* command, bool& gifOnly) {
        command->add_flag(
            "--gif-only", gifOnly,
            "Skip files that do not begin with \"GIF\" without a line each; one line at the end counts them");
    };
    const auto addStrict = [&](CLI::App* command, bool& strict) {
        command->add_flag(
            "--strict", strict,
            "Exit 1 when any file has a damaged image or a note of the filter's walk (default: a warning)");
    };
    const auto addFilesFrom = [&](CLI::App* command, std::string& list) {
        command->add_option("--files-from", list, "Also the paths in FILE, one a line (- for standard input)")
            ->type_name("FILE");
    };

    std::vector<std::string> renderFiles;
    RenderOptions renderOptions;
    CLI::App* render = app.add_subcommand("render", "Write one PNG per image: DIR/NAME-0.png, NAME-1.png, ...");
    std::string renderFilesFrom;
    render->add_option("files", renderFiles, filesHelp)->type_name("FILE|DIR");
    render
        ->add_option("-o,--output", renderOptions.outDir,
                     "Output directory (created if missing; default: the current one, or with --checksum none, "
                     "and nothing is written); files under a directory keep their place under it")
        ->type_name("DIR");
    render->add_flag("--rgba", renderOptions.rgba,
                     "Also write NAME-N.rgba.png: 8-bit RGBA, the transparent index clear, no palette as grey; "
                     "with --coalesce, every frame as RGBA, also where a palette would hold its colours");
    render->add_flag(
        "--sheet", renderOptions.sheet,
        "Also write NAME-sheet.png: the file's first 64 images (or frames) in a grid, scaled to fit 2048x2048");
    render->add_flag("--coalesce", renderOptions.coalesce,
                     "Write NAME-frame-K.png instead: each image's frame as browsers show it, at canvas size; a "
                     "palette PNG where the frame has at most 256 colours, else RGBA");
    render
        ->add_option("--png-level", renderOptions.png.level,
                     "zlib's compression level of the PNGs, 0 (fastest, largest) to 9 (smallest, slowest)")
        ->check(wholeNumber(kPngLevelMin, kPngLevelMax))
        ->capture_default_str()
        ->type_name("N");
    render
        ->add_option(
            "--max-pixels", renderOptions.maxPixels,
            "Refuse an image of more pixels (and with --coalesce a canvas), and the images after it; 0: no limit")
        ->check(wholeNumber(0, UINT64_MAX))
        ->capture_default_str()
        ->type_name("N");
    render
        ->add_option("--max-canvas", renderOptions.maxCanvas,
                     "With --coalesce, refuse a file whose canvas is wider or higher (its frames are not rendered)")
        ->check(wholeNumber(1, UINT16_MAX))
        ->capture_default_str()
        ->type_name("N");
    render->add_flag("--clip-canvas", renderOptions.clipCanvas,
                     "With --coalesce, cut the canvas to the union of the images on it");
    render->add_flag("--checksum", renderOptions.checksum,
                     "Also each image's SHA-256 of its indices, and with --coalesce each frame's of its RGBA bytes; "
                     "without -o, only the sums: nothing is written");
    addJobsOption(render);
    addStrict(render, renderOptions.strict);
    addFilesFrom(render, renderFilesFrom);
    addGifOnly(render, renderOptions.gifOnly);
    addXmpOption(render);

    std::vector<std::string> infoFiles;
    InfoOptions infoOptions;
    CLI::App* info =
        app.add_subcommand("info", "Print one line per image, and under it what its XMP packet holds; write nothing");
    std::string infoFilesFrom;
    info->add_option("files", infoFiles, filesHelp)->type_name("FILE|DIR");
    info->add_flag("--json", infoOptions.json, "One JSON object per file, one per line (JSON Lines), in input order");
    info->add_flag("--extensions", infoOptions.extensions,
                   "Also every extension block, in file order, with its byte position");
    info->add_flag("--palette", infoOptions.palette, "Also each image's colour table");
    info->add_flag("--checksum", infoOptions.checksum,
                   "Also each image's SHA-256 of its indices, one byte a pixel, rows in display order");
    addJobsOption(info);
    addStrict(info, infoOptions.strict);
    addFilesFrom(info, infoFilesFrom);
    addGifOnly(info, infoOptions.gifOnly);
    addXmpOption(info);

    std::string traceFile;
    TraceOptions traceOptions;
    CLI::App* trace = app.add_subcommand("trace", "Print every output routine call the filter makes, in order");
    trace->add_option("file", traceFile, "GIF file")->required()->type_name("FILE");
    trace->add_flag("--json", traceOptions.json, "One JSON object per call, one per line");
    addStrict(trace, traceOptions.strict);
    addXmpOption(trace);

    std::string xmpFile;
    std::string xmpOut;
    CLI::App* xmp = app.add_subcommand("xmp", "Write the raw bytes of the XMP packet of the first image that has one");
    xmp->add_option("file", xmpFile, "GIF file")->required()->type_name("FILE");
    xmp->add_option("-o,--output", xmpOut, "Output file (default, or -: standard output)")->type_name("FILE");

    std::string compareFirst, compareSecond;
    bool compareCoalesce = false;
    CLI::App* compare = app.add_subcommand(
        "compare",
        "Decode two files and say whether every image is the same: exit 0 identical, 1 different, 2 unreadable");
    compare->add_option("first", compareFirst, "GIF file")->required()->type_name("FILE");
    compare->add_option("second", compareSecond, "GIF file")->required()->type_name("FILE");
    compare->add_flag("--coalesce", compareCoalesce, "Compare the frames as browsers show them instead of the images");

    if (const std::string unknown = unknownCommand(argc, argv, app); !unknown.empty()) {
        return usageError("unknown command '" + unknown + "'; the commands are render, info, trace, xmp and compare");
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return finishStandardOutput(app.exit(e));
    } catch (const CLI::CallForAllHelp& e) {
        return finishStandardOutput(app.exit(e));
    } catch (const CLI::CallForVersion& e) {
        return finishStandardOutput(app.exit(e));
    } catch (const CLI::RequiredError& e) {
        if (app.get_subcommands().empty()) {
            return usageError("a command is required: render, info, trace, xmp or compare");
        }
        return usageError(e.what());
    } catch (const CLI::ParseError& e) {
        return usageError(e.what());
    }
    // "-o -" is standard output for a command that writes one file; render writes one per image.
    if (render->parsed() && renderOptions.outDir == kStandardOutput) {
        return usageError("render: -o - would be standard output, which takes one file, and render writes a PNG "
                          "for each image into a folder; name the folder (./- for one called -)");
    }
    for (auto [command, files, list] :
         {std::tuple{render, &renderFiles, &renderFilesFrom}, std::tuple{info, &infoFiles, &infoFilesFrom}}) {
        if (!command->parsed()) {
            continue;
        }
        std::string problem;
        if (!list->empty() && !readFileList(*list, *files, problem)) {
            return usageError(problem);
        }
        if (files->empty()) {
            return usageError(command->get_name() + ": no input files: give FILE|DIR arguments or --files-from FILE");
        }
    }

    std::string error;
    const FilterPtr filter = loadFilter(filterPath, error);
    if (!filter) {
        std::cerr << "giffilter: " << oneLine(error) << '\n';
        return kExitFileFailed;
    }
    const uint32_t xmpFlags = xmpModes.at(xmpMode);
    if (render->parsed()) {
        renderOptions.xmpFlags = xmpFlags;
        renderOptions.jobs = jobs;
        return runRender(filter.get(), renderFiles, renderOptions);
    }
    if (info->parsed()) {
        infoOptions.xmpFlags = xmpFlags;
        infoOptions.jobs = jobs;
        return runInfo(filter.get(), infoFiles, infoOptions);
    }
    if (compare->parsed()) {
        return runCompare(filter.get(), compareFirst, compareSecond, compareCoalesce);
    }
    const std::string& file = xmp->parsed() ? xmpFile : traceFile;
    traceOptions.xmpFlags = xmpFlags;
    try {
        return xmp->parsed() ? runXmp(filter.get(), xmpFile, xmpOut) : runTrace(filter.get(), traceFile, traceOptions);
    } catch (const std::bad_alloc&) {
        std::fflush(stdout);
        std::fprintf(stderr, "giffilter: %s: out of memory\n", file.c_str());
        return kExitFileFailed;
    }
}

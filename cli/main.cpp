// giffilter: renders, summarises and traces GIF files through the filter
// library, driven by the host layer exactly as a host would drive it.
#include "commands.h"
#include "filter_loader.h"

#include <CLI/CLI.hpp>

#include <iostream>

int main(int argc, char** argv) {
    CLI::App app{"Decode GIF files through libgiffilter.so, as a host engine does."};
    app.require_subcommand(1);
    app.fallthrough(); // --filter may also follow the subcommand

    std::string filterPath;
    app.add_option("--filter", filterPath, "Filter library to load (default: libgiffilter.so beside libfilterhost.so)")
        ->type_name("PATH");

    std::vector<std::string> renderFiles;
    std::string outDir = ".";
    CLI::App* render = app.add_subcommand("render", "Write one PNG per image: DIR/NAME-0.png, NAME-1.png, ...");
    render->add_option("files", renderFiles, "GIF files")->required()->type_name("FILE");
    render->add_option("-o,--output", outDir, "Output directory (created if missing)")
        ->capture_default_str()
        ->type_name("DIR");

    std::vector<std::string> infoFiles;
    CLI::App* info = app.add_subcommand("info", "Print one line per image; write nothing");
    info->add_option("files", infoFiles, "GIF files")->required()->type_name("FILE");

    std::string traceFile;
    CLI::App* trace = app.add_subcommand("trace", "Print every output routine call the filter makes, in order");
    trace->add_option("file", traceFile, "GIF file")->required()->type_name("FILE");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return app.exit(e) == 0 ? kExitOk : kExitUsage;
    }

    std::string error;
    const FilterPtr filter = loadFilter(filterPath, error);
    if (!filter) {
        std::cerr << "giffilter: " << error << '\n';
        return kExitFileFailed;
    }
    if (render->parsed()) {
        return runRender(filter.get(), renderFiles, outDir);
    }
    if (info->parsed()) {
        return runInfo(filter.get(), infoFiles);
    }
    return runTrace(filter.get(), traceFile);
}

// giffilter: renders, summarises and traces GIF files through the filter
// library, driven by the host layer exactly as a host would drive it, and
// extracts their XMP packets.
#include "batch.h"
#include "commands.h"
#include "filter_loader.h"

#include <CLI/CLI.hpp>

#include <iostream>
#include <map>

int main(int argc, char** argv) {
    CLI::App app{"Decode GIF files through libgiffilter.so, as a host engine does."};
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
        command->add_option("-j,--jobs", jobs, "Files to decode at once (default: one per core)")
            ->check(CLI::Range(1u, 1024u))
            ->type_name("N");
    };
    const std::string filesHelp =
        "GIF files, and directories: every regular file under them, whatever its name, in sorted order";

    std::vector<std::string> renderFiles;
    RenderOptions renderOptions;
    CLI::App* render = app.add_subcommand("render", "Write one PNG per image: DIR/NAME-0.png, NAME-1.png, ...");
    render->add_option("files", renderFiles, filesHelp)->required()->type_name("FILE|DIR");
    render->add_option("-o,--output", renderOptions.outDir,
                       "Output directory (created if missing); files under a directory keep their place under it")
        ->capture_default_str()
        ->type_name("DIR");
    render->add_flag("--rgba", renderOptions.rgba,
                     "Also write NAME-N.rgba.png: 8-bit RGBA, the transparent index clear, no palette as grey");
    render->add_flag("--sheet", renderOptions.sheet,
                     "Also write NAME-sheet.png: the file's first 64 images in a grid, scaled to fit 2048x2048");
    addJobsOption(render);
    addXmpOption(render);

    std::vector<std::string> infoFiles;
    bool infoJson = false;
    CLI::App* info = app.add_subcommand("info", "Print one line per image, and under it what its XMP packet holds; write nothing");
    info->add_option("files", infoFiles, filesHelp)->required()->type_name("FILE|DIR");
    info->add_flag("--json", infoJson, "One JSON object per file, one per line (JSON Lines), in input order");
    addJobsOption(info);
    addXmpOption(info);

    std::string traceFile;
    bool traceJson = false;
    CLI::App* trace = app.add_subcommand("trace", "Print every output routine call the filter makes, in order");
    trace->add_option("file", traceFile, "GIF file")->required()->type_name("FILE");
    trace->add_flag("--json", traceJson, "One JSON object per call, one per line");
    addXmpOption(trace);

    std::string xmpFile;
    std::string xmpOut;
    CLI::App* xmp = app.add_subcommand("xmp", "Write the raw bytes of the XMP packet of the first image that has one");
    xmp->add_option("file", xmpFile, "GIF file")->required()->type_name("FILE");
    xmp->add_option("-o,--output", xmpOut, "Output file (default: stdout)")->type_name("FILE");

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
    const uint32_t xmpFlags = xmpModes.at(xmpMode);
    if (render->parsed()) {
        renderOptions.xmpFlags = xmpFlags;
        renderOptions.jobs = jobs;
        return runRender(filter.get(), renderFiles, renderOptions);
    }
    if (info->parsed()) {
        return runInfo(filter.get(), infoFiles, xmpFlags, jobs, infoJson);
    }
    if (xmp->parsed()) {
        return runXmp(filter.get(), xmpFile, xmpOut);
    }
    return runTrace(filter.get(), traceFile, xmpFlags, traceJson);
}

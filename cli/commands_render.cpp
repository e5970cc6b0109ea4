/*
 * Renders the images of GIF files as PNG files into one directory. Output names are built from the
 * input's stem and the image index, so a stem can serve only one input per run. A skipped or
 * failed file does not stop the others; the worst outcome decides the exit status.
 */
#include "commands.h"

#include "file_report.h"
#include "png_writer.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>

namespace fs = std::filesystem;

namespace {

// "dir/Logo.GIF" -> "Logo"; a name that is only ".gif" stays as it is.
std::string outputStem(const std::string& file) {
    std::string name = fs::path(file).filename().string();
    const std::string suffix = ".gif";
    // Strictly longer, so ".gif" keeps its name while "a.GIF" becomes "a". Only the copied tail is
    // lowered, and the stem keeps its case.
    if (name.size() > suffix.size()) {
        std::string tail = name.substr(name.size() - suffix.size());
        std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return std::tolower(c); });
        if (tail == suffix) {
            name.resize(name.size() - suffix.size());
        }
    }
    return name;
}

} // namespace

int runRender(const FhFilter* filter, const std::vector<std::string>& files, const std::string& outDir,
              uint32_t xmpFlags) {
    std::error_code ec;
    fs::create_directories(outDir, ec);
    // This check decides, not the result of the creation, so a directory that was already there
    // will do.
    if (!fs::is_directory(outDir, ec)) {
        diagnose(outDir, "cannot use as output directory" + (ec ? ": " + ec.message() : std::string()));
        return kExitFileFailed;
    }

    FileOutcome outcome = FileOutcome::Ok;
    std::set<std::string> stems;
    for (const std::string& file : files) {
        const std::string stem = outputStem(file);
        // Two inputs of the same name would overwrite each other's images.
        if (!stems.insert(stem).second) {
            diagnose(file, "skipped: an earlier file also renders to " + stem + "-N.png");
            outcome = FileOutcome::Failed;
            continue;
        }
        // Image 2 of "Logo.GIF" goes to "Logo-2.png".
        const ImageSink writeImage = [&](const FhImage& image, uint32_t index, std::string& error) {
            const fs::path path = fs::path(outDir) / (stem + "-" + std::to_string(index) + ".png");
            return writePng(path.string(), image, error);
        };
        outcome = worse(outcome, reportFile(filter, file, writeImage, xmpFlags));
    }
    return outcome == FileOutcome::Failed ? kExitFileFailed : kExitOk;
}

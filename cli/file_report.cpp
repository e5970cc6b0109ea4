#include "file_report.h"

#include "describe.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>

namespace {

// Owns the driver's record of one decoded file.
struct Decoded {
    FhDocument doc{};
    Decoded() = default;
    Decoded(const Decoded&) = delete;
    Decoded& operator=(const Decoded&) = delete;
    ~Decoded() { fhDocumentFree(&doc); }
};

std::string rowCount(const FhImage& image) {
    return std::to_string(image.rowsDelivered) + " of " + std::to_string(image.header.height) + " rows";
}

} // namespace

HostStream* openInputStream(const std::string& path, std::string& error) {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) {
        error = "cannot open: is a directory";
        return nullptr;
    }
    errno = 0;
    HostStream* stream = fhStreamFromFile(path.c_str());
    if (stream == nullptr) {
        const int cause = errno;
        error = std::string("cannot open: ") + (cause != 0 ? std::strerror(cause) : "the host layer refused it");
    }
    return stream;
}

FileOutcome worse(FileOutcome a, FileOutcome b) {
    return static_cast<int>(a) > static_cast<int>(b) ? a : b;
}

void diagnose(const std::string& path, const std::string& message) {
    std::cout.flush();
    std::cerr << "giffilter: " << path << ": " << message << '\n';
}

FileOutcome reportFile(const FhFilter* filter, const std::string& path, const ImageSink& sink, uint32_t xmpFlags) {
    std::string error;
    HostStream* stream = openInputStream(path, error);
    if (stream == nullptr) {
        diagnose(path, error);
        return FileOutcome::Failed;
    }
    FhParams params{};
    params.breakPolicy = FH_BREAKS_CONTINUE;
    params.openFlags = xmpFlags;
    params.discardRows = sink ? 0 : 1; // a summary needs no pixels
    Decoded decoded;
    fhDecode(filter, stream, &params, &decoded.doc);
    stream->Close(stream);
    const FhDocument& doc = decoded.doc;

    if (doc.openStatus != GF_OPEN_OK) {
        diagnose(path, describeOpenStatus(doc.openStatus) + " (open status " + std::to_string(doc.openStatus) + ")");
        return FileOutcome::Failed;
    }

    FileOutcome outcome = FileOutcome::Ok;
    bool abortNamed = false;
    for (uint32_t i = 0; i < doc.imageCount; ++i) {
        const FhImage& image = doc.images[i];
        const std::string label = "image " + std::to_string(i);
        if (image.header.size == 0) {
            // The section stopped before SOImageHeader: nothing to show or keep.
            abortNamed = abortNamed || image.abortCode != 0;
            diagnose(path, label + (image.abortCode != 0
                                        ? ": the filter aborted (code " + std::to_string(image.abortCode) + ")"
                                        : ": the section ended") +
                               " before its image header");
            outcome = FileOutcome::Failed;
            continue;
        }
        std::cout << imageLine(path, i, image) << '\n';
        for (const std::string& line : xmpLines(image)) {
            std::cout << line << '\n';
        }
        if (image.abortCode != 0) {
            abortNamed = true;
            outcome = FileOutcome::Failed;
            diagnose(path, label + ": the filter aborted (code " + std::to_string(image.abortCode) + ") after " +
                               rowCount(image) +
                               (image.rowsDelivered > 0 && sink ? "; writing the rows delivered" : ""));
        } else if (endedEarly(image)) {
            outcome = worse(outcome, FileOutcome::Warned);
            diagnose(path, "warning: " + label + " ended early after " + rowCount(image) +
                               "; the rows never decoded are index 0");
        }
        if (sink && (image.abortCode == 0 || image.rowsDelivered > 0) && !sink(image, i, error)) {
            diagnose(path, label + ": " + error);
            outcome = FileOutcome::Failed;
        }
    }
    if (doc.abortCode != 0 && !abortNamed) {
        diagnose(path, "the filter aborted (code " + std::to_string(doc.abortCode) + ") while starting image " +
                           std::to_string(doc.imageCount));
        outcome = FileOutcome::Failed;
    } else if (doc.imageCount == 0 && outcome == FileOutcome::Ok) {
        diagnose(path, "opened, but no image was delivered");
        outcome = FileOutcome::Failed;
    }
    return outcome;
}

/*
 * Decodes one input and turns the result into lines, warnings and failures on a FileReport.
 * reportFile opens the stream, runs the filter over it, closes it, then has reportImages judge
 * each image and hand those worth keeping to the caller's image callback. The document callback
 * runs last, and only when some image was kept. In JSON mode a single line per file replaces the
 * readable ones, built after every failure and warning has been recorded.
 */
#include "decode_report.h"

#include "describe.h"
#include "json_report.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>

namespace {

// Owns the driver's record of one decoded file.
struct Decoded {
    FhDocument doc{};
    Decoded() = default;
    // A copy would hold the same decoded memory and free it a second time.
    Decoded(const Decoded&) = delete;
    Decoded& operator=(const Decoded&) = delete;
    ~Decoded() { fhDocumentFree(&doc); }
};

// An image cut short reads like "120 of 200 rows".
std::string rowCount(const FhImage& image) {
    return std::to_string(image.rowsDelivered) + " of " + std::to_string(image.header.height) + " rows";
}

std::string abortText(uint32_t code) {
    return "the filter aborted (code " + std::to_string(code) + ")";
}

// Judges the images of an opened document, keeping those worth it; true when some image was kept.
bool reportImages(const std::string& path, const FhDocument& doc, const ReportOptions& options, FileReport& report) {
    const bool keeping = options.image || options.document;
    bool kept = false;
    // Set once an image's own message has named an abort, so the document's abort code is not
    // reported a second time after the loop.
    bool abortNamed = false;
    std::string error;
    for (uint32_t i = 0; i < doc.imageCount; ++i) {
        const FhImage& image = doc.images[i];
        const std::string label = "image " + std::to_string(i);
        if (image.header.size == 0) {
            // The section stopped before SOImageHeader: nothing to show or keep.
            abortNamed = abortNamed || image.abortCode != 0;
            report.fail(path, label + (image.abortCode != 0 ? ": " + abortText(image.abortCode) : ": the section ended") +
                                  " before its image header");
            continue;
        }
        report.images += 1;
        // Widened before multiplying: 70000 rows of 70000 bytes is 4.9 billion, past 32 bits. Only
        // delivered rows count, not the header's height.
        report.pixelBytes += uint64_t{image.rowsDelivered} * image.rowBytes;
        if (!options.json) {
            report.print(imageLine(path, i, image));
            for (std::string& line : xmpLines(image)) {
                report.print(std::move(line));
            }
        }
        if (image.abortCode != 0) {
            abortNamed = true;
            report.fail(path, label + ": " + abortText(image.abortCode) + " after " + rowCount(image) +
                                  (image.rowsDelivered > 0 && keeping ? "; writing the rows delivered" : ""));
        } else if (endedEarly(image)) {
            report.warn(path, label + " ended early after " + rowCount(image) + "; the rows never decoded are index 0");
        }
        // An aborted image with no rows is dropped, while one that merely ended early is kept even
        // so. A failing image callback does not undo kept, so the document callback still gets its
        // turn.
        if (image.abortCode == 0 || image.rowsDelivered > 0) {
            kept = true;
            if (options.image && !options.image(image, i, error)) {
                report.fail(path, label + ": " + error);
            }
        }
    }
    // No image carried the abort, so it struck between images; with two images delivered, the
    // message names image 2, the one that would have come next.
    if (doc.abortCode != 0 && !abortNamed) {
        report.fail(path, abortText(doc.abortCode) + " while starting image " + std::to_string(doc.imageCount));
    } else if (doc.imageCount == 0 && report.outcome() == FileOutcome::Ok) {
        report.fail(path, "opened, but no image was delivered");
    }
    return kept;
}

} // namespace

HostStream* openInputStream(const std::string& path, std::string& error) {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) {
        error = "cannot open: is a directory";
        return nullptr;
    }
    // Cleared first so that a stale value from an earlier call is not given as the cause.
    errno = 0;
    HostStream* stream = fhStreamFromFile(path.c_str());
    if (stream == nullptr) {
        // Saved at once, since building the message may itself change errno.
        const int cause = errno;
        error = std::string("cannot open: ") + (cause != 0 ? std::strerror(cause) : "the host layer refused it");
    }
    return stream;
}

// Through stdio for the reason FileReport::emit gives.
void diagnose(const std::string& path, const std::string& message) {
    std::cout.flush();
    std::fprintf(stderr, "giffilter: %s: %s\n", path.c_str(), message.c_str());
}

void reportFile(const FhFilter* filter, const InputFile& input, const ReportOptions& options, FileReport& report) {
    const std::string& path = input.path;
    // Every return path calls this last, because the JSON takes the failures and warnings as they
    // stand at that moment.
    const auto finish = [&](const FhDocument* doc) {
        if (options.json) {
            report.print(jsonLine(fileJson(path, doc, report.failures(), report.warnings())));
        }
    };
    if (!input.problem.empty()) {
        report.fail(path, input.problem);
        finish(nullptr);
        return;
    }
    std::string error;
    HostStream* stream = openInputStream(path, error);
    if (stream == nullptr) {
        report.fail(path, error);
        finish(nullptr);
        return;
    }
    FhParams params{};
    params.breakPolicy = FH_BREAKS_CONTINUE;
    params.openFlags = options.xmpFlags;
    params.discardRows = options.image || options.document ? 0 : 1; // a summary needs no pixels
    Decoded decoded;
    fhDecode(filter, stream, &params, &decoded.doc);
    stream->Close(stream);
    const FhDocument& doc = decoded.doc;

    if (doc.openStatus != GF_OPEN_OK) {
        report.fail(path, describeOpenStatus(doc.openStatus) + " (open status " + std::to_string(doc.openStatus) + ")");
    } else if (reportImages(path, doc, options, report) && options.document && !options.document(doc, error)) {
        report.fail(path, error);
    }
    finish(&doc);
}

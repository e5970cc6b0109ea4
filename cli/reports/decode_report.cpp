#include "reports/decode_report.h"

#include "reports/checksum.h"
#include "outputs/coalesce.h"
#include "reports/counted.h"
#include "reports/damage_report.h"
#include "reports/exit_status.h"
#include "reports/describe.h"
#include "inputs/owned_document.h"
#include "reports/json_report.h"
#include "reports/one_line.h"
#include "reports/xmp_properties.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>

namespace {

std::string rowCount(const FhImage& image) {
    return std::to_string(image.rowsDelivered) + " of " + counted(image.header.height, "row", "rows");
}

std::string abortText(uint32_t code) { return "the filter aborted (code " + std::to_string(code) + ")"; }

std::string sizeText(uint64_t width, uint64_t height) {
    return std::to_string(width) + "x" + std::to_string(height) + " (" + std::to_string(width * height) + " pixels)";
}

// The delivered image whose data the file is cut inside, or -1.
int64_t imageCutInItsData(const FileDocument& blocks) {
    if (blocks.info().end != GFD_END_CUT_IN_DATA || !blocks.lastImageDelivered()) {
        return -1;
    }
    return int64_t{blocks.imageCount()} - 1;
}

// Says how a cut file ends when the cut falls outside every delivered image's data: inside a
// descriptor (the filter then ends with the image before, or, before it was taught so,
// aborted starting that image), an extension or the header.
void reportCut(const std::string& path, const FhDocument& doc, const FileDocument& blocks, uint32_t shown,
               FileReport& report) {
    if (!blocks.cut() || imageCutInItsData(blocks) >= 0) {
        return;
    }
    if (shown == 0 && doc.imageCount == 0) {
        report.fail(path, cutLine(blocks, shown));
    } else {
        report.warn(path, cutLine(blocks, shown));
    }
}

// The file's first XMP packet as the toolkit reads it, for --xmp props.
struct ToolkitXmp {
    bool present = false; // the file's blocks hold a packet
    bool parsed = false;
    uint64_t position = 0; // of its first byte
    std::vector<XmpProperty> properties;
};

std::vector<std::string> toolkitLines(const ToolkitXmp& xmp) {
    std::vector<std::string> lines;
    for (const XmpProperty& property : xmp.properties) {
        lines.push_back("  " + oneLine(property.path) + ": " + oneLine(property.value));
    }
    return lines;
}

// Reads the first packet the blocks hold from the input and parses it; a packet that does not
// parse is a warning with the toolkit's reason.
ToolkitXmp readToolkitXmp(const InputFile& input, const FileDocument& blocks, FileReport& report) {
    ToolkitXmp xmp;
    const GfdExtension* found = nullptr;
    for (uint32_t k = 0; k < blocks.info().extensionCount && found == nullptr; ++k) {
        found = blocks.extension(k).kind == GFD_EXTENSION_XMP ? &blocks.extension(k) : nullptr;
    }
    if (found == nullptr) {
        return xmp;
    }
    xmp.present = true;
    xmp.position = found->dataPosition;
    const std::string packet(reinterpret_cast<const char*>(found->data), found->data != nullptr ? found->size : 0);
    std::string reason;
    xmp.parsed = readXmpProperties(packet, xmp.properties, reason);
    if (!xmp.parsed) {
        report.warn(input.path, "XMP packet at " + std::to_string(found->dataPosition) + ": " + reason);
    }
    return xmp;
}

// Judges the images of an opened document, keeping those worth it; true when some image was kept.
bool reportImages(const std::string& path, const FhDocument& doc, const FileDocument& blocks, uint32_t limitedTo,
                  const std::vector<std::string>& checksums, const ToolkitXmp& toolkit, const ReportOptions& options,
                  FileReport& report) {
    const bool keeping = options.image || options.document;
    bool kept = false;
    bool abortNamed = false;
    bool writing = true; // the first image that cannot be written stops the writing of the rest
    std::vector<std::string> lastXmp;
    bool toolkitShown = false;
    const FrameList& frames = options.detail.frames;
    uint32_t selectedShown = 0; // images shown of those --frames names
    std::string error;
    const int64_t cutImage = imageCutInItsData(blocks);
    uint32_t shown = 0;
    for (uint32_t i = 0; i < doc.imageCount; ++i) {
        const FhImage& image = doc.images[i];
        const std::string label = "image " + std::to_string(i);
        const bool cutHere = cutImage == int64_t{i};
        if (image.header.size == 0) {
            // The section stopped before SOImageHeader: nothing to show or keep.
            const bool startedInCut = blocks.info().end == GFD_END_CUT_IN_DESCRIPTOR && i == blocks.imageCount();
            if (!startedInCut) {
                abortNamed = abortNamed || image.abortCode != 0;
                report.fail(path,
                            label + (image.abortCode != 0 ? ": " + abortText(image.abortCode) : ": the section ended") +
                                " before its image header");
            }
            abortNamed = abortNamed || startedInCut;
            continue;
        }
        ++shown;
        report.images += 1;
        report.pixelBytes += uint64_t{image.rowsDelivered} * image.rowBytes;
        const GfdImage* placement = blocks.placementOf(image);
        const bool selected = frames.selects(i);
        const bool firstSelected = selected && selectedShown++ == 0;
        if (!options.json && selected) {
            report.print(imageLine(path, i, image, placement, blocks));
            if (firstSelected && blocks.info().hasLoopCount) {
                report.print(loopLine(blocks.info().loopCount));
            }
            if (options.detail.palette) {
                report.print(paletteLine(image));
            }
            if (options.detail.checksum) {
                report.print(
                    "  sha256: " +
                    (!checksums[i].empty() ? checksums[i]
                         : uint64_t{image.header.width} * image.header.height > kChecksumMaxPixels
                         ? "none (above " + std::to_string(kChecksumMaxPixels) + " pixels)"
                         : "none (rows of " + std::to_string(image.header.bitsPerPixel) + " bits cannot be unpacked)"));
            }
            // One packet is sent with every image that follows it; it is shown under the first. The
            // toolkit's reading, when it parsed, stands in for the filter's properties.
            if (toolkit.parsed) {
                if (!toolkitShown && image.descriptorPos > toolkit.position) {
                    for (const std::string& line : toolkitLines(toolkit)) {
                        report.print(line);
                    }
                    toolkitShown = true;
                }
            } else if (std::vector<std::string> xmp = xmpLines(image); xmp != lastXmp) {
                for (const std::string& line : xmp) {
                    report.print(line);
                }
                lastXmp = std::move(xmp);
            }
        }
        // A cut inside the image's data is one line, with what the record adds to it.
        const bool cutTold = cutHere && image.damage.end == GF_END_DATA_CUT;
        const std::string damage = damageSentence(image.damage, image, cutTold);
        if (cutHere) {
            abortNamed = abortNamed || image.abortCode != 0;
            std::string line = "truncated: " + label;
            if (cutTold) {
                const bool placed = image.damage.endPixel < uint64_t{image.header.width} * image.header.height;
                const std::string where = placed ? "cut " + endPlace(image.damage, image) : "cut after its last pixel";
                line += endedEarly(image) ? " ends after " + rowCount(image) + "; its data is " + where
                                          : "'s data is " + where + (placed ? "; the rest is 0" : "");
                line += damage.empty() ? "" : "; " + damage;
            } else if (!damage.empty()) {
                line += ": " + damage + "; the file ends inside its data"; // the code stream ended before the cut
            } else if (image.damage.end == GF_END_CODE) {
                line += "'s data is cut after its end code; every pixel is decoded";
            } else {
                line += endedEarly(image) ? " ends after " + rowCount(image)
                                          : "'s data is cut short; the rows past the cut are index 0";
            }
            if (cutTold || !damage.empty()) {
                report.warnDamage(path, line);
            } else {
                report.warn(path, line);
            }
        } else if (image.abortCode != 0) {
            abortNamed = true;
            report.fail(path,
                        label + ": " + abortText(image.abortCode) + " after " + rowCount(image) +
                            (image.rowsDelivered > 0 && keeping ? "; writing the rows delivered" : ""));
        } else if (endedEarly(image)) {
            report.warn(path, label + " ended early after " + rowCount(image) + "; the rows never decoded are index 0");
        }
        if (!cutHere && !damage.empty()) {
            report.warnDamage(path, label + ": " + damage);
        }
        if ((image.abortCode == 0 || image.rowsDelivered > 0) && writing && selected) {
            kept = true;
            if (options.image && !options.image(image, i, error)) {
                const uint32_t after = frames.countIn(doc.imageCount) - frames.countIn(i + 1);
                report.fail(path,
                            label + ": " + error +
                                (after > 0 ? after == 1
                                         ? "; the image after it is not written"
                                         : "; the " + std::to_string(after) + " images after it are not written"
                                           : ""));
                writing = false;
            }
        }
    }
    if (toolkit.parsed && !toolkitShown && !options.json && selectedShown > 0) {
        for (const std::string& line : toolkitLines(toolkit)) {
            report.print(line); // a packet after the last image
        }
    }
    reportCut(path, doc, blocks, shown, report);
    if (doc.abortCode != 0 && !abortNamed) {
        report.fail(path, abortText(doc.abortCode) + " while starting image " + std::to_string(doc.imageCount));
    } else if (doc.openStatus == GF_OPEN_OK && doc.imageCount == 0 && report.outcome() == FileOutcome::Ok) {
        report.fail(path, "opened, but no image was delivered");
    } else if (!blocks.cut() && doc.abortCode == 0 && limitedTo == 0 && doc.imageCount < blocks.imageCount()) {
        report.warn(path,
                    "the filter delivered " + std::to_string(doc.imageCount) + " of the " +
                        std::to_string(blocks.imageCount()) + " images the file's blocks hold");
    }
    return kept && writing;
}

// A line for each note; a missing trailer goes without one where the file is cut, which the
// truncation line says.
void reportNotes(const std::string& path, const std::vector<GfNote>& notes, const FileDocument& blocks,
                 FileReport& report) {
    for (const GfNote& note : notes) {
        if (note.kind == GF_NOTE_NO_TRAILER && blocks.cut()) {
            report.damaged = true;
        } else {
            report.warnDamage(path, "note: " + noteSentence(note, blocks));
        }
    }
}

// The first delivered image of more than `maxPixels` pixels, with its index in delivery order in
// `index`, or null.
const GfdImage* firstImageOverLimit(const FileDocument& blocks, uint64_t maxPixels, uint32_t& index) {
    for (index = 0; index < blocks.imageCount(); ++index) {
        const GfdImage& image = blocks.image(index);
        if (uint64_t{image.width} * image.height > maxPixels) {
            return &image;
        }
    }
    return nullptr;
}

} // namespace

std::string cutLine(const FileDocument& blocks, uint32_t shown) {
    const std::string whole = shown == 0 ? "no image is whole"
        : shown == 1                     ? "image 0 is whole"
                                         : "images 0 to " + std::to_string(shown - 1) + " are whole";
    return "truncated: " + describeCut(blocks) + "; " + whole;
}

std::string openFailure(int16_t openStatus, const FileDocument& blocks) {
    if (blocks.givesDocument(openStatus)) {
        return {};
    }
    if (blocks.doc() != nullptr && blocks.info().end == GFD_END_CUT_IN_HEADER) {
        return cutLine(blocks, 0);
    }
    return describeOpenStatus(openStatus) + " (open status " + std::to_string(openStatus) + ")";
}

HostStream* openInput(const InputFile& input, std::string& error) {
    if (!input.problem.empty()) {
        error = input.problem;
        return nullptr;
    }
    if (input.data) {
        HostStream* stream = fhStreamFromMemory(input.data->data(), input.data->size());
        if (stream == nullptr) {
            error = "cannot open: out of memory";
        }
        return stream;
    }
    std::error_code ec;
    if (std::filesystem::is_directory(input.path, ec)) {
        error = "cannot open: is a directory";
        return nullptr;
    }
    errno = 0;
    HostStream* stream = fhStreamFromFile(input.path.c_str());
    if (stream == nullptr) {
        const int cause = errno;
        error = std::string("cannot open: ") + (cause != 0 ? std::strerror(cause) : "the host layer refused it");
    }
    return stream;
}

HostStream* openSingleInput(const std::string& file, InputFile& input) {
    input = singleInput(file);
    std::string error;
    HostStream* stream = openInput(input, error);
    if (stream == nullptr) {
        diagnose(file, error);
    }
    return stream;
}

// Through stdio for the reason FileReport::emit gives.
void diagnose(const std::string& path, const std::string& message) {
    std::cout.flush();
    std::fprintf(stderr, "giffilter: %s: %s\n", oneLine(path).c_str(), message.c_str());
}

int failOutOfMemory(const std::string& path) {
    diagnose(path, "out of memory");
    return kExitFileFailed;
}

void reportFile(const FhFilter* filter, const InputFile& input, const ReportOptions& options, FileReport& report) {
    const std::string& path = input.path;
    FileDocument blocks;
    bool scanned = false;
    std::vector<std::string> checksums; // by image index, with --checksum
    ToolkitXmp toolkit;
    std::vector<GfNote> notes; // the walk's, but for the missing trailer of a stream this tool cut short
    const auto finish = [&](const FhDocument* doc) {
        if (options.json) {
            JsonObject object = fileJson(path, doc, scanned ? &blocks : nullptr, report.failures(), report.warnings(),
                                         options.detail, checksums);
            if (toolkit.present) {
                object["xmpProperties"] = toolkit.parsed ? xmpPropertiesJson(toolkit.properties) : JsonObject(nullptr);
            }
            object["notes"] = doc != nullptr ? notesJson(notes) : JsonObject(nullptr);
            report.print(jsonLine(object));
        }
    };
    std::string error;
    HostStream* stream = openInput(input, error);
    if (stream == nullptr) {
        report.fail(path, error);
        finish(nullptr);
        return;
    }
    blocks = FileDocument(input);
    scanned = true;
    if (options.xmpFlags == GF_OPEN_XMP_AS_PROPS) {
        toolkit = readToolkitXmp(input, blocks, report);
    }

    // A few bytes can declare an image of gigabytes: such an image is refused before
    // the filter spends minutes on it, by ending the filter's stream before it.
    uint32_t limitedTo = 0;
    std::string prefix;
    if (options.maxPixels != 0) {
        uint32_t canvasWidth = 0, canvasHeight = 0;
        canvasSize(blocks, canvasWidth, canvasHeight);
        uint32_t over = 0;
        const GfdImage* image = firstImageOverLimit(blocks, options.maxPixels, over);
        const std::string limit = " is above --max-pixels " + std::to_string(options.maxPixels);
        if (options.limitCanvas && uint64_t{canvasWidth} * canvasHeight > options.maxPixels) {
            report.fail(path, "the canvas, " + sizeText(canvasWidth, canvasHeight) + limit + "; nothing rendered");
            stream->Close(stream);
            finish(nullptr);
            return;
        }
        if (image != nullptr) {
            report.fail(path,
                        "image " + std::to_string(over) + ", " + sizeText(image->width, image->height) + limit +
                            "; neither it nor any image after it is rendered");
            stream->Close(stream);
            if (over == 0) {
                finish(nullptr);
                return;
            }
            limitedTo = over;
            const uint64_t end = image->descriptorPos - 1; // the image's ","
            prefix = readInputBytes(input, 0, end);
            stream = fhStreamFromMemory(prefix.data(), prefix.size());
        }
    }

    FhParams params{};
    params.breakPolicy = FH_BREAKS_CONTINUE;
    params.openFlags = options.xmpFlags;
    params.discardRows = options.image || options.document ? 0 : 1; // a summary needs no pixels
    IndexChecksums sums; // from the rows as they come: no image is kept for them
    if (options.detail.checksum) {
        params.onCall = IndexChecksums::onCall;
        params.ctx = &sums;
    }
    OwnedDocument decoded;
    fhDecode(filter, stream, &params, &decoded.doc);
    stream->Close(stream);
    const FhDocument& doc = decoded.doc;
    if (options.detail.checksum) {
        // One sum per header delivered; the sections that stopped before theirs have none.
        const std::vector<std::string> byHeader = sums.finish();
        checksums.assign(doc.imageCount, {});
        for (uint32_t i = 0, next = 0; i < doc.imageCount && next < byHeader.size(); ++i) {
            if (doc.images[i].header.size != 0) {
                checksums[i] = byHeader[next++];
            }
        }
    }

    // After the image lines, and for a file the filter would not open too: its blocks were read.
    const auto printExtensions = [&] {
        if (!options.json && options.detail.extensions) {
            for (uint32_t k = 0; k < blocks.info().extensionCount; ++k) {
                report.print(extensionLine(blocks.extension(k)));
            }
        }
    };
    for (uint32_t i = 0; i < doc.noteCount; ++i) {
        if (limitedTo == 0 || doc.notes[i].kind != GF_NOTE_NO_TRAILER) {
            notes.push_back(doc.notes[i]);
        }
    }
    if (const std::string failure = openFailure(doc.openStatus, blocks); !failure.empty()) {
        report.fail(path, failure);
        printExtensions();
    } else {
        if (!options.json) {
            report.print(documentLine(path, blocks));
        }
        const bool kept = reportImages(path, doc, blocks, limitedTo, checksums, toolkit, options, report);
        printExtensions();
        if (kept && options.document && !options.document(doc, blocks, error)) {
            report.fail(path, error);
        }
        if (!options.json) {
            report.print(summaryLine(path, doc, blocks));
        }
    }
    // Numbered as the image lines number them; the blocks count the images past a --max-pixels stop too.
    const uint32_t images = std::max(doc.imageCount, blocks.imageCount());
    if (const std::string past = options.detail.frames.pastEnd(images);
        !past.empty() && blocks.givesDocument(doc.openStatus)) {
        report.warn(path,
                    "--frames: the file has " +
                        (images == 0 ? std::string("no image")
                             : images == 1
                             ? std::string("1 image (0)")
                             : std::to_string(images) + " images (0 to " + std::to_string(images - 1) + ")") +
                        ", not " + past);
    }
    if (const uint64_t after = blocks.info().bytesAfterTrailer; after != 0) {
        report.warnDamage(path, grouped(after) + (after == 1 ? " byte follows" : " bytes follow") + " the trailer");
    }
    reportNotes(path, notes, blocks, report);
    finish(&doc);
}

#include "reports/decode_report.h"

#include "reports/checksum.h"
#include "reports/counted.h"
#include "reports/damage_report.h"
#include "reports/exit_status.h"
#include "reports/describe.h"
#include "inputs/owned_document.h"
#include "reports/json_report.h"
#include "reports/one_line.h"
#include "reports/verdict.h"
#include "reports/xmp_properties.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>

namespace {

std::string RowCount(const FhImage& image) {
    return std::to_string(image.rowsDelivered) + " of " + Counted(image.header.height, "row", "rows");
}

std::string AbortText(uint32_t code) { return "the filter aborted (code " + std::to_string(code) + ")"; }

std::string SizeText(uint64_t width, uint64_t height) {
    return std::to_string(width) + "x" + std::to_string(height) + " (" + std::to_string(width * height) + " pixels)";
}

// The line of an image the file is cut inside the data of: where, and what its record adds.
std::string CutImageLine(const std::string& label, const FhImage& image, const ImageVerdict& verdict,
                         const std::string& damage) {
    std::string line = "truncated: " + label;
    if (verdict.endTold) {
        const bool placed = image.damage.endPixel < uint64_t{image.header.width} * image.header.height;
        const std::string where = placed ? "cut " + EndPlace(image.damage, image) : "cut after its last pixel";
        line += verdict.endedEarly ? " ends after " + RowCount(image) + "; its data is " + where
                                   : "'s data is " + where + (placed ? "; the rest is 0" : "");
        return line + (damage.empty() ? "" : "; " + damage);
    }
    if (!damage.empty()) {
        return line + ": " + damage + "; the file ends inside its data"; // the code stream ended before the cut
    }
    if (image.damage.end == GF_END_CODE) {
        return line + "'s data is cut after its end code; every pixel is decoded";
    }
    return line +
        (verdict.endedEarly ? " ends after " + RowCount(image)
                            : "'s data is cut short; the rows past the cut are index 0");
}

// The words of an image's verdict: a failure, or a warning of each finding's grade. `keeping`:
// its rows are kept (written), which an abort's line says.
void TellImage(const std::string& path, uint32_t index, const FhImage& image, const ImageVerdict& verdict, bool keeping,
               FileReport& report) {
    const std::string label = "image " + std::to_string(index);
    if (verdict.beforeHeader) {
        // A descriptor the file ends inside is told by the cut's line.
        if (!verdict.startedInCut) {
            report.Fail(path,
                        label + (image.abortCode != 0 ? ": " + AbortText(image.abortCode) : ": the section ended") +
                            " before its image header");
        }
        return;
    }
    // A cut inside the image's data is one line, with what the record adds to it.
    const std::string damage = DamageSentence(image.damage, image, verdict.endTold);
    if (verdict.cutInData) {
        report.Warn(path, Grade::Cut, CutImageLine(label, image, verdict, damage));
        return;
    }
    if (verdict.aborted) {
        report.Fail(path,
                    label + ": " + AbortText(image.abortCode) + " after " + RowCount(image) +
                        (image.rowsDelivered > 0 && keeping ? "; writing the rows delivered" : ""));
    } else if (verdict.endedEarly) {
        report.Warn(path, Grade::Damage,
                    label + " ended early after " + RowCount(image) + "; the rows never decoded are index 0");
    }
    if (!damage.empty()) {
        report.Warn(path, verdict.damage, label + ": " + damage);
    }
}

// The words of what a file holds beside its images, said after the image lines: how it is cut
// when the cut falls outside every delivered image's data (inside a descriptor, an extension or
// the header), and what the filter's sections lack. `shown`: the images with a header.
void TellFile(const std::string& path, const FhDocument& doc, const FileDocument& blocks, uint32_t shown,
              const FileVerdict& verdict, FileReport& report) {
    report.Hold(verdict.GetGrade());
    if (verdict.cutBeforeImages) {
        report.Fail(path, CutLine(blocks, shown));
    } else if (verdict.cutOutsideImages) {
        report.Warn(path, Grade::Cut, CutLine(blocks, shown));
    }
    if (verdict.abortStarting) {
        report.Fail(path, AbortText(doc.abortCode) + " while starting image " + std::to_string(doc.imageCount));
    } else if (verdict.noImage) {
        report.Fail(path, "opened, but no image was delivered");
    } else if (verdict.fewerImages) {
        report.Warn(path, Grade::Damage,
                    "the filter delivered " + std::to_string(doc.imageCount) + " of the " +
                        std::to_string(blocks.ImageCount()) + " images the file's blocks hold");
    }
}

// The words of the notes and the bytes after the trailer, said last.
void TellNotes(const std::string& path, const FileVerdict& verdict, const FileDocument& blocks, FileReport& report) {
    if (const uint64_t after = verdict.bytesAfterTrailer; after != 0) {
        report.Warn(path, Grade::Note,
                    Grouped(after) + (after == 1 ? " byte follows" : " bytes follow") + " the trailer");
    }
    for (const GfNote& note : verdict.notes) {
        report.Warn(path, Grade::Note, "note: " + NoteSentence(note, blocks));
    }
}

// The file's first XMP packet as the toolkit reads it, for --xmp props.
struct ToolkitXmp {
    bool present = false; // the file's blocks hold a packet
    bool parsed = false;
    uint64_t position = 0; // of its first byte
    std::vector<XmpProperty> properties;
};

std::vector<std::string> ToolkitLines(const ToolkitXmp& xmp) {
    std::vector<std::string> lines;
    for (const XmpProperty& property : xmp.properties) {
        lines.push_back("  " + OneLine(property.path) + ": " + OneLine(property.value));
    }
    return lines;
}

// Reads the first packet the blocks hold from the input and parses it; a packet that does not
// parse is a warning with the toolkit's reason.
ToolkitXmp ReadToolkitXmp(const InputFile& input, const FileDocument& blocks, FileReport& report) {
    ToolkitXmp xmp;
    const GfdExtension* found = nullptr;
    for (uint32_t k = 0; k < blocks.Info().extensionCount && found == nullptr; ++k) {
        found = blocks.Extension(k).kind == GFD_EXTENSION_XMP ? &blocks.Extension(k) : nullptr;
    }
    if (found == nullptr) {
        return xmp;
    }
    xmp.present = true;
    xmp.position = found->dataPosition;
    const std::string packet(reinterpret_cast<const char*>(found->data), found->data != nullptr ? found->size : 0);
    std::string reason;
    xmp.parsed = ReadXmpProperties(packet, xmp.properties, reason);
    if (!xmp.parsed) {
        report.Warn(input.path, Grade::Note, "XMP packet at " + std::to_string(found->dataPosition) + ": " + reason);
    }
    return xmp;
}

// What standard output says of the images shown, one after another: each image's line, and under
// it the loop count (under the first), its palette, its sum and what its XMP packet holds.
class ImageLines {
public:
    ImageLines(const std::string& path, const FileDocument& blocks, const ToolkitXmp& toolkit,
               const ReportDetail& detail)
        : path_(path), blocks_(blocks), toolkit_(toolkit), detail_(detail) {}

    void Print(uint32_t index, const FhImage& image, const std::string& checksum, FileReport& report) {
        report.Print(ImageLine(path_, index, image, blocks_.PlacementOf(image), blocks_));
        if (shown_++ == 0 && blocks_.Info().hasLoopCount) {
            report.Print(LoopLine(blocks_.Info().loopCount));
        }
        if (detail_.palette) {
            report.Print(PaletteLine(image));
        }
        if (detail_.checksum) {
            report.Print(
                "  sha256: " +
                (!checksum.empty() ? checksum
                     : uint64_t{image.header.width} * image.header.height > kChecksumMaxPixels
                     ? "none (above " + std::to_string(kChecksumMaxPixels) + " pixels)"
                     : "none (rows of " + std::to_string(image.header.bitsPerPixel) + " bits cannot be unpacked)"));
        }
        // One packet is sent with every image that follows it; it is shown under the first. The
        // toolkit's reading, when it parsed, stands in for the filter's properties.
        if (toolkit_.parsed) {
            if (!toolkitShown_ && image.descriptorPos > toolkit_.position) {
                PrintToolkit(report);
            }
        } else if (std::vector<std::string> xmp = XmpLines(image); xmp != lastXmp_) {
            for (const std::string& line : xmp) {
                report.Print(line);
            }
            lastXmp_ = std::move(xmp);
        }
    }

    // After the last image: a packet that follows it, under the images shown.
    void Finish(FileReport& report) {
        if (toolkit_.parsed && !toolkitShown_ && shown_ > 0) {
            PrintToolkit(report);
        }
    }

private:
    void PrintToolkit(FileReport& report) {
        for (const std::string& line : ToolkitLines(toolkit_)) {
            report.Print(line);
        }
        toolkitShown_ = true;
    }

    const std::string& path_;
    const FileDocument& blocks_;
    const ToolkitXmp& toolkit_;
    const ReportDetail& detail_;
    uint32_t shown_ = 0;
    bool toolkitShown_ = false;
    std::vector<std::string> lastXmp_;
};

// An opened document's images: each one's lines (those --frames names), what each holds, and
// what the file holds beside them (`verdict`), keeping the images worth it; true when some image
// was kept.
bool ReportImages(const std::string& path, const FhDocument& doc, const FileDocument& blocks,
                  const FileVerdict& verdict, const std::vector<std::string>& checksums, const ToolkitXmp& toolkit,
                  const DecodedDocument* pixels, const ReportOptions& options, FileReport& report) {
    const bool keeping = options.image || options.document;
    const FrameList& frames = options.detail.frames;
    ImageLines lines(path, blocks, toolkit, options.detail);
    bool kept = false;
    bool writing = true; // the first image that cannot be written stops the writing of the rest
    uint32_t shown = 0;
    for (uint32_t i = 0; i < doc.imageCount; ++i) {
        const FhImage& image = doc.images[i];
        const ImageVerdict held = JudgeImage(image, i, blocks);
        if (held.beforeHeader) {
            TellImage(path, i, image, held, keeping, report); // nothing to show or keep
            continue;
        }
        ++shown;
        report.images += 1;
        report.pixelBytes += uint64_t{image.rowsDelivered} * image.rowBytes;
        const bool selected = frames.Selects(i);
        if (!options.json && selected) {
            lines.Print(i, image, checksums.empty() ? std::string() : checksums[i], report);
        }
        TellImage(path, i, image, held, keeping, report);
        std::string error;
        if (selected && writing && (image.abortCode == 0 || image.rowsDelivered > 0)) {
            kept = true;
            const GfdImage* decoded = pixels != nullptr ? gfdImageOf(pixels->Doc(), &image) : nullptr;
            if (options.image && decoded == nullptr) {
                error = "not written: the frames API delivered no image at its place";
            }
            if (options.image && (decoded == nullptr || !options.image(*pixels, *decoded, i, error))) {
                const uint32_t after = frames.CountIn(doc.imageCount) - frames.CountIn(i + 1);
                report.Fail(path,
                            "image " + std::to_string(i) + ": " + error +
                                (after > 0 ? after == 1
                                         ? "; the image after it is not written"
                                         : "; the " + std::to_string(after) + " images after it are not written"
                                           : ""));
                writing = false;
            }
        }
    }
    if (!options.json) {
        lines.Finish(report);
    }
    TellFile(path, doc, blocks, shown, verdict, report);
    return kept && writing;
}

// The first delivered image of more than `maxPixels` pixels, with its index in delivery order in
// `index`, or null.
const GfdImage* FirstImageOverLimit(const FileDocument& blocks, uint64_t maxPixels, uint32_t& index) {
    for (index = 0; index < blocks.ImageCount(); ++index) {
        const GfdImage& image = blocks.Image(index);
        if (uint64_t{image.width} * image.height > maxPixels) {
            return &image;
        }
    }
    return nullptr;
}

// A few bytes can declare an image of gigabytes: such an image is refused before the filter
// spends minutes on it, by ending the filter's stream before it.
struct PixelLimit {
    bool nothing = false;      // the canvas or the first image is refused: nothing is decoded
    uint32_t imagesBefore = 0; // the images decoded before the one refused; 0: none is refused
    std::string prefix;        // the file's bytes before it, which the filter reads instead
};

PixelLimit LimitPixels(const InputFile& input, const FileDocument& blocks, const ReportOptions& options,
                       FileReport& report) {
    PixelLimit limited;
    GfdCanvas canvas{};
    if (options.limitCanvas && blocks.Doc() != nullptr) {
        GfdError refused{};
        if (gfdCanvasOf(blocks.Doc(), &options.frames, &canvas, &refused) != GFD_OK) {
            report.Fail(input.path, std::string(refused.message) + "; no frame is rendered");
            limited.nothing = true;
            return limited;
        }
    }
    if (options.maxPixels == 0) {
        return limited;
    }
    const std::string limit = " is above --max-pixels " + std::to_string(options.maxPixels);
    if (options.limitCanvas && uint64_t{canvas.width} * canvas.height > options.maxPixels) {
        report.Fail(input.path, "the canvas, " + SizeText(canvas.width, canvas.height) + limit + "; nothing rendered");
        limited.nothing = true;
        return limited;
    }
    uint32_t over = 0;
    const GfdImage* image = FirstImageOverLimit(blocks, options.maxPixels, over);
    if (image == nullptr) {
        return limited;
    }
    report.Fail(input.path,
                "image " + std::to_string(over) + ", " + SizeText(image->width, image->height) + limit +
                    "; neither it nor any image after it is rendered");
    limited.nothing = over == 0;
    limited.imagesBefore = over;
    if (over != 0) {
        limited.prefix = ReadInputBytes(input, 0, image->descriptorPos - 1); // up to the image's ","
    }
    return limited;
}

// Each image's sum of its indices, by the report's image index, decoded by the frames API one
// image at a time; empty for an image it does not have, or of more than kChecksumMaxPixels.
std::vector<std::string> IndexChecksums(const FhDocument& doc, const DecodedDocument* pixels) {
    std::vector<std::string> checksums(doc.imageCount);
    std::string error;
    for (uint32_t i = 0; i < doc.imageCount && pixels != nullptr; ++i) {
        const GfdImage* image = gfdImageOf(pixels->Doc(), &doc.images[i]);
        if (image == nullptr || uint64_t{image->width} * image->height > kChecksumMaxPixels) {
            continue;
        }
        if (const PixelsPtr indices = pixels->Pixels(image->index, GFD_LAYOUT_INDICES, error); indices) {
            checksums[i] = IndexSha256(*gfdPixelRows(indices.get()));
        }
    }
    return checksums;
}

} // namespace

std::string CutLine(const FileDocument& blocks, uint32_t shown) {
    const std::string whole = shown == 0 ? "no image is whole"
        : shown == 1                     ? "image 0 is whole"
                                         : "images 0 to " + std::to_string(shown - 1) + " are whole";
    return "truncated: " + DescribeCut(blocks) + "; " + whole;
}

std::string OpenFailure(int16_t openStatus, const FileDocument& blocks) {
    if (blocks.GivesDocument(openStatus)) {
        return {};
    }
    if (blocks.Doc() != nullptr && blocks.Info().end == GFD_END_CUT_IN_HEADER) {
        return CutLine(blocks, 0);
    }
    return DescribeOpenStatus(openStatus) + " (open status " + std::to_string(openStatus) + ")";
}

HostStream* OpenInput(const InputFile& input, std::string& error) {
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

HostStream* OpenSingleInput(const std::string& file, InputFile& input) {
    input = SingleInput(file);
    std::string error;
    HostStream* stream = OpenInput(input, error);
    if (stream == nullptr) {
        Diagnose(file, error);
    }
    return stream;
}

// Through stdio for the reason FileReport::emit gives.
void Diagnose(const std::string& path, const std::string& message) {
    std::cout.flush();
    std::fprintf(stderr, "giffilter: %s: %s\n", OneLine(path).c_str(), message.c_str());
}

int FailOutOfMemory(const std::string& path) {
    Diagnose(path, "out of memory");
    return kExitFileFailed;
}

void ReportFile(const FhFilter* filter, const InputFile& input, const ReportOptions& options, FileReport& report) {
    const std::string& path = input.path;
    FileDocument blocks;
    bool scanned = false;
    std::vector<std::string> checksums; // by image index, with --checksum
    ToolkitXmp toolkit;
    std::vector<GfNote> notes; // the walk's, but for the missing trailer of a stream this tool cut short
    const auto finish = [&](const FhDocument* doc) {
        if (options.json) {
            JsonObject object = FileJson(path, doc, scanned ? &blocks : nullptr, report, options.detail, checksums);
            if (toolkit.present) {
                object["xmpProperties"] = toolkit.parsed ? XmpPropertiesJson(toolkit.properties) : JsonObject(nullptr);
            }
            object["notes"] = doc != nullptr ? NotesJson(notes) : JsonObject(nullptr);
            if (options.amendRecord) {
                options.amendRecord(object);
            }
            report.Print(JsonLine(object));
        }
    };
    std::string error;
    HostStream* stream = OpenInput(input, error);
    if (stream == nullptr) {
        report.Fail(path, error);
        finish(nullptr);
        return;
    }
    blocks = FileDocument(input);
    scanned = true;
    if (options.xmpFlags == GF_OPEN_XMP_AS_PROPS) {
        toolkit = ReadToolkitXmp(input, blocks, report);
    }
    const PixelLimit limit = LimitPixels(input, blocks, options, report);
    if (limit.nothing) {
        stream->Close(stream);
        finish(nullptr);
        return;
    }
    if (limit.imagesBefore != 0) {
        stream->Close(stream);
        stream = fhStreamFromMemory(limit.prefix.data(), limit.prefix.size());
    }
    FhParams params{};
    params.breakPolicy = FH_BREAKS_CONTINUE;
    params.openFlags = options.xmpFlags;
    params.discardRows = 1; // the pixels come from the frames API
    OwnedDocument decoded;
    fhDecode(filter, stream, &params, &decoded.doc);
    const FhDocument& doc = decoded.doc;
    // What is written and summed is decoded by the frames API, over the same bytes the report read.
    std::optional<DecodedDocument> pixels;
    if ((options.image || options.document || options.detail.checksum) && doc.openStatus == GF_OPEN_OK) {
        pixels.emplace(filter, stream, error);
        if (!*pixels) {
            report.Fail(path, "its pixels cannot be decoded: " + error);
            pixels.reset();
        }
    }
    stream->Close(stream);
    const DecodedDocument* decodedPixels = pixels ? &*pixels : nullptr;
    if (options.detail.checksum) {
        checksums = IndexChecksums(doc, decodedPixels);
    }

    for (uint32_t i = 0; i < doc.noteCount; ++i) {
        if (limit.imagesBefore == 0 || doc.notes[i].kind != GF_NOTE_NO_TRAILER) {
            notes.push_back(doc.notes[i]);
        }
    }
    const FileVerdict verdict = JudgeFile(doc, blocks, limit.imagesBefore, notes);
    const std::string failure = OpenFailure(doc.openStatus, blocks);
    if (!failure.empty()) {
        report.Fail(path, failure);
    } else if (!options.json) {
        report.Print(DocumentLine(path, blocks));
    }
    const bool kept =
        failure.empty() && ReportImages(path, doc, blocks, verdict, checksums, toolkit, decodedPixels, options, report);
    // After the image lines, and for a file the filter would not open too: its blocks were read.
    if (!options.json && options.detail.extensions) {
        for (uint32_t k = 0; k < blocks.Info().extensionCount; ++k) {
            report.Print(ExtensionLine(blocks.Extension(k)));
        }
    }
    if (kept && options.document && decodedPixels != nullptr && !options.document(*decodedPixels, doc, error)) {
        report.Fail(path, error);
    }
    if (failure.empty() && !options.json) {
        report.Print(SummaryLine(path, doc, blocks));
    }
    // Numbered as the image lines number them; the blocks count the images past a --max-pixels stop too.
    const uint32_t images = std::max(doc.imageCount, blocks.ImageCount());
    if (const std::string past = options.detail.frames.PastEnd(images); !past.empty() && failure.empty()) {
        report.Warn(path, Grade::Note,
                    "--frames: the file has " +
                        (images == 0 ? std::string("no image")
                             : images == 1
                             ? std::string("1 image (0)")
                             : std::to_string(images) + " images (0 to " + std::to_string(images - 1) + ")") +
                        ", not " + past);
    }
    TellNotes(path, verdict, blocks, report);
    finish(&doc);
}

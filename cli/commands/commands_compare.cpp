#include "commands/command.h"

#include "commands/command_options.h"

#include "outputs/coalesce.h"
#include "reports/decode_report.h"
#include "reports/describe.h"
#include "reports/one_line.h"
#include "inputs/file_document.h"
#include "inputs/inputs.h"
#include "inputs/owned_document.h"
#include "outputs/rgba.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

struct Decoded {
    InputFile input;
    FileDocument blocks;
    OwnedDocument decoded;
};

// Decodes `file.input` whole, rows kept; false, said on stderr, when there is nothing to compare.
bool decodeForCompare(const FhFilter* filter, Decoded& file) {
    const std::string& path = file.input.path;
    std::string error;
    HostStream* stream = openInput(file.input, error);
    if (stream == nullptr) {
        diagnose(path, error);
        return false;
    }
    file.blocks = FileDocument(file.input);
    for (uint32_t k = 0; k < file.blocks.imageCount(); ++k) {
        const GfdImage& image = file.blocks.image(k);
        if (uint64_t{image.width} * image.height > kDefaultMaxPixels) {
            stream->Close(stream);
            diagnose(path,
                     "an image of " + std::to_string(image.width) + "x" + std::to_string(image.height) +
                         " is above the limit of " + std::to_string(kDefaultMaxPixels) + " pixels");
            return false;
        }
    }
    FhParams params{};
    params.breakPolicy = FH_BREAKS_CONTINUE;
    fhDecode(filter, stream, &params, &file.decoded.doc);
    stream->Close(stream);
    if (const std::string failure = openFailure(file.decoded.doc.openStatus, file.blocks); !failure.empty()) {
        diagnose(path, failure);
        return false;
    }
    return true;
}

// The images a report shows: the sections that reached their header.
std::vector<const FhImage*> shownImagesOf(const FhDocument& doc) {
    std::vector<const FhImage*> images;
    for (uint32_t i = 0; i < doc.imageCount; ++i) {
        if (doc.images[i].header.size != 0) {
            images.push_back(&doc.images[i]);
        }
    }
    return images;
}

// Where two pictures of one size first differ and in how many pixels.
struct Difference {
    uint64_t count = 0;
    uint32_t x = 0, y = 0;
    std::string first, second; // the first differing pixel of each, as text
};

std::string hexColour(const uint8_t* rgba) {
    char text[12];
    std::snprintf(text, sizeof text, "%02x%02x%02x%02x", rgba[0], rgba[1], rgba[2], rgba[3]);
    return text;
}

// Indices and the colours they stand for: an index of the same value under another colour differs.
Difference compareImages(const FhImage& a, const FhImage& b) {
    Difference d;
    const uint32_t width = a.header.width, height = a.header.height;
    std::vector<uint8_t> rowA(size_t{width} * 4), rowB(size_t{width} * 4);
    for (uint32_t y = 0; y < height; ++y) {
        rgbaRow(a, y, rowA.data());
        rgbaRow(b, y, rowB.data());
        const uint8_t* packedA = a.rows + size_t{y} * a.rowBytes;
        const uint8_t* packedB = b.rows + size_t{y} * b.rowBytes;
        for (uint32_t x = 0; x < width; ++x) {
            const uint32_t indexA = indexAt(packedA, x, a.header.bitsPerPixel);
            const uint32_t indexB = indexAt(packedB, x, b.header.bitsPerPixel);
            const uint8_t* colourA = rowA.data() + size_t{x} * 4;
            const uint8_t* colourB = rowB.data() + size_t{x} * 4;
            if (indexA == indexB && std::equal(colourA, colourA + 4, colourB)) {
                continue;
            }
            if (d.count++ == 0) {
                d.x = x;
                d.y = y;
                d.first = "index " + std::to_string(indexA) + " (" + hexColour(colourA) + ")";
                d.second = "index " + std::to_string(indexB) + " (" + hexColour(colourB) + ")";
            }
        }
    }
    return d;
}

Difference compareFrames(const RgbaPicture& a, const RgbaPicture& b) {
    Difference d;
    for (uint32_t y = 0; y < a.height; ++y) {
        for (uint32_t x = 0; x < a.width; ++x) {
            const uint8_t* colourA = a.pixels.data() + (size_t{y} * a.width + x) * 4;
            const uint8_t* colourB = b.pixels.data() + (size_t{y} * b.width + x) * 4;
            if (std::equal(colourA, colourA + 4, colourB)) {
                continue;
            }
            if (d.count++ == 0) {
                d.x = x;
                d.y = y;
                d.first = hexColour(colourA);
                d.second = hexColour(colourB);
            }
        }
    }
    return d;
}

std::string sizeOf(uint32_t width, uint32_t height) { return std::to_string(width) + "x" + std::to_string(height); }

std::string differenceLine(const std::string& what, uint32_t width, uint32_t height, const Difference& d) {
    return what + ": " + std::to_string(d.count) + " of " + std::to_string(uint64_t{width} * height) +
        " pixels differ, the first at " + std::to_string(d.x) + "," + std::to_string(d.y) + ": " + d.first + " vs " +
        d.second;
}

// One frame of each file at a time, composited as render --coalesce does.
class FrameWalk {
public:
    explicit FrameWalk(const Decoded& file) : file_(file) {
        canvasSize(file.blocks, width_, height_);
        compositor_ = std::make_unique<Compositor>(width_, height_);
    }
    uint32_t width() const { return width_; }
    uint32_t height() const { return height_; }
    const RgbaPicture& draw(const FhImage& image) {
        const GfdImage* found = file_.blocks.placementOf(image);
        compositor_->draw(image, found != nullptr ? *found : GfdImage{});
        return compositor_->frame();
    }
    void next() { compositor_->dispose(); }

private:
    const Decoded& file_;
    uint32_t width_ = 0, height_ = 0;
    std::unique_ptr<Compositor> compositor_;
};

// Decodes both files and says whether every image (with `coalesce`, every frame) is the same:
// exit 0 identical, 1 different (the first image and pixel that differ, and how many), 2 when
// a file cannot be read or is not a GIF.
int runCompare(const FhFilter* filter, const std::string& first, const std::string& second, bool coalesce) {
    Decoded a, b;
    a.input = singleInput(first);
    // Standard input is read once: "compare - -" compares it with itself.
    b.input = second == kStandardInput && first == kStandardInput ? a.input : singleInput(second);
    for (Decoded* file : {&a, &b}) {
        if (!decodeForCompare(filter, *file)) {
            return kExitUsage;
        }
    }
    const std::vector<const FhImage*> imagesA = shownImagesOf(a.decoded.doc);
    const std::vector<const FhImage*> imagesB = shownImagesOf(b.decoded.doc);
    const char* unit = coalesce ? "frame" : "image";
    std::vector<std::string> differences;
    if (imagesA.size() != imagesB.size()) {
        differences.push_back(std::to_string(imagesA.size()) + " " + unit + "s vs " + std::to_string(imagesB.size()));
    }
    const size_t common = std::min(imagesA.size(), imagesB.size());
    // The first image (or frame) that differs is described; the rest are counted.
    size_t differing = 0;
    const auto differs = [&](std::string line) {
        if (differing++ == 0) {
            differences.push_back(std::move(line));
        }
    };
    if (coalesce) {
        FrameWalk framesA(a), framesB(b);
        if (framesA.width() != framesB.width() || framesA.height() != framesB.height()) {
            differences.push_back("canvas " + sizeOf(framesA.width(), framesA.height()) + " vs " +
                                  sizeOf(framesB.width(), framesB.height()));
        } else {
            for (size_t i = 0; i < common; ++i) {
                const Difference d = compareFrames(framesA.draw(*imagesA[i]), framesB.draw(*imagesB[i]));
                if (d.count != 0) {
                    differs(differenceLine("frame " + std::to_string(i), framesA.width(), framesA.height(), d));
                }
                framesA.next();
                framesB.next();
            }
        }
    } else {
        for (size_t i = 0; i < common; ++i) {
            const FhImage& imageA = *imagesA[i];
            const FhImage& imageB = *imagesB[i];
            const std::string label = "image " + std::to_string(i);
            if (imageA.header.width != imageB.header.width || imageA.header.height != imageB.header.height) {
                differs(label + ": " + sizeOf(imageA.header.width, imageA.header.height) + " vs " +
                        sizeOf(imageB.header.width, imageB.header.height));
            } else if (hasUsableRows(imageA) != hasUsableRows(imageB)) {
                differs(label + ": rows in only one of them");
            } else if (!hasUsableRows(imageA)) {
                continue;
            } else if (const Difference d = compareImages(imageA, imageB); d.count != 0) {
                differs(differenceLine(label, imageA.header.width, imageA.header.height, d));
            }
        }
    }
    if (differing != 0) {
        differences.push_back(std::to_string(differing) + " of " + std::to_string(common) + " " + unit +
                              (common == 1 ? "" : "s") + (differing == 1 ? " differs" : " differ"));
    }
    if (differences.empty()) {
        std::printf("identical: %zu %s%s\n", common, unit, common == 1 ? "" : "s");
    } else {
        std::printf("different: %s and %s\n", oneLine(first).c_str(), oneLine(second).c_str());
        for (const std::string& line : differences) {
            std::printf("  %s\n", line.c_str());
        }
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        const int cause = errno;
        std::fprintf(stderr, "giffilter: cannot write to standard output: %s\n", std::strerror(cause));
        return kExitUsage;
    }
    return differences.empty() ? kExitOk : kExitFileFailed;
}

class CompareCommand : public Command {
public:
    explicit CompareCommand(CLI::App& parent)
        : Command(parent.add_subcommand("compare",
                                        "Decode two files and say whether every image is the same: exit 0 "
                                        "identical, 1 different, 2 unreadable")) {
        CLI::App* compare = app();
        compare->add_option("first", first_, "GIF file")->required()->type_name("FILE");
        compare->add_option("second", second_, "GIF file")->required()->type_name("FILE");
        compare->add_flag("--coalesce", coalesce_, "Compare the frames as browsers show them instead of the images");
    }

    int run(const FhFilter* filter) override { return runCompare(filter, first_, second_, coalesce_); }

private:
    std::string first_, second_;
    bool coalesce_ = false;
};

} // namespace

std::unique_ptr<Command> compareCommand(CLI::App& parent) { return std::make_unique<CompareCommand>(parent); }

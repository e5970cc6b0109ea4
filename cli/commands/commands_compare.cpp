/*
 * Decodes two GIF files completely and reports whether their images, or their composited frames,
 * match pixel by pixel. Each file is opened, checked against the pixel limit and decoded first;
 * then the delivered images are paired by position and compared. Differences are collected as
 * lines of text and printed together at the end, so a failure midway prints none of them. The exit
 * status keeps the outcomes apart: a difference is 1, and anything that prevents the comparison is
 * 2.
 */
#include "commands/command.h"

#include "commands/command_options.h"

#include "reports/decode_report.h"
#include "reports/describe.h"
#include "reports/one_line.h"
#include "inputs/decoded_document.h"
#include "inputs/file_document.h"
#include "inputs/inputs.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace {

// `pixels` stays empty until DecodeForCompare fills it. The image pointers and frames used later
// come from that document, so both Decoded objects live for the whole comparison.
struct Decoded {
    InputFile input;
    std::optional<DecodedDocument> pixels;
};

// Decodes `file.input` through the frames API; false, said on stderr, when there is nothing to compare.
bool DecodeForCompare(const FhFilter* filter, Decoded& file) {
    const std::string& path = file.input.path;
    std::string error;
    // This function closes the stream itself, on the early return for an oversized image as well
    // as after decoding.
    HostStream* stream = OpenInput(file.input, error);
    if (stream == nullptr) {
        Diagnose(path, error);
        return false;
    }
    // The blocks give each image's size before any pixels are decoded, so an oversized image is
    // refused without spending the time on it.
    const FileDocument blocks(file.input);
    for (uint32_t k = 0; k < blocks.ImageCount(); ++k) {
        const GfdImage& image = blocks.Image(k);
        // The limit is 16384 x 16384 = 268435456 pixels and is itself allowed; 20000 x 20000 =
        // 400000000 is refused. The product is taken in 64 bits so that it cannot wrap.
        if (uint64_t{image.width} * image.height > kDefaultMaxPixels) {
            stream->Close(stream);
            Diagnose(path,
                     "an image of " + std::to_string(image.width) + "x" + std::to_string(image.height) +
                         " is above the limit of " + std::to_string(kDefaultMaxPixels) + " pixels");
            return false;
        }
    }
    // The stream is closed straight after this, so the document has to be finished with it once
    // constructed.
    file.pixels.emplace(filter, stream, error);
    stream->Close(stream);
    if (!*file.pixels) {
        Diagnose(path, error);
        return false;
    }
    // A document can exist although the filter's open status is a failure, so that status is
    // checked separately.
    if (const std::string failure = OpenFailure(gfdInfo(file.pixels->Doc())->openStatus, blocks); !failure.empty()) {
        Diagnose(path, failure);
        return false;
    }
    return true;
}

// The images a report shows: those the filter delivered.
std::vector<const GfdImage*> ShownImagesOf(const GfdDocument* doc) {
    // Skipping undelivered images means a position in this list can differ from the image's own
    // index. Labels in the report use the position, while calls into the document use image.index.
    std::vector<const GfdImage*> images;
    for (uint32_t k = 0; k < gfdInfo(doc)->imageCount; ++k) {
        if (gfdImage(doc, k)->decoded) {
            images.push_back(gfdImage(doc, k));
        }
    }
    return images;
}

// Where two pictures of one size first differ and in how many pixels.
struct Difference {
    // While this is 0 the other fields carry no meaning.
    uint64_t count = 0;
    uint32_t x = 0, y = 0;
    std::string first, second; // the first differing pixel of each, as text
};

std::string HexColour(const uint8_t* rgba) {
    char text[12];
    // Eight digits and the terminator take 9 of the 12 bytes. Opaque red reads ff0000ff.
    std::snprintf(text, sizeof text, "%02x%02x%02x%02x", rgba[0], rgba[1], rgba[2], rgba[3]);
    return text;
}

// Indices and the colours they stand for: an index of the same value under another colour differs.
Difference CompareImages(const GfdPixelRows& indicesA, const GfdPixelRows& rgbaA, const GfdPixelRows& indicesB,
                         const GfdPixelRows& rgbaB) {
    // The loops follow the size of A's indices for all four buffers, so the caller must have found
    // both images equal in size. Each buffer is stepped by its own rowBytes, as their padding may
    // differ.
    Difference d;
    for (uint32_t y = 0; y < indicesA.height; ++y) {
        for (uint32_t x = 0; x < indicesA.width; ++x) {
            const uint32_t indexA = indicesA.rows[size_t{y} * indicesA.rowBytes + x];
            const uint32_t indexB = indicesB.rows[size_t{y} * indicesB.rowBytes + x];
            const uint8_t* colourA = rgbaA.rows + size_t{y} * rgbaA.rowBytes + size_t{x} * 4;
            const uint8_t* colourB = rgbaB.rows + size_t{y} * rgbaB.rowBytes + size_t{x} * 4;
            // Both must match: red at index 1 in one file and at index 2 in the other counts as a
            // difference, even though it looks the same on screen.
            if (indexA == indexB && std::equal(colourA, colourA + 4, colourB)) {
                continue;
            }
            // The increment runs for every differing pixel, but only the first, in row order, is
            // described.
            if (d.count++ == 0) {
                d.x = x;
                d.y = y;
                d.first = "index " + std::to_string(indexA) + " (" + HexColour(colourA) + ")";
                d.second = "index " + std::to_string(indexB) + " (" + HexColour(colourB) + ")";
            }
        }
    }
    return d;
}

// Compares colours alone, as a composited frame has no single palette to index. Both frames must
// have the same size.
Difference CompareFrames(const GfdFrameView& a, const GfdFrameView& b) {
    Difference d;
    for (uint32_t y = 0; y < a.height; ++y) {
        for (uint32_t x = 0; x < a.width; ++x) {
            // Frame rows are packed without padding: at width 10, pixel 3,2 starts at byte (2 * 10
            // + 3) * 4 = 92.
            const uint8_t* colourA = a.rgba + (size_t{y} * a.width + x) * 4;
            const uint8_t* colourB = b.rgba + (size_t{y} * b.width + x) * 4;
            if (std::equal(colourA, colourA + 4, colourB)) {
                continue;
            }
            if (d.count++ == 0) {
                d.x = x;
                d.y = y;
                d.first = HexColour(colourA);
                d.second = HexColour(colourB);
            }
        }
    }
    return d;
}

std::string SizeOf(uint32_t width, uint32_t height) { return std::to_string(width) + "x" + std::to_string(height); }

// For a 10 x 10 image this gives, say, "image 0: 3 of 100 pixels differ, the first at 4,2: ..."
// followed by the two pixels.
std::string DifferenceLine(const std::string& what, uint32_t width, uint32_t height, const Difference& d) {
    return what + ": " + std::to_string(d.count) + " of " + std::to_string(uint64_t{width} * height) +
        " pixels differ, the first at " + std::to_string(d.x) + "," + std::to_string(d.y) + ": " + d.first + " vs " +
        d.second;
}

// One frame of each file at a time, composed as render --coalesce does; a canvas past the
// default limit is said on stderr.
FramesPtr FramesOf(const Decoded& file) {
    // It starts null so that a failed open yields an empty FramesPtr, which RunCompare tests for.
    GfdFrames* frames = nullptr;
    GfdError failure{};
    if (gfdFramesOpen(file.pixels->Doc(), nullptr, &frames, &failure) != GFD_OK) {
        Diagnose(file.input.path, failure.message);
    }
    return FramesPtr(frames);
}

// A failure is returned through `problem` rather than printed, so that RunCompare can stop its
// loop and report it in one place. The message gives the image's index in the file.
FramePtr FrameOf(const Decoded& file, GfdFrames* frames, const GfdImage& image, std::string& problem) {
    GfdFrame* frame = nullptr;
    GfdError failure{};
    if (gfdFrame(frames, image.index, &frame, &failure) != GFD_OK) {
        problem = OneLine(file.input.path) + ": frame " + std::to_string(image.index) + ": " + failure.message;
    }
    return FramePtr(frame);
}

// Decodes both files and says whether every image (with `coalesce`, every frame) is the same:
// exit 0 identical, 1 different (the first image and pixel that differ, and how many), 2 when
// a file cannot be read or is not a GIF.
int RunCompare(const FhFilter* filter, const std::string& first, const std::string& second, bool coalesce) {
    Decoded a, b;
    a.input = SingleInput(first);
    // Standard input is read once: "compare - -" compares it with itself.
    b.input = second == kStandardInput && first == kStandardInput ? a.input : SingleInput(second);
    // Both files are decoded before anything is compared, and the first that fails ends the run
    // with status 2, since 1 would read as "different".
    for (Decoded* file : {&a, &b}) {
        if (!DecodeForCompare(filter, *file)) {
            return kExitUsage;
        }
    }
    const std::vector<const GfdImage*> imagesA = ShownImagesOf(a.pixels->Doc());
    const std::vector<const GfdImage*> imagesB = ShownImagesOf(b.pixels->Doc());
    const char* unit = coalesce ? "frame" : "image";
    std::vector<std::string> differences;
    // Unequal counts already make the files different, but the shared part is still compared: with
    // 3 and 5 images, the first 3 pairs are.
    if (imagesA.size() != imagesB.size()) {
        differences.push_back(std::to_string(imagesA.size()) + " " + unit + "s vs " + std::to_string(imagesB.size()));
    }
    const size_t common = std::min(imagesA.size(), imagesB.size());
    // The first image (or frame) that differs is described; the rest are counted.
    size_t differing = 0;
    // `differing` counts every pair that differs, while `differences` receives only the first
    // pair's line, so a long animation does not flood the output.
    const auto differs = [&](std::string line) {
        if (differing++ == 0) {
            differences.push_back(std::move(line));
        }
    };
    std::string problem; // what stopped the comparison, said on stderr
    if (coalesce) {
        const FramesPtr framesA = FramesOf(a), framesB = FramesOf(b);
        if (!framesA || !framesB) {
            return kExitUsage;
        }
        const GfdCanvas& canvasA = *gfdFramesCanvas(framesA.get());
        const GfdCanvas& canvasB = *gfdFramesCanvas(framesB.get());
        // CompareFrames needs equal sizes, so with unequal canvases no frame is composed at all.
        // The line bypasses `differs` because it is not about one frame.
        if (canvasA.width != canvasB.width || canvasA.height != canvasB.height) {
            differences.push_back("canvas " + SizeOf(canvasA.width, canvasA.height) + " vs " +
                                  SizeOf(canvasB.width, canvasB.height));
        } else {
            for (size_t i = 0; i < common && problem.empty(); ++i) {
                // B's frame is requested only once A's exists, so `problem` keeps the first
                // failure. Both are released at the end of each round, which keeps one frame per
                // file in memory.
                const FramePtr frameA = FrameOf(a, framesA.get(), *imagesA[i], problem);
                const FramePtr frameB = frameA ? FrameOf(b, framesB.get(), *imagesB[i], problem) : nullptr;
                if (!frameB) {
                    break;
                }
                const Difference d = CompareFrames(*gfdFrameView(frameA.get()), *gfdFrameView(frameB.get()));
                if (d.count != 0) {
                    differs(DifferenceLine("frame " + std::to_string(i), canvasA.width, canvasA.height, d));
                }
            }
        }
    } else {
        for (size_t i = 0; i < common && problem.empty(); ++i) {
            const GfdImage& imageA = *imagesA[i];
            const GfdImage& imageB = *imagesB[i];
            const std::string label = "image " + std::to_string(i);
            // This must precede CompareImages, which would otherwise read B's rows by A's
            // dimensions.
            if (imageA.width != imageB.width || imageA.height != imageB.height) {
                differs(label + ": " + SizeOf(imageA.width, imageA.height) + " vs " +
                        SizeOf(imageB.width, imageB.height));
                continue;
            }
            std::string whyA, whyB;
            // Missing rows are a result to compare here, not an error, so the reasons are not
            // printed. RGBA is requested only if the indices were obtained, so a non-null RGBA
            // pointer means both layouts are present.
            const PixelsPtr indicesA = a.pixels->Pixels(imageA.index, GFD_LAYOUT_INDICES, whyA);
            const PixelsPtr indicesB = b.pixels->Pixels(imageB.index, GFD_LAYOUT_INDICES, whyB);
            const PixelsPtr rgbaA = indicesA ? a.pixels->Pixels(imageA.index, GFD_LAYOUT_RGBA, whyA) : nullptr;
            const PixelsPtr rgbaB = indicesB ? b.pixels->Pixels(imageB.index, GFD_LAYOUT_RGBA, whyB) : nullptr;
            // The negations turn the pointers into booleans, so this is true when exactly one side
            // has rows. If neither has, the pair adds no difference.
            if (!rgbaA != !rgbaB) {
                differs(label + ": rows in only one of them");
            } else if (!rgbaA) {
                continue;
            } else if (const Difference d = CompareImages(*gfdPixelRows(indicesA.get()), *gfdPixelRows(rgbaA.get()),
                                                          *gfdPixelRows(indicesB.get()), *gfdPixelRows(rgbaB.get()));
                       d.count != 0) {
                differs(DifferenceLine(label, imageA.width, imageA.height, d));
            }
        }
    }
    // An unfinished comparison proves nothing either way, so the differences found so far are
    // dropped and the status is 2.
    if (!problem.empty()) {
        std::fflush(stdout);
        std::fprintf(stderr, "giffilter: %s\n", problem.c_str());
        return kExitUsage;
    }
    // Two differing pairs out of three add "2 of 3 images differ"; a single pair adds "1 of 1
    // image differs". When only the counts or canvases disagree, no such line appears.
    if (differing != 0) {
        differences.push_back(std::to_string(differing) + " of " + std::to_string(common) + " " + unit +
                              (common == 1 ? "" : "s") + (differing == 1 ? " differs" : " differ"));
    }
    if (differences.empty()) {
        // `common` is the full count of both files here, because unequal counts would have added a
        // line. Two files without delivered images print "identical: 0 images".
        std::printf("identical: %zu %s%s\n", common, unit, common == 1 ? "" : "s");
    } else {
        std::printf("different: %s and %s\n", OneLine(first).c_str(), OneLine(second).c_str());
        for (const std::string& line : differences) {
            std::printf("  %s\n", line.c_str());
        }
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        // errno is saved first, as the calls that print the message may change it.
        const int cause = errno;
        std::fprintf(stderr, "giffilter: cannot write to standard output: %s\n", std::strerror(cause));
        return kExitUsage;
    }
    // kExitFileFailed stands for "different" in this command.
    return differences.empty() ? kExitOk : kExitFileFailed;
}

// The parser stores the arguments straight into the members, so the object must exist from
// declaration until Run.
class CompareCommand : public Command {
public:
    explicit CompareCommand(CLI::App& parent)
        : Command(parent.add_subcommand("compare",
                                        "Decode two files and say whether every image is the same: exit 0 "
                                        "identical, 1 different, 2 unreadable")) {
        CLI::App* compare = App();
        compare->add_option("first", first_, "GIF file")->required()->type_name("FILE");
        compare->add_option("second", second_, "GIF file")->required()->type_name("FILE");
        compare->add_flag("--coalesce", coalesce_, "Compare the frames as browsers show them instead of the images");
    }

    int Run(const FhFilter* filter) override { return RunCompare(filter, first_, second_, coalesce_); }

private:
    std::string first_, second_;
    bool coalesce_ = false;
};

} // namespace

std::unique_ptr<Command> MakeCompareCommand(CLI::App& parent) { return std::make_unique<CompareCommand>(parent); }

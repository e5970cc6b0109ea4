#include "commands/commands.h"

#include "inputs/batch.h"
#include "reports/checksum.h"
#include "reports/decode_report.h"
#include "inputs/memory_budget.h"
#include "outputs/part_files.h"
#include "outputs/png_writer.h"
#include "outputs/sheet.h"
#include "outputs/write_queue.h"
#include "reports/one_line.h"
#include "reports/xmp_properties.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>

namespace fs = std::filesystem;

static_assert(kPartFileSlots >= kMaxJobs, "each of -j's threads writes one part file at a time");

namespace {

// Makes `path` and its parents where missing: empty when it is a directory now, else the
// system's reason (of the mkdir that failed, not of a later look at the path).
std::string makeDirectory(const fs::path& path) {
    std::error_code made;
    fs::create_directories(path, made);
    std::error_code looked;
    if (fs::is_directory(path, looked)) {
        return {};
    }
    if (made) {
        return made.message();
    }
    return std::strerror(fs::exists(path, looked) ? ENOTDIR : ENOENT);
}

// Image `image`'s pixels in `layout`, written by `write`; false with `error` set when either fails.
template <class Write>
bool withPixels(const DecodedDocument& pixels, const GfdImage& image, GfdLayout layout, std::string& error,
                const Write& write) {
    const PixelsPtr rows = pixels.pixels(image.index, layout, error);
    return rows && write(*gfdPixelRows(rows.get()));
}

bool writeImage(const std::string& name, const DecodedDocument& pixels, const GfdImage& image, bool rgba,
                const PngSettings& png, std::string& error) {
    return withPixels(pixels, image, GFD_LAYOUT_DELIVERED, error,
                      [&](const GfdPixelRows& rows) { return writePng(name + ".png", image, rows, png, error); }) &&
        (!rgba || withPixels(pixels, image, GFD_LAYOUT_RGBA, error, [&](const GfdPixelRows& rows) {
               return writeRgbaPng(
                   name + ".rgba.png", rows.width, rows.height,
                   [&](uint32_t y, uint8_t* row) {
                       std::copy_n(rows.rows + size_t{y} * rows.rowBytes, rows.rowBytes, row);
                   },
                   png, error);
           }));
}

bool writePicture(const std::string& path, const RgbaPicture& picture, const PngSettings& png, std::string& error) {
    return writeRgbaPng(
        path, picture.width, picture.height,
        [&](uint32_t y, uint8_t* row) {
            std::copy_n(picture.pixels.data() + size_t{y} * picture.width * 4, size_t{picture.width} * 4, row);
        },
        png, error);
}

// The report's images as the frames API has them, in the report's order: those it delivered.
std::vector<std::pair<uint32_t, const GfdImage*>> imagesOf(const DecodedDocument& pixels, const FhDocument& doc) {
    std::vector<std::pair<uint32_t, const GfdImage*>> images;
    for (uint32_t i = 0; i < doc.imageCount; ++i) {
        if (const GfdImage* image = gfdImageOf(pixels.doc(), &doc.images[i]); image != nullptr) {
            images.emplace_back(i, image);
        }
    }
    return images;
}

// The first images (at most kSheetMaxImages) on a sheet, in the report's order.
bool writeSheet(const std::string& path, const DecodedDocument& pixels, const FhDocument& doc, const PngSettings& png,
                std::string& error) {
    auto images = imagesOf(pixels, doc);
    images.resize(std::min<size_t>(images.size(), kSheetMaxImages));
    if (images.empty()) {
        error = "sheet: no image with rows to show";
        return false;
    }
    uint32_t largestWidth = 0, largestHeight = 0;
    for (const auto& [i, image] : images) {
        largestWidth = std::max<uint32_t>(largestWidth, image->width);
        largestHeight = std::max<uint32_t>(largestHeight, image->height);
    }
    SheetBuilder builder(static_cast<uint32_t>(images.size()), largestWidth, largestHeight);
    for (uint32_t n = 0; n < images.size(); ++n) {
        const PixelsPtr rows = pixels.pixels(images[n].second->index, GFD_LAYOUT_RGBA, error);
        if (!rows) {
            return false;
        }
        const GfdPixelRows& rgba = *gfdPixelRows(rows.get());
        builder.add(n, rgba.width, rgba.height, [&](uint32_t y, uint8_t* row) {
            std::copy_n(rgba.rows + size_t{y} * rgba.rowBytes, rgba.rowBytes, row);
        });
    }
    return writePicture(path, builder.sheet(), png, error);
}

// Sees each frame as it is made, by the report's image index.
using FrameSink = std::function<void(uint32_t index, const GfdFrameView& frame)>;

// Each image K's frame to `onFrame` and to BASE-frame-K.png (with `rgba` RGBA, else a palette PNG
// where the frame's colours fit one), and with `sheet` BASE-sheet.png of the first frames; with
// `base` empty nothing is written. The frames are composed in order; with `workers` above one the
// images are decoded ahead and the PNGs written on that many threads.
bool coalesceFrames(const std::string& base, const DecodedDocument& pixels, const FhDocument& doc,
                    const GfdFrameOptions& frameOptions, unsigned workers, bool sheet, bool rgba,
                    const PngSettings& png, const FrameSink& onFrame, std::string& error) {
    GfdFrameOptions options = frameOptions;
    options.workers = workers;
    GfdFrames* opened = nullptr;
    GfdError failure{};
    if (gfdFramesOpen(pixels.doc(), &options, &opened, &failure) != GFD_OK) {
        error = std::string("frames: ") + failure.message;
        return false;
    }
    const FramesPtr frames(opened);
    const GfdCanvas& canvas = *gfdFramesCanvas(frames.get());
    if (canvas.width == 0 || canvas.height == 0) {
        error = "frames: the canvas is empty";
        return false;
    }
    const auto images = imagesOf(pixels, doc);
    SheetBuilder sheetBuilder(std::min<uint32_t>(static_cast<uint32_t>(images.size()), kSheetMaxImages), canvas.width,
                              canvas.height);
    uint32_t shown = 0;
    WriteQueue pngs(workers);
    for (const auto& [i, image] : images) {
        GfdFrame* made = nullptr;
        if (gfdFrame(frames.get(), image->index, &made, &failure) != GFD_OK) {
            error = failure.message;
            return false;
        }
        // Held by its PNG's write too, which may outlive this turn.
        const std::shared_ptr<GfdFrame> frame(made, gfdFrameFree);
        const GfdFrameView& view = *gfdFrameView(frame.get());
        const auto rows = [&view](uint32_t y, uint8_t* row) {
            std::copy_n(view.rgba + size_t{y} * view.width * 4, size_t{view.width} * 4, row);
        };
        const auto writeFrame = [frame, rgba, png,
                                 path = base + "-frame-" + std::to_string(i) + ".png"](std::string& failed) {
            const GfdFrameView& v = *gfdFrameView(frame.get());
            return writePicturePng(path, v.width, v.height, v.rgba, !rgba, png, failed);
        };
        if (!base.empty() && !pngs.add(writeFrame, error)) {
            return false;
        }
        if (onFrame) {
            onFrame(i, view);
        }
        if (sheet && !base.empty() && shown < kSheetMaxImages) {
            sheetBuilder.add(shown++, view.width, view.height, rows);
        }
    }
    return pngs.finish(error) &&
        (!sheet || base.empty() || writePicture(base + "-sheet.png", sheetBuilder.sheet(), png, error));
}

// What coalescing a file holds at its peak: the canvas the frames are composed on and the one
// frame being written, or with workers a frame being written and an image decoded ahead (its
// indices) on each. Nothing for a canvas the limits refuse, which is not decoded.
uint64_t coalescingBytes(const InputFile& input, const GfdFrameOptions& options, uint64_t maxPixels, unsigned workers) {
    const FileDocument blocks(input);
    GfdCanvas canvas{};
    if (blocks.doc() == nullptr || gfdCanvasOf(blocks.doc(), &options, &canvas, nullptr) != GFD_OK) {
        return 0;
    }
    const uint64_t pixels = uint64_t{canvas.width} * canvas.height;
    const uint64_t perPixel = workers <= 1 ? 2 * 4 : (1 + workers) * 4 + workers;
    return maxPixels != 0 && pixels > maxPixels ? 0 : pixels * perPixel;
}

// Each input's name in the output (render's NAME), by index: its stem, or where an earlier input
// has that, the stem with "~2", "~3", ... after it, the first that is no input's stem, so that two
// inputs never write the same file and an input that meets no other keeps its name. Decided in
// input order, so that which input gets which name does not depend on timing. An input that
// cannot be read writes nothing and keeps its stem.
std::vector<std::string> outputNames(const std::vector<InputFile>& files) {
    std::set<std::string> taken; // every stem, and every name given since
    for (const InputFile& file : files) {
        if (file.problem.empty()) {
            taken.insert(file.stem);
        }
    }
    std::set<std::string> given;
    std::vector<std::string> names(files.size());
    for (size_t i = 0; i < files.size(); ++i) {
        const std::string& stem = files[i].stem;
        if (!files[i].problem.empty() || given.insert(stem).second) {
            names[i] = stem;
            continue;
        }
        for (uint64_t k = 2; names[i].empty(); ++k) {
            const std::string name = stem + "~" + std::to_string(k);
            if (taken.insert(name).second) {
                names[i] = name;
                given.insert(name);
            }
        }
    }
    return names;
}

} // namespace

int runRender(const FhFilter* filter, const std::vector<std::string>& inputs, const RenderOptions& options) {
    // --checksum alone asks for the sums of what would be written, not for the files.
    const bool writing = !options.checksum || !options.outDir.empty();
    const std::string outDir = options.outDir.empty() ? "." : options.outDir;
    if (const std::string problem = writing ? makeDirectory(outDir) : ""; !problem.empty()) {
        diagnose(outDir, "cannot use as output directory: " + problem);
        return kExitFileFailed;
    }

    removePartFilesOnSignal();
    silenceXmpToolkit();
    const std::vector<InputFile> files = expandInputs(inputs, options.gifOnly);
    const std::vector<std::string> names = outputNames(files);

    MemoryBudget coalescing(kCoalescingBudgetBytes);
    GfdFrameOptions frameOptions{};
    frameOptions.maxCanvasSide = options.maxCanvas;
    frameOptions.clipCanvas = options.clipCanvas;
    // One frame at a time is held: a canvas any larger than the budget still renders, alone.
    frameOptions.budgetBytes = UINT64_MAX;
    // Cores that files leave idle go to each file's frames: never more PNGs written at once than -j.
    const unsigned frameWorkers =
        files.size() < options.jobs ? options.jobs / static_cast<unsigned>(std::max<size_t>(files.size(), 1)) : 1;
    const BatchOutcome outcome =
        runBatch(files, options.jobs, [&](const InputFile& input, size_t index, FileReport& report) {
            if (writing && names[index] != input.stem) {
                report.print(oneLine(input.path) + ": written under the name " + oneLine(names[index]) +
                             " (an earlier file has " + oneLine(input.stem) + ")");
            }
            // Canvases are large where images are not: a file's whole canvas is held at once.
            const MemoryBudget::Share share =
                coalescing.take(options.coalesce && input.problem.empty()
                                    ? coalescingBytes(input, frameOptions, options.maxPixels, frameWorkers)
                                    : 0);
            const fs::path base = fs::path(outDir) / names[index];
            if (const std::string problem = writing ? makeDirectory(base.parent_path()) : ""; !problem.empty()) {
                report.fail(input.path,
                            "cannot make the output directory " + oneLine(base.parent_path().string()) + ": " +
                                problem);
                return;
            }
            ReportOptions reportOptions;
            reportOptions.xmpFlags = options.xmpFlags;
            reportOptions.maxPixels = options.maxPixels;
            reportOptions.limitCanvas = options.coalesce;
            reportOptions.frames = frameOptions;
            reportOptions.detail.checksum = options.checksum;
            if (options.coalesce) {
                FrameSink onFrame;
                if (options.checksum) {
                    onFrame = [&report](uint32_t k, const GfdFrameView& frame) {
                        report.print("  frame " + std::to_string(k) + " sha256: " + rgbaSha256(frame));
                    };
                }
                reportOptions.document = [&, onFrame](const DecodedDocument& pixels, const FhDocument& doc,
                                                      std::string& error) {
                    return coalesceFrames(writing ? base.string() : "", pixels, doc, frameOptions, frameWorkers,
                                          options.sheet, options.rgba, options.png, onFrame, error);
                };
            } else if (writing) {
                reportOptions.image = [&](const DecodedDocument& pixels, const GfdImage& image, uint32_t n,
                                          std::string& error) {
                    return writeImage(base.string() + "-" + std::to_string(n), pixels, image, options.rgba, options.png,
                                      error);
                };
            }
            if (options.sheet && !options.coalesce && writing) {
                reportOptions.document = [&](const DecodedDocument& pixels, const FhDocument& doc, std::string& error) {
                    return writeSheet(base.string() + "-sheet.png", pixels, doc, options.png, error);
                };
            }
            reportFile(filter, input, reportOptions, report);
        });
    return outcome.exitStatus(options.strict);
}

#include "commands/command.h"

#include "commands/command_options.h"
#include "inputs/batch.h"
#include "reports/checksum.h"
#include "reports/decode_report.h"
#include "reports/json_report.h"
#include "inputs/memory_budget.h"
#include "outputs/part_files.h"
#include "outputs/png_writer.h"
#include "outputs/sheet.h"
#include "outputs/write_queue.h"
#include "reports/one_line.h"
#include "reports/standard_output.h"
#include "reports/xmp_properties.h"

#include <giffilter/frames.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <set>

namespace fs = std::filesystem;

static_assert(kPartFileSlots >= kMaxJobs, "each of -j's threads writes one part file at a time");

namespace {

// Coalescing jobs run side by side while their canvases and images fit in this together; a
// file that needs more runs alone.
constexpr uint64_t kCoalescingBudgetBytes = uint64_t{1} << 30;

struct RenderOptions {
    std::string outDir; // empty when not given: the current directory, or with checksum nothing written
    uint32_t xmpFlags = 0;
    BatchOptions batch;    // jobs and the progress bar
    bool rgba = false;     // also NAME-N.rgba.png: colours looked up, the transparent index clear;
                           // with coalesce, every frame RGBA, also where a palette holds its colours
    bool sheet = false;    // also NAME-sheet.png: the file's images (or frames) in a grid
    bool coalesce = false; // NAME-frame-K.png instead: composited as browsers show them, at canvas size
    PngSettings png;       // how every PNG written is compressed
    bool gifOnly = false;  // files that do not begin with "GIF" are skipped, and counted
    uint64_t maxPixels = kDefaultMaxPixels; // images (and with coalesce the canvas) above are refused; 0 no limit
    uint32_t maxCanvas = GFD_DEFAULT_MAX_CANVAS_SIDE; // with coalesce, a wider or higher canvas is refused
    bool clipCanvas = false;                          // with coalesce, the canvas is the images' union
    bool checksum = false;                            // a SHA-256 line per image, and with coalesce per frame
    FailOn failOn = FailOn::Unreadable;               // what a file must hold to fail the run
    FrameList frames;                                 // the images (or frames) written and told, every one by default
    bool json = false;                                // one JSON record a file, naming each PNG written
};

// Makes `path` and its parents where missing: empty when it is a directory now, else the
// system's reason (of the mkdir that failed, not of a later look at the path).
std::string MakeDirectory(const fs::path& path) {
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
bool WithPixels(const DecodedDocument& pixels, const GfdImage& image, GfdLayout layout, std::string& error,
                const Write& write) {
    const PixelsPtr rows = pixels.Pixels(image.index, layout, error);
    return rows && write(*gfdPixelRows(rows.get()));
}

bool WriteImage(const std::string& name, const DecodedDocument& pixels, const GfdImage& image, bool rgba,
                const PngSettings& png, std::string& error) {
    return WithPixels(pixels, image, GFD_LAYOUT_DELIVERED, error,
                      [&](const GfdPixelRows& rows) { return WritePng(name + ".png", image, rows, png, error); }) &&
        (!rgba || WithPixels(pixels, image, GFD_LAYOUT_RGBA, error, [&](const GfdPixelRows& rows) {
               return WriteRgbaPng(
                   name + ".rgba.png", rows.width, rows.height,
                   [&](uint32_t y, uint8_t* row) {
                       std::copy_n(rows.rows + size_t{y} * rows.rowBytes, rows.rowBytes, row);
                   },
                   png, error);
           }));
}

bool WritePicture(const std::string& path, const RgbaPicture& picture, const PngSettings& png, std::string& error) {
    return WriteRgbaPng(
        path, picture.width, picture.height,
        [&](uint32_t y, uint8_t* row) {
            std::copy_n(picture.pixels.data() + size_t{y} * picture.width * 4, size_t{picture.width} * 4, row);
        },
        png, error);
}

// The report's images as the frames API has them, in the report's order: those it delivered, of
// those `frames` names.
std::vector<std::pair<uint32_t, const GfdImage*>> ImagesOf(const DecodedDocument& pixels, const FhDocument& doc,
                                                           const FrameList& frames) {
    std::vector<std::pair<uint32_t, const GfdImage*>> images;
    for (uint32_t i = 0; i < doc.imageCount; ++i) {
        if (const GfdImage* image = gfdImageOf(pixels.Doc(), &doc.images[i]); image != nullptr && frames.Selects(i)) {
            images.emplace_back(i, image);
        }
    }
    return images;
}

// The first images (at most kSheetMaxImages) on a sheet, in the report's order.
bool WriteSheet(const std::string& path, const DecodedDocument& pixels, const FhDocument& doc, const FrameList& frames,
                const PngSettings& png, std::string& error) {
    auto images = ImagesOf(pixels, doc, frames);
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
        const PixelsPtr rows = pixels.Pixels(images[n].second->index, GFD_LAYOUT_RGBA, error);
        if (!rows) {
            return false;
        }
        const GfdPixelRows& rgba = *gfdPixelRows(rows.get());
        builder.Add(n, rgba.width, rgba.height, [&](uint32_t y, uint8_t* row) {
            std::copy_n(rgba.rows + size_t{y} * rgba.rowBytes, rgba.rowBytes, row);
        });
    }
    return WritePicture(path, builder.Sheet(), png, error);
}

// Sees each frame as it is made, by the report's image index.
using FrameSink = std::function<void(uint32_t index, const GfdFrameView& frame)>;

// Each image K's frame of those `chosen` names to `onFrame` and to BASE-frame-K.png (with `rgba`
// RGBA, else a palette PNG where the frame's colours fit one), and with `sheet` BASE-sheet.png of
// the first of them; with `base` empty nothing is written. The frames are composed in order; with
// `workers` above one the images are decoded ahead and the PNGs written on that many threads.
bool CoalesceFrames(const std::string& base, const DecodedDocument& pixels, const FhDocument& doc,
                    const GfdFrameOptions& frameOptions, unsigned workers, bool sheet, bool rgba,
                    const PngSettings& png, const FrameList& chosen, const FrameSink& onFrame, std::string& error) {
    GfdFrameOptions options = frameOptions;
    options.workers = workers;
    GfdFrames* opened = nullptr;
    GfdError failure{};
    if (gfdFramesOpen(pixels.Doc(), &options, &opened, &failure) != GFD_OK) {
        error = std::string("frames: ") + failure.message;
        return false;
    }
    const FramesPtr frames(opened);
    const GfdCanvas& canvas = *gfdFramesCanvas(frames.get());
    if (canvas.width == 0 || canvas.height == 0) {
        error = "frames: the canvas is empty";
        return false;
    }
    // The frames API composes a frame over the ones before it whether they were asked for or not.
    const auto images = ImagesOf(pixels, doc, chosen);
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
            return WritePicturePng(path, v.width, v.height, v.rgba, !rgba, png, failed);
        };
        if (!base.empty() && !pngs.Add(writeFrame, error)) {
            return false;
        }
        if (onFrame) {
            onFrame(i, view);
        }
        if (sheet && !base.empty() && shown < kSheetMaxImages) {
            sheetBuilder.Add(shown++, view.width, view.height, rows);
        }
    }
    return pngs.Finish(error) &&
        (!sheet || base.empty() || WritePicture(base + "-sheet.png", sheetBuilder.Sheet(), png, error));
}

// What coalescing a file holds at its peak: the canvas the frames are composed on and the one
// frame being written, or with workers a frame being written and an image decoded ahead (its
// indices) on each. Nothing for a canvas the limits refuse, which is not decoded.
uint64_t CoalescingBytes(const InputFile& input, const GfdFrameOptions& options, uint64_t maxPixels, unsigned workers) {
    const FileDocument blocks(input);
    GfdCanvas canvas{};
    if (blocks.Doc() == nullptr || gfdCanvasOf(blocks.Doc(), &options, &canvas, nullptr) != GFD_OK) {
        return 0;
    }
    const uint64_t pixels = uint64_t{canvas.width} * canvas.height;
    const uint64_t perPixel = workers <= 1 ? 2 * 4 : (1 + workers) * 4 + workers;
    return maxPixels != 0 && pixels > maxPixels ? 0 : pixels * perPixel;
}

// {"path":..., "image"|"frame":N, "delay":N|null, "disposal":N|null}: a PNG written.
JsonObject WrittenJson(const std::string& path, const char* what, uint32_t index, const GfdImage* placement) {
    const auto placed = [placement](auto field) {
        return placement != nullptr ? JsonObject(field(*placement)) : JsonObject(nullptr);
    };
    return {{"path", path},
            {what, index},
            {"delay", placed([](const GfdImage& p) { return p.delay; })},
            {"disposal", placed([](const GfdImage& p) { return p.disposal; })}};
}

// Each input's name in the output (render's NAME), by index: its stem, or where an earlier input
// has that, the stem with "~2", "~3", ... after it, the first that is no input's stem, so that two
// inputs never write the same file and an input that meets no other keeps its name. Decided in
// input order, so that which input gets which name does not depend on timing. An input that
// cannot be read writes nothing and keeps its stem.
std::vector<std::string> OutputNames(const std::vector<InputFile>& files) {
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

// Why -o - cannot give the PNG of `files`: standard output takes one file, so one input and one
// image (or frame) of it; empty when it can. An input that cannot be read fails as it would.
std::string OneOutputProblem(const std::vector<InputFile>& files, const RenderOptions& options) {
    const std::string taking = "render: -o - is standard output, which takes one PNG, and ";
    if (files.size() != 1) {
        return taking + std::to_string(files.size()) + " files are given";
    }
    if (!files[0].problem.empty()) {
        return {};
    }
    const FileDocument blocks(files[0]);
    if (blocks.Doc() == nullptr) {
        return {}; // cannot be opened: said as any file's failure is
    }
    const uint32_t images = blocks.ImageCount();
    const uint32_t chosen = options.frames.CountIn(images);
    if (chosen == 1) {
        return {};
    }
    const std::string what = options.coalesce ? "frame" : "image";
    return taking + OneLine(files[0].path) +
        (options.frames.All() ? " has " + std::to_string(images) + " " + what + (images == 1 ? "" : "s")
                              : ": --frames chooses " + std::to_string(chosen) + " of its " + std::to_string(images)) +
        "; choose one with --frames K";
}

// -o -: the PNG writer writes files, so the one PNG is made in a folder of its own and then
// copied to standard output.
class StandardOutputPng {
public:
    StandardOutputPng() {
        std::string pattern = (fs::temp_directory_path(error_) / "giffilter-XXXXXX").string();
        if (!error_ && mkdtemp(pattern.data()) != nullptr) {
            dir_ = pattern;
        }
    }
    ~StandardOutputPng() {
        if (!dir_.empty()) {
            fs::remove_all(dir_, error_);
        }
    }
    StandardOutputPng(const StandardOutputPng&) = delete;
    StandardOutputPng& operator=(const StandardOutputPng&) = delete;

    // Where the PNG is made; empty when no folder could be had.
    const std::string& Dir() const { return dir_; }

    // Copies the PNG made to standard output, `status` unless that fails; nothing when none was made.
    int CopyOut(int status) {
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir_, error_)) {
            if (!entry.is_regular_file()) {
                continue;
            }
            const PartFile removedOnSignal(entry.path().string());
            std::ifstream in(entry.path(), std::ios::binary);
            std::vector<char> buffer(1 << 16);
            while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0) {
                std::cout.write(buffer.data(), in.gcount());
            }
            return FinishStandardOutput(status);
        }
        return status;
    }

private:
    std::error_code error_;
    std::string dir_;
};

// One PNG per image: outDir/NAME-0.png, NAME-1.png, ... and a line per image; with `checksum`
// and no outDir, the lines and sums alone; with outDir "-" the one PNG to standard output.
// A file found under a directory is written at its place under that directory.
int RunRender(const FhFilter* filter, const std::vector<std::string>& inputs, const RenderOptions& options) {
    RemovePartFilesOnSignal();
    SilenceXmpToolkit();
    const std::vector<InputFile> files = ExpandInputs(inputs, options.gifOnly);
    const std::vector<std::string> names = OutputNames(files);

    const bool toStandardOutput = options.outDir == kStandardOutput;
    std::optional<StandardOutputPng> standardOutput;
    if (toStandardOutput) {
        if (const std::string problem = OneOutputProblem(files, options); !problem.empty()) {
            return UsageError(problem);
        }
        standardOutput.emplace();
        if (standardOutput->Dir().empty()) {
            Diagnose(fs::temp_directory_path().string(), "cannot make a folder to make the PNG in");
            return kExitFileFailed;
        }
    }
    // --checksum alone asks for the sums of what would be written, not for the files.
    const bool writing = !options.checksum || !options.outDir.empty();
    const std::string outDir = toStandardOutput ? standardOutput->Dir() : options.outDir.empty() ? "." : options.outDir;
    if (const std::string problem = writing ? MakeDirectory(outDir) : ""; !problem.empty()) {
        Diagnose(outDir, "cannot use as output directory: " + problem);
        return kExitFileFailed;
    }

    MemoryBudget coalescing(kCoalescingBudgetBytes);
    GfdFrameOptions frameOptions{};
    frameOptions.maxCanvasSide = options.maxCanvas;
    frameOptions.clipCanvas = options.clipCanvas;
    // One frame at a time is held: a canvas any larger than the budget still renders, alone.
    frameOptions.budgetBytes = UINT64_MAX;
    // Cores that files leave idle go to each file's frames: never more PNGs written at once than -j.
    const unsigned jobs = options.batch.jobs;
    const unsigned frameWorkers =
        files.size() < jobs ? jobs / static_cast<unsigned>(std::max<size_t>(files.size(), 1)) : 1;
    BatchOptions batch = options.batch;
    batch.printLines = !toStandardOutput;
    batch.failOn = options.failOn;
    const BatchOutcome outcome = RunBatch(files, batch, [&](const InputFile& input, size_t index, FileReport& report) {
        if (writing && !options.json && names[index] != input.stem) {
            report.Print(OneLine(input.path) + ": written under the name " + OneLine(names[index]) +
                         " (an earlier file has " + OneLine(input.stem) + ")");
        }
        // Canvases are large where images are not: a file's whole canvas is held at once.
        const MemoryBudget::Share share =
            coalescing.Take(options.coalesce && input.problem.empty()
                                ? CoalescingBytes(input, frameOptions, options.maxPixels, frameWorkers)
                                : 0);
        const fs::path base = fs::path(outDir) / names[index];
        if (const std::string problem = writing ? MakeDirectory(base.parent_path()) : ""; !problem.empty()) {
            report.Fail(input.path,
                        "cannot make the output directory " + OneLine(base.parent_path().string()) + ": " + problem);
            return;
        }
        ReportOptions reportOptions;
        reportOptions.xmpFlags = options.xmpFlags;
        reportOptions.maxPixels = options.maxPixels;
        reportOptions.limitCanvas = options.coalesce;
        reportOptions.frames = frameOptions;
        reportOptions.detail.checksum = options.checksum;
        reportOptions.detail.frames = options.frames;
        reportOptions.json = options.json;
        // With --json, what was written goes into the file's record rather than its lines.
        JsonObject written = JsonObject::array(), frameSums = JsonObject::array();
        const auto wrote = [&](const std::string& path, const char* what, uint32_t n, const GfdImage* image) {
            written.push_back(WrittenJson(path, what, n, image));
        };
        if (options.coalesce) {
            const FrameSink onFrame = [&](uint32_t k, const GfdFrameView& frame) {
                if (writing) {
                    wrote(base.string() + "-frame-" + std::to_string(k) + ".png", "frame", k, frame.image);
                }
                if (options.checksum && options.json) {
                    frameSums.push_back({{"frame", k}, {"sha256", RgbaSha256(frame)}});
                } else if (options.checksum) {
                    report.Print("  frame " + std::to_string(k) + " sha256: " + RgbaSha256(frame));
                }
            };
            reportOptions.document = [&, onFrame](const DecodedDocument& pixels, const FhDocument& doc,
                                                  std::string& error) {
                const bool done =
                    CoalesceFrames(writing ? base.string() : "", pixels, doc, frameOptions, frameWorkers, options.sheet,
                                   options.rgba, options.png, options.frames, onFrame, error);
                if (done && writing && options.sheet) {
                    written.push_back({{"path", base.string() + "-sheet.png"}, {"sheet", true}});
                }
                return done;
            };
        } else if (writing) {
            reportOptions.image = [&](const DecodedDocument& pixels, const GfdImage& image, uint32_t n,
                                      std::string& error) {
                const std::string name = base.string() + "-" + std::to_string(n);
                if (!WriteImage(name, pixels, image, options.rgba, options.png, error)) {
                    return false;
                }
                wrote(name + ".png", "image", n, &image);
                if (options.rgba) {
                    wrote(name + ".rgba.png", "image", n, &image);
                    written.back()["rgba"] = true;
                }
                return true;
            };
        }
        if (options.sheet && !options.coalesce && writing) {
            reportOptions.document = [&](const DecodedDocument& pixels, const FhDocument& doc, std::string& error) {
                const bool done =
                    WriteSheet(base.string() + "-sheet.png", pixels, doc, options.frames, options.png, error);
                if (done) {
                    written.push_back({{"path", base.string() + "-sheet.png"}, {"sheet", true}});
                }
                return done;
            };
        }
        reportOptions.amendRecord = [&](JsonObject& record) {
            if (names[index] != input.stem) {
                record["name"] = names[index]; // an earlier file has its stem
            }
            record["written"] = written;
            if (options.coalesce && options.checksum) {
                record["frameSha256"] = frameSums;
            }
        };
        ReportFile(filter, input, reportOptions, report);
    });
    const int status = outcome.ExitStatus(options.failOn);
    return toStandardOutput ? standardOutput->CopyOut(status) : status;
}

class RenderCommand : public Command {
public:
    explicit RenderCommand(CLI::App& parent)
        : Command(parent.add_subcommand("render", "Write one PNG per image: DIR/NAME-0.png, NAME-1.png, ...")) {
        CLI::App* render = App();
        inputs_.DeclareFiles(render);
        render
            ->add_option("-o,--output", options_.outDir,
                         "Output directory (created if missing; default: the current one, or with --checksum none, "
                         "and nothing is written); files under a directory keep their place under it; -: the one "
                         "PNG of a file of one image (or --frames K) to standard output")
            ->type_name("DIR");
        render->add_flag("--rgba", options_.rgba,
                         "Also write NAME-N.rgba.png: 8-bit RGBA, the transparent index clear, no palette as grey; "
                         "with --coalesce, every frame as RGBA, also where a palette would hold its colours");
        render->add_flag("--sheet", options_.sheet,
                         "Also write NAME-sheet.png: the file's first 64 images (or frames) in a grid, scaled to fit "
                         "2048x2048");
        render->add_flag("--coalesce", options_.coalesce,
                         "Write NAME-frame-K.png instead: each image's frame as browsers show it, at canvas size; a "
                         "palette PNG where the frame has at most 256 colours, else RGBA");
        render
            ->add_option("--png-level", options_.png.level,
                         "zlib's compression level of the PNGs, 0 (fastest, largest) to 9 (smallest, slowest)")
            ->check(WholeNumber(kPngLevelMin, kPngLevelMax))
            ->capture_default_str()
            ->type_name("N");
        render
            ->add_option("--max-pixels", options_.maxPixels,
                         "Refuse an image of more pixels (and with --coalesce a canvas), and the images after it; 0: "
                         "no limit")
            ->check(WholeNumber(0, UINT64_MAX))
            ->capture_default_str()
            ->type_name("N");
        maxCanvas_ =
            render
                ->add_option(
                    "--max-canvas", options_.maxCanvas,
                    "With --coalesce, refuse a file whose canvas is wider or higher (its frames are not rendered)")
                ->check(WholeNumber(1, UINT16_MAX))
                ->capture_default_str()
                ->type_name("N");
        clipCanvas_ = render->add_flag("--clip-canvas", options_.clipCanvas,
                                       "With --coalesce, cut the canvas to the union of the images on it");
        render->add_flag("--checksum", options_.checksum,
                         "Also each image's SHA-256 of its indices, and with --coalesce each frame's of its RGBA "
                         "bytes; without -o, only the sums: nothing is written");
        AddFramesOption(render, options_.frames, "the PNGs written (with --coalesce the frames), their lines and sums");
        render->add_flag("--json", options_.json,
                         "One JSON object per file, one per line, as info --json gives it, with \"written\": each "
                         "PNG's path, its image (or frame), delay and disposal");
        inputs_.DeclareJobs(render);
        failOn_.Declare(render);
        inputs_.DeclareFilesFrom(render);
        inputs_.DeclareGifOnly(render);
        inputs_.DeclareProgress(render);
        xmp_.Declare(render);
    }

    std::string UsageProblem() override {
        // "-o -" is standard output for a command that writes one file: render of one image.
        if (options_.outDir == kStandardOutput && (options_.rgba || options_.sheet)) {
            return std::string("render: -o - is standard output, which takes one PNG, and ") +
                (options_.rgba ? "--rgba" : "--sheet") +
                " writes another beside each; name a folder (./- for one called -)";
        }
        if (options_.outDir == kStandardOutput && (options_.checksum || options_.json)) {
            return std::string("render: -o - puts the PNG on standard output, where ") +
                (options_.json ? "--json's records" : "--checksum's sums") + " would go too";
        }
        // Only a composed canvas has the limit and the clip: said, not ignored.
        for (const CLI::Option* canvasOption : {maxCanvas_, clipCanvas_}) {
            if (canvasOption->count() > 0 && !options_.coalesce) {
                return "render: " + canvasOption->get_name() + " shapes the composed canvas: it needs --coalesce";
            }
        }
        std::string problem;
        options_.failOn = failOn_.Value(problem);
        return !problem.empty() ? problem : inputs_.Gather("render");
    }

    int Run(const FhFilter* filter) override {
        options_.xmpFlags = xmp_.OpenFlags();
        options_.batch = inputs_.Batch();
        options_.gifOnly = inputs_.gifOnly;
        return RunRender(filter, inputs_.files, options_);
    }

private:
    BatchInputs inputs_;
    RenderOptions options_;
    CLI::Option* maxCanvas_ = nullptr;
    CLI::Option* clipCanvas_ = nullptr;
    FailOnOption failOn_;
    XmpMode xmp_;
};

} // namespace

std::unique_ptr<Command> MakeRenderCommand(CLI::App& parent) { return std::make_unique<RenderCommand>(parent); }

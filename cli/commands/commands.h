// The tool's subcommands. Each returns the process exit status.
#pragma once

#include "outputs/png_writer.h"

#include <giffilter/frames.h>

#include <cstdint>
#include <string>
#include <vector>

enum ExitStatus {
    kExitOk = 0,
    kExitFileFailed = 1, // some file could not be read, was not a GIF, or was aborted; with --strict, was damaged
    kExitUsage = 2,
};

// `xmpFlags` below are the open flags that choose how a file's XMP packet
// comes out: GF_OPEN_XMP_AS_EMBED, GF_OPEN_XMP_AS_PROPS or 0. `inputs` are
// files and directories (every regular file under them); `jobs` files are
// decoded at once, each by its own filter instance.

// 16384 x 16384: a few bytes of GIF can declare 65535 x 65535, minutes of decoding.
inline constexpr uint64_t kDefaultMaxPixels = uint64_t{16384} * 16384;

// Coalescing jobs run side by side while their canvases and images fit in this together; a
// file that needs more runs alone.
inline constexpr uint64_t kCoalescingBudgetBytes = uint64_t{1} << 30;

struct RenderOptions {
    std::string outDir; // empty when not given: the current directory, or with checksum nothing written
    uint32_t xmpFlags = 0;
    unsigned jobs = 1;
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
    bool strict = false;                              // a file with damage or a note fails the run
};

// One PNG per image: outDir/NAME-0.png, NAME-1.png, ... and a line per image; with `checksum`
// and no outDir, the lines and sums alone.
// A file found under a directory is written at its place under that directory.
int runRender(const FhFilter* filter, const std::vector<std::string>& inputs, const RenderOptions& options);

// The render lines alone, or one JSON object per file; nothing written.
struct InfoOptions {
    uint32_t xmpFlags = 0;
    unsigned jobs = 1;
    bool json = false;
    bool extensions = false; // every extension block, in file order
    bool palette = false;    // each image's colour table
    bool checksum = false;   // each image's SHA-256 of its indices
    bool gifOnly = false;    // files that do not begin with "GIF" are skipped, and counted
    bool strict = false;     // a file with damage or a note fails the run
};
int runInfo(const FhFilter* filter, const std::vector<std::string>& inputs, const InfoOptions& options);

// Every output routine call of one file, in order, one per line (a JSON object each with `json`),
// each image's damage record after its last break and the file's notes at the end.
struct TraceOptions {
    uint32_t xmpFlags = 0;
    bool json = false;
    bool strict = false; // damage or a note fails the run
};
int runTrace(const FhFilter* filter, const std::string& file, const TraceOptions& options);

// Decodes both files and says whether every image (with `coalesce`, every frame) is the same:
// exit 0 identical, 1 different (the first image and pixel that differ, and how many), 2 when
// a file cannot be read or is not a GIF.
int runCompare(const FhFilter* filter, const std::string& first, const std::string& second, bool coalesce);

// The raw bytes of the XMP packet of the first image that carries one, to
// `outPath` or, when it is empty or "-", to stdout.
int runXmp(const FhFilter* filter, const std::string& file, const std::string& outPath);

// Running the giffilter tool as a user runs it, from a test's own temporary directory, and the
// files its tests write and read back: GIFs by giflib and by our writer, PNGs, JSON lines.
#pragma once

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/gif_writer.h"

// This build runs under ASan or TSan (gcc says so by a macro, clang by a feature).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kSanitizedBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool kSanitizedBuild = true;
#else
inline constexpr bool kSanitizedBuild = false;
#endif
#else
inline constexpr bool kSanitizedBuild = false;
#endif

struct ToolRun {
    int status = -1;
    std::string out, err;
};

// Runs `command` with sh, stdout captured, stderr to a file.
ToolRun Shell(const std::string& command, const std::filesystem::path& errFile);

std::string ReadText(const std::filesystem::path& path);
void WriteBytes(const std::filesystem::path& path, const std::string& bytes);
std::vector<std::string> Lines(const std::string& text);

// The line that ends a batch of several files: it holds a time, and counts that run's files only.
bool IsBatchSummary(const std::string& line);
// The lines of a run's stderr without that line.
std::vector<std::string> Diagnostics(const std::string& err);
// That line without its time ("giffilter: 3 files: 1 clean, 0 with warnings, 2 failed; 1 image"),
// or empty when there is none.
std::string BatchSummary(const std::string& err);

// A fresh directory per test, with an empty "out" folder the tool runs in.
class CliTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Runs the tool with `args` (already quoted where needed) from inside the output directory.
    // `env`: assignments put before the command, "NAME=value ".
    ToolRun Run(const std::string& args, const std::string& env = {}) const;

    std::string Quoted(const std::filesystem::path& path) const { return "'" + path.string() + "'"; }

    // The names in the output directory, sorted.
    std::vector<std::string> Written() const;

    std::filesystem::path dir_, out_;
};

using Rgb = std::array<uint8_t, 3>;

// One image of a test file; pixels are colour indices, row by row.
struct GifImage {
    uint32_t width;
    uint32_t height;
    std::vector<Rgb> palette; // 2, 4, ... 256 entries
    std::vector<uint8_t> pixels;
    int transparent = -1; // index, or -1 for none
    bool interlaced = false;
};

// Indices from `first` to colours - 1 in a pattern that changes from pixel to pixel and row to row.
std::vector<uint8_t> PatternPixels(uint32_t width, uint32_t height, uint32_t colours, uint32_t first = 0);

// Entries whose three channels differ from one to the next.
std::vector<Rgb> DistinctPalette(uint32_t entries);

// Display rows in the order an interlaced image stores them.
std::vector<uint32_t> InterlacedOrder(uint32_t height);

// Written with giflib. The first image's palette is the global table, later ones carry local tables.
void WriteGif(const std::filesystem::path& path, const std::vector<GifImage>& images);

// A PNG as libpng reads it back, pixels unpacked to one byte each.
struct Png {
    int bitDepth = 0;
    int colourType = 0;
    std::vector<Rgb> palette;
    std::vector<uint8_t> alpha; // tRNS entries, empty when there is no tRNS chunk
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> pixels; // one byte per pixel; four (red, green, blue, alpha) for RGBA
};

bool ReadPng(const std::filesystem::path& path, Png& png);
// The same with every pixel as a viewer shows it: four bytes of red, green, blue, alpha (the
// palette and tRNS looked up); the header fields as stored.
bool ReadPngAsRgba(const std::filesystem::path& path, Png& png);

// The tool over the real filter with an SOAbort at section start `section` (from 0) of each file:
// the environment for Run(), and the option that loads that filter.
std::string AbortAtSection(int section);

#ifdef GIFFILTER_ABORTING_FILTER
inline const std::string kAbortingFilter = "--filter '" GIFFILTER_ABORTING_FILTER "' ";
#endif

// Two images after an XMP packet, written by our own writer.
struct XmpGif {
    std::string packet;
    size_t packetPos = 0;
};

// `moreProperties` go into the packet's description after the title and description.
XmpGif WriteXmpGif(const std::filesystem::path& path, const std::string& moreProperties = "");

// Each line of `text` parsed as JSON.
std::vector<nlohmann::json> JsonLines(const std::string& text);

// Two by two, two colours.
inline const GifImage kSmall{2, 2, DistinctPalette(2), {0, 1, 1, 0}};

// The tool as the build made it.
inline const std::string kTool = GIFFILTER_BUILD_DIR "/giffilter";

// A writer's bytes as a file.
void WriteGifw(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);

// An image of one index at a place on the canvas.
gifw::Image Solid(uint16_t left, uint16_t top, uint16_t width, uint16_t height, uint16_t index);

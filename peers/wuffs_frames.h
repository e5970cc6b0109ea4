// A GIF file as Wuffs decodes it, frame by frame onto an indexed canvas: each
// frame's rectangle (as the file gives it and as Wuffs clips it), how its
// decode_frame ended, and its colour indices: only those decoded from the
// data, an interlaced first frame's rows not copied down for display. For the
// conformance test, the corpus tables and the differential fuzz target, which
// compare ours with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace wuffs_frames {

// An image descriptor as the file gives it.
struct Rect {
    uint32_t left = 0, top = 0, width = 0, height = 0;
    bool interlaced = false;
    int minCodeSize = -1; // the byte after the colour table, -1 when the file ends first
    bool empty() const { return width == 0 || height == 0; }
};

// How Wuffs' decode_frame ended.
enum class FrameEnd {
    Finished,        // ok
    CodeStreamEnded, // "not enough data": every code decoded, the image's data ended first
    Cut,             // the file ends inside the frame
    Rejected,        // an error in the frame's data (a bad code, a bad minimum code size)
    NotDecoded,      // canvas too big here: only its frame config was read
};

struct Frame {
    Rect desc;  // unclipped, read at the frame's descriptor
    Rect shown; // the part inside Wuffs' canvas, which it clips to
    FrameEnd end = FrameEnd::NotDecoded;
    std::string status;      // decode_frame's status message, empty when ok or not decoded
    bool badLzwCode = false; // Rejected with "bad LZW code"
    bool ToItsEnd() const { return end == FrameEnd::Finished || end == FrameEnd::CodeStreamEnded; }
    std::vector<uint8_t> indices; // shown.width * shown.height, row by row
};

struct Reading {
    bool available = false;
    uint32_t canvasWidth = 0, canvasHeight = 0;
    std::vector<Frame> frames; // every frame it started, empty ones too
    std::string stop;          // why it stopped, if not at the trailer
};

// Decodes `gif` with Wuffs; canvases above `maxCanvasPixels` are not decoded,
// their frames only counted. Each frame's rectangle is filled with `fill`
// before its decode_frame, so that two readings with other fills tell which
// pixels Wuffs wrote.
Reading Read(const uint8_t* gif, size_t size, uint64_t maxCanvasPixels, uint8_t fill = 0);

} // namespace wuffs_frames

// A file decoded by the frames API (giffilter/frames.h), for what the tool
// writes and sums: each image's pixels and the composed frames. The tool
// composes nothing and unpacks no row of its own.
#pragma once

#include <giffilter/frames.h>

#include <memory>
#include <string>

struct PixelsFree {
    void operator()(GfdPixels* pixels) const { gfdPixelsFree(pixels); }
};
using PixelsPtr = std::unique_ptr<GfdPixels, PixelsFree>;
struct FramesFree {
    void operator()(GfdFrames* frames) const { gfdFramesFree(frames); }
};
using FramesPtr = std::unique_ptr<GfdFrames, FramesFree>;
struct FrameFree {
    void operator()(GfdFrame* frame) const { gfdFrameFree(frame); }
};
using FramePtr = std::unique_ptr<GfdFrame, FrameFree>;

class DecodedDocument {
public:
    // The document over `stream` from its first byte, decoded by `filter`; empty with `error` set
    // when it cannot be had.
    DecodedDocument(const FhFilter* filter, HostStream* stream, std::string& error);

    const GfdDocument* Doc() const { return doc_.get(); }
    explicit operator bool() const { return doc_ != nullptr; }
    // Image k's pixels in `layout`; null with `error` set (the API's message) when they cannot be had.
    PixelsPtr Pixels(uint32_t k, GfdLayout layout, std::string& error) const;

private:
    struct Free {
        void operator()(GfdDocument* doc) const { gfdFree(doc); }
    };
    std::unique_ptr<GfdDocument, Free> doc_;
};

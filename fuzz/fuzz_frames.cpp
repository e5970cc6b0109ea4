// libFuzzer target: the frames API over every input. The first byte chooses
// the canvas limit, clipping and which frame is asked for again alone; the
// rest is the GIF. Each delivered image's pixels must agree across the three
// layouts and with the image (rows past those delivered 0, colours from its
// palette); frames must keep to the canvas limit, hold only clear or opaque
// pixels, equal themselves when asked for again out of order, and keep to the
// budget. A break prints its kind and ends the process.
#include <cstring>
#include <vector>

#include "fuzz/findings.h"
#include "giffilter/frames.h"

namespace fz {
namespace {

// Images of more pixels are left out: a few bytes declare 65535 x 65535.
constexpr uint64_t kMaxImagePixels = uint64_t(1) << 20;

void Check(bool ok, const char* what, uint32_t image) { FindingIf(!ok, "frames", what, image, 0); }

struct Pixels {
    GfdPixels* handle = nullptr;
    const GfdPixelRows* rows = nullptr;
    Pixels(const GfdDocument* doc, uint32_t k, GfdLayout layout) {
        Check(gfdImagePixels(doc, k, layout, &handle, nullptr) == GFD_OK, "pixels refused", k);
        rows = gfdPixelRows(handle);
    }
    ~Pixels() { gfdPixelsFree(handle); }
    Pixels(const Pixels&) = delete;
    Pixels& operator=(const Pixels&) = delete;
};

void CheckImage(const GfdDocument* doc, uint32_t k) {
    const GfdImage* image = gfdImage(doc, k);
    if (!image->decoded || uint64_t(image->width) * image->height > kMaxImagePixels) return;
    const Pixels delivered(doc, k, GFD_LAYOUT_DELIVERED), indices(doc, k, GFD_LAYOUT_INDICES),
        rgba(doc, k, GFD_LAYOUT_RGBA);
    if (delivered.rows == nullptr || indices.rows == nullptr || rgba.rows == nullptr) return;
    const GfdPixelRows& d = *delivered.rows;
    const GfdPixelRows& i = *indices.rows;
    const GfdPixelRows& c = *rgba.rows;
    Check(d.width == image->width && d.height == image->height, "size other than the image's", k);
    Check(d.rowsDelivered == i.rowsDelivered && i.rowsDelivered == c.rowsDelivered, "rows differ between layouts", k);
    Check(d.rowsDelivered <= d.height, "rows past the height", k);
    const uint32_t depth = d.bitsPerPixel;
    for (uint32_t y = 0; y < d.height; ++y) {
        for (uint32_t x = 0; x < d.width; ++x) {
            const uint8_t* packed = d.rows + size_t(y) * d.rowBytes;
            const uint32_t bit = x * depth;
            const uint8_t index = uint8_t((packed[bit / 8] >> (8 - depth - bit % 8)) & ((1u << depth) - 1));
            const uint8_t got = i.rows[size_t(y) * i.rowBytes + x];
            Check(got == index, "indices other than the delivered rows", k);
            Check(y < i.rowsDelivered || got == 0, "a row never delivered is not 0", k);
            const uint8_t* colour = c.rows + size_t(y) * c.rowBytes + 4 * size_t(x);
            const bool clear = image->transparent && index == image->transparentIndex;
            Check(colour[3] == (clear ? 0 : 255), "alpha other than the transparency", k);
            if (index < image->paletteEntries)
                Check(std::memcmp(colour, image->palette + 3 * size_t(index), 3) == 0, "colour not the palette's", k);
        }
    }
}

// Frame k's bytes, or empty when it was refused.
std::vector<uint8_t> FrameBytes(GfdFrames* frames, uint32_t k) {
    GfdFrame* frame = nullptr;
    if (gfdFrame(frames, k, &frame, nullptr) != GFD_OK) return {};
    const GfdFrameView* v = gfdFrameView(frame);
    std::vector<uint8_t> bytes(v->rgba, v->rgba + size_t(v->width) * v->height * 4);
    for (size_t p = 3; p < bytes.size(); p += 4) Check(bytes[p] == 0 || bytes[p] == 255, "alpha neither 0 nor 255", k);
    gfdFrameFree(frame);
    return bytes;
}

void CheckFrames(const GfdDocument* doc, uint8_t choice) {
    GfdFrameOptions options{};
    options.maxCanvasSide = 16u << (choice & 3); // 16 to 128 a side
    options.clipCanvas = (choice >> 2) & 1;
    GfdCanvas canvas{};
    const GfdStatus limit = gfdCanvasOf(doc, &options, &canvas, nullptr);
    GfdFrames* frames = nullptr;
    const GfdStatus opened = gfdFramesOpen(doc, &options, &frames, nullptr);
    Check(opened == limit, "frames open other than the canvas says", 0);
    const bool past =
        canvas.frameCount != 0 && (canvas.width > options.maxCanvasSide || canvas.height > options.maxCanvasSide);
    Check((limit == GFD_ERROR_CANVAS_LIMIT) == past, "canvas limit misjudged", 0);
    if (opened != GFD_OK) return;
    Check(canvas.left + canvas.width <= canvas.screenWidth && canvas.top + canvas.height <= canvas.screenHeight,
          "canvas off the screen", 0);
    std::vector<std::vector<uint8_t>> inOrder;
    const GfdInfo* info = gfdInfo(doc);
    for (uint32_t k = 0; k < info->imageCount; ++k) inOrder.push_back(FrameBytes(frames, k));
    if (!inOrder.empty()) {
        const uint32_t again = (choice >> 3) % inOrder.size();
        Check(FrameBytes(frames, again) == inOrder[again], "a frame asked for again differs", again);
    }
    gfdFramesFree(frames);

    // A budget of one frame: a second one held at once is refused, and given once the first goes.
    options.budgetBytes = uint64_t(canvas.width) * canvas.height * 4;
    if (options.budgetBytes == 0 || info->imageCount == 0 || !gfdImage(doc, 0)->decoded) return;
    if (gfdFramesOpen(doc, &options, &frames, nullptr) != GFD_OK) return;
    GfdFrame *first = nullptr, *second = nullptr;
    if (gfdFrame(frames, 0, &first, nullptr) == GFD_OK) {
        Check(gfdFrame(frames, 0, &second, nullptr) == GFD_ERROR_BUDGET, "a frame past the budget", 0);
        gfdFrameFree(first);
        Check(gfdFrame(frames, 0, &second, nullptr) == GFD_OK, "budget not given back", 0);
        gfdFrameFree(second);
    }
    gfdFramesFree(frames);
}

} // namespace
} // namespace fz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 20)) return 0;
    // Loaded once: a filter unloaded and loaded again each input would take its coverage counters along.
    static FhFilter* const filter = fhFilterLoad(GIFFILTER_FUZZ_FILTER_PATH, GF_INTERFACE_VERSION, nullptr, 0);
    GfdOptions options{};
    options.filter = filter;
    GfdDocument* doc = nullptr;
    if (gfdOpenMemory(data + 1, size - 1, &options, &doc, nullptr) != GFD_OK) return 0;
    const GfdInfo* info = gfdInfo(doc);
    for (uint32_t k = 0; k < info->imageCount; ++k) fz::CheckImage(doc, k);
    fz::CheckFrames(doc, data[0]);
    gfdFree(doc);
    return 0;
}

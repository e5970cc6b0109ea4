// The canvas limit and GfdFrames: a document's frames composed in order, each
// frame a handle that owns its pixels and counts against the frames' budget.
#include <atomic>
#include <cerrno>
#include <cstring>
#include <future>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include "compose.h"
#include "export.h"
#include "gfd_error.h"
#include "giffilter/frames.h"
#include "image_decode.h"

namespace {

// The bytes the frames of one GfdFrames hold, shared with each frame so that a
// frame may be freed on any thread, and after its GfdFrames.
struct Budget {
    const uint64_t capacity;
    std::atomic<uint64_t> held{0};

    explicit Budget(uint64_t bytes) : capacity(bytes) {}
    bool Take(uint64_t bytes) {
        uint64_t now = held.load();
        do {
            if (bytes > capacity || now > capacity - bytes) return false;
        } while (!held.compare_exchange_weak(now, now + bytes));
        return true;
    }
    void GiveBack(uint64_t bytes) { held.fetch_sub(bytes); }
};

GfdFrameOptions WithDefaults(const GfdFrameOptions* options) {
    GfdFrameOptions o = options != nullptr ? *options : GfdFrameOptions{};
    if (o.maxCanvasSide == 0) o.maxCanvasSide = GFD_DEFAULT_MAX_CANVAS_SIDE;
    if (o.budgetBytes == 0) o.budgetBytes = GFD_DEFAULT_FRAME_BUDGET;
    return o;
}

std::string SizeText(uint32_t width, uint32_t height) { return std::to_string(width) + "x" + std::to_string(height); }

GfdStatus CheckedCanvas(const GfdDocument& doc, const GfdFrameOptions& o, GfdCanvas& out, GfdError* error) {
    out = fh::CanvasOf(doc, o.clipCanvas != 0);
    // Without a frame nothing is composed, on any canvas.
    if (out.frameCount == 0 || (out.width <= o.maxCanvasSide && out.height <= o.maxCanvasSide)) return GFD_OK;
    const std::string what = o.clipCanvas != 0 ? "the images' union, " : "the canvas, ";
    return fh::Fail(error, GFD_ERROR_CANVAS_LIMIT, 0,
                    what + SizeText(out.width, out.height) + ", is past the limit of " +
                        std::to_string(o.maxCanvasSide) + " a side");
}

} // namespace

// A canvas's RGBA bytes, shared by the frame that shows it and the GfdFrames
// that composes on: the GfdFrames writes only to a canvas no frame holds.
using CanvasBytes = std::shared_ptr<std::vector<uint8_t>>;

namespace {

// Image k's rows drawn onto `pixels`, decoded only as far as they show; with
// `pixels` null, kept for drawing later.
struct Drawing {
    uint8_t* pixels;
    const GfdCanvas* canvas;
    fh::Span span;
    fh::ColourTable colours;
    std::vector<uint8_t> indices; // one image row unpacked
    std::vector<uint8_t> kept;    // with `pixels` null: the rows that show, span.width indices each
    uint32_t depth;
    uint32_t rowsDrawn;
    bool ready;
};

// A decode made ahead of its frame: the drawing, and how it ended.
struct Ahead {
    Drawing drawing;
    uint32_t abortCode = 0;
    GfdStatus status = GFD_OK;
    GfdError error{};
};

} // namespace

struct GfdFrame {
    GfdFrameView view{};
    CanvasBytes pixels;
    std::shared_ptr<Budget> budget;
    uint64_t bytes = 0;
    ~GfdFrame() {
        if (budget) budget->GiveBack(bytes);
    }
};

struct GfdFrames {
    const GfdDocument* doc = nullptr;
    GfdCanvas canvas{};
    std::shared_ptr<Budget> budget;
    // The canvas with frames 0 .. next-1 drawn, image next-1's disposal not yet
    // applied: that waits for the next frame, so that a canvas no frame holds
    // any more is composed on in place. Null: the clear canvas before frame 0.
    CanvasBytes shown;
    CanvasBytes beforeShown; // with a disposal 3 pending: the canvas before image next-1
    uint32_t next = 0;
    uint32_t workers = 1;
    // Images being decoded ahead, by index; last, so that they finish before
    // what they read of this is gone.
    std::map<uint32_t, std::future<std::unique_ptr<Ahead>>> ahead;
};

namespace {

bool BeginDrawing(void* ctx, const fh::DecodedImage& image) {
    auto* d = static_cast<Drawing*>(ctx);
    d->colours = fh::ColoursOf(image);
    d->depth = image.header.bitsPerPixel;
    try {
        d->indices.assign(image.header.width, 0);
        // Reserved whole, so that no row kept inside the filter's call allocates.
        if (d->pixels == nullptr) d->kept.reserve(size_t(d->span.width) * d->span.height);
    } catch (const std::bad_alloc&) {
        return false;
    }
    d->ready = true;
    return true;
}

bool DrawRow(void* ctx, uint32_t y, const uint8_t* packed) {
    auto* d = static_cast<Drawing*>(ctx);
    if (y < d->span.imageY) return true;
    const uint32_t row = y - d->span.imageY;
    if (row >= d->span.height) return false;                 // the rest lies below the canvas
    const uint32_t through = d->span.imageX + d->span.width; // of the image's pixels, those needed
    fh::UnpackRow(packed, through, d->depth, d->indices.data());
    const uint8_t* shown = d->indices.data() + d->span.imageX;
    if (d->pixels != nullptr)
        fh::DrawRow(d->pixels, *d->canvas, d->span, row, shown, d->colours);
    else
        d->kept.insert(d->kept.end(), shown, shown + d->span.width);
    ++d->rowsDrawn;
    return true;
}

// Decodes image k into `d`, whose span is not empty; GFD_OK, or the failure said into `error`.
GfdStatus DecodeInto(const GfdDocument& doc, uint32_t k, Drawing& d, uint32_t& abortCode, GfdError* error) {
    const fh::DecodedImage decoded = fh::DecodeImage(doc, k, fh::RowSink{&d, BeginDrawing, DrawRow});
    if (decoded.status == GFD_OK && !d.ready)
        return fh::Fail(error, GFD_ERROR_MEMORY, ENOMEM, "out of memory for image " + std::to_string(k));
    if (decoded.status != GFD_OK)
        return fh::Fail(error, decoded.status, decoded.status == GFD_ERROR_MEMORY ? ENOMEM : 0,
                        fh::DecodeFailure(decoded, k));
    abortCode = decoded.abortCode;
    return GFD_OK;
}

// The decode of image k begun ahead, waited for; null when none was begun.
std::unique_ptr<Ahead> TakeAhead(GfdFrames& f, uint32_t k) {
    const auto found = f.ahead.find(k);
    if (found == f.ahead.end()) return nullptr;
    std::future<std::unique_ptr<Ahead>> decode = std::move(found->second);
    f.ahead.erase(found);
    return decode.get();
}

// Draws image k onto `pixels`; GFD_OK with what the view tells of it.
GfdStatus Draw(GfdFrames& f, uint32_t k, uint8_t* pixels, GfdFrameView* view, GfdError* error) {
    const GfdImage& image = f.doc->images[k];
    uint32_t abortCode = 0;
    Drawing d{pixels, &f.canvas, fh::SpanOn(f.canvas, image), {}, {}, {}, 0, 0, false};
    if (d.span.empty()) return GFD_OK; // nothing of it shows: it is not decoded
    if (const std::unique_ptr<Ahead> ahead = TakeAhead(f, k)) {
        if (ahead->status != GFD_OK) {
            if (error != nullptr) *error = ahead->error;
            return ahead->status;
        }
        const Drawing& kept = ahead->drawing;
        for (uint32_t row = 0; row < kept.rowsDrawn; ++row)
            fh::DrawRow(pixels, f.canvas, kept.span, row, kept.kept.data() + size_t(row) * kept.span.width,
                        kept.colours);
        d.rowsDrawn = kept.rowsDrawn;
        abortCode = ahead->abortCode;
    } else if (const GfdStatus status = DecodeInto(*f.doc, k, d, abortCode, error); status != GFD_OK) {
        return status;
    }
    if (view != nullptr) {
        view->rowsDrawn = d.rowsDrawn;
        view->abortCode = abortCode;
    }
    return GFD_OK;
}

// With workers, begins the decodes of the images from k on that the frames in
// order will draw, up to one a worker; those of images before k are dropped.
void DecodeAhead(GfdFrames& f, uint32_t k) {
    if (f.workers <= 1) return;
    while (!f.ahead.empty() && f.ahead.begin()->first < k) f.ahead.erase(f.ahead.begin());
    const uint32_t end = uint32_t(std::min<uint64_t>(uint64_t(k) + f.workers, f.doc->images.size()));
    for (uint32_t j = k; j < end; ++j) {
        const GfdImage& image = f.doc->images[j];
        const fh::Span span = fh::SpanOn(f.canvas, image);
        if (!image.decoded || span.empty() || f.ahead.count(j) != 0) continue;
        const GfdDocument* doc = f.doc;
        const GfdCanvas* canvas = &f.canvas;
        try {
            f.ahead.emplace(j, std::async(std::launch::async, [doc, canvas, span, j] {
                                auto ahead = std::make_unique<Ahead>();
                                ahead->drawing = Drawing{nullptr, canvas, span, {}, {}, {}, 0, 0, false};
                                ahead->status = DecodeInto(*doc, j, ahead->drawing, ahead->abortCode, &ahead->error);
                                return ahead;
                            }));
        } catch (const std::system_error&) {
            return; // no thread to be had: the rest decode as their frames are composed
        }
    }
}

CanvasBytes NewCanvas(const GfdFrames& f) {
    return std::make_shared<std::vector<uint8_t>>(size_t(f.canvas.width) * f.canvas.height * 4, uint8_t{0});
}

// Brings `shown` to the canvas before frame `next`, one no frame holds: image
// next-1's disposal applied to it, on a copy where a frame still shows it.
void ApplyDisposal(GfdFrames& f) {
    const GfdImage* last = f.next != 0 ? &f.doc->images[f.next - 1] : nullptr;
    if (f.beforeShown) {
        f.shown = std::move(f.beforeShown); // back to what it was
    } else if (!f.shown) {
        f.shown = NewCanvas(f);
    } else if (f.shown.use_count() > 1) {
        f.shown = std::make_shared<std::vector<uint8_t>>(*f.shown);
    }
    if (last != nullptr && last->decoded && last->disposal == fh::kDisposalBackground)
        fh::ClearSpan(f.shown->data(), f.canvas, fh::SpanOn(f.canvas, *last));
}

// Brings `shown` to the canvas before frame k, drawn on in place: from the
// start, or from the frames already in it when k lies after them. Images the
// filter did not deliver are left out, as every reader of the delivered images
// leaves them.
GfdStatus AdvanceTo(GfdFrames& f, uint32_t k, GfdError* error) {
    if (k < f.next) {
        f.shown.reset();
        f.beforeShown.reset();
        f.next = 0;
    }
    ApplyDisposal(f);
    for (; f.next < k; ++f.next) {
        const GfdImage& image = f.doc->images[f.next];
        if (!image.decoded || image.disposal == fh::kDisposalPrevious) continue;
        // Drawn then cleared is cleared: such an image need not be decoded.
        if (image.disposal == fh::kDisposalBackground) {
            fh::ClearSpan(f.shown->data(), f.canvas, fh::SpanOn(f.canvas, image));
            continue;
        }
        if (const GfdStatus status = Draw(f, f.next, f.shown->data(), nullptr, error); status != GFD_OK) return status;
    }
    return GFD_OK;
}

} // namespace

FH_EXPORT GfdStatus gfdCanvasOf(const GfdDocument* doc, const GfdFrameOptions* options, GfdCanvas* out,
                                GfdError* error) {
    if (error != nullptr) *error = GfdError{};
    if (doc == nullptr || out == nullptr) return fh::Fail(error, GFD_ERROR_ARGUMENT, 0, "no document or no canvas");
    return CheckedCanvas(*doc, WithDefaults(options), *out, error);
}

FH_EXPORT GfdStatus gfdFramesOpen(const GfdDocument* doc, const GfdFrameOptions* options, GfdFrames** out,
                                  GfdError* error) {
    if (!fh::BeginCall(out, error)) return GFD_ERROR_ARGUMENT;
    if (doc == nullptr) return fh::Fail(error, GFD_ERROR_ARGUMENT, 0, "no document");
    if (!doc->decoded) return fh::Fail(error, GFD_ERROR_ARGUMENT, 0, "the document was opened with its blocks only");
    const GfdFrameOptions o = WithDefaults(options);
    GfdCanvas canvas{};
    if (const GfdStatus status = CheckedCanvas(*doc, o, canvas, error); status != GFD_OK) return status;
    try {
        auto frames = std::make_unique<GfdFrames>();
        frames->doc = doc;
        frames->canvas = canvas;
        frames->budget = std::make_shared<Budget>(o.budgetBytes);
        frames->workers = o.workers;
        *out = frames.release();
        return GFD_OK;
    } catch (const std::bad_alloc&) {
        return fh::Fail(error, GFD_ERROR_MEMORY, ENOMEM, "out of memory");
    }
}

FH_EXPORT const GfdCanvas* gfdFramesCanvas(const GfdFrames* frames) {
    return frames != nullptr ? &frames->canvas : nullptr;
}

FH_EXPORT GfdStatus gfdFrame(GfdFrames* f, uint32_t k, GfdFrame** out, GfdError* error) {
    if (!fh::BeginCall(out, error)) return GFD_ERROR_ARGUMENT;
    if (f == nullptr) return fh::Fail(error, GFD_ERROR_ARGUMENT, 0, "no frames");
    if (const GfdStatus status = fh::CheckDecoded(f->doc, k, error); status != GFD_OK) return status;
    const uint64_t bytes = uint64_t(f->canvas.width) * f->canvas.height * 4;
    if (!f->budget->Take(bytes))
        return fh::Fail(error, GFD_ERROR_BUDGET, 0,
                        "frame " + std::to_string(k) + " needs " + std::to_string(bytes) + " bytes beside the " +
                            std::to_string(f->budget->held.load()) + " held; the budget is " +
                            std::to_string(f->budget->capacity));
    std::unique_ptr<GfdFrame> frame;
    try {
        frame = std::make_unique<GfdFrame>();
        frame->budget = f->budget;
        frame->bytes = bytes;
        GfdFrameView& view = frame->view;
        view.index = k;
        view.width = f->canvas.width;
        view.height = f->canvas.height;
        view.image = &f->doc->images[k];
        DecodeAhead(*f, k);
        GfdStatus status = AdvanceTo(*f, k, error);
        // Disposal 3 puts back the canvas before image k: kept aside before it is drawn.
        if (status == GFD_OK && view.image->disposal == fh::kDisposalPrevious)
            f->beforeShown = std::make_shared<std::vector<uint8_t>>(*f->shown);
        if (status == GFD_OK) status = Draw(*f, k, f->shown->data(), &view, error);
        if (status != GFD_OK) {
            f->next = UINT32_MAX; // the canvas is half made: the next frame starts again from the first
            return status;        // the frame gives its bytes back as it goes
        }
        f->next = k + 1;
        frame->pixels = f->shown;
        view.rgba = frame->pixels->empty() ? nullptr : frame->pixels->data();
    } catch (const std::bad_alloc&) {
        if (!frame) f->budget->GiveBack(bytes);
        f->next = UINT32_MAX;
        return fh::Fail(error, GFD_ERROR_MEMORY, ENOMEM,
                        "out of memory for frame " + std::to_string(k) + ", " +
                            SizeText(f->canvas.width, f->canvas.height));
    }
    *out = frame.release();
    return GFD_OK;
}

FH_EXPORT void gfdFramesFree(GfdFrames* frames) { delete frames; }

FH_EXPORT const GfdFrameView* gfdFrameView(const GfdFrame* frame) { return frame != nullptr ? &frame->view : nullptr; }

FH_EXPORT void gfdFrameFree(GfdFrame* frame) { delete frame; }

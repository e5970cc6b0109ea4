// gfdImagePixels: one image decoded again on its own, kept in the layout asked for.
#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "colours.h"
#include "export.h"
#include "gfd_error.h"
#include "giffilter/frames.h"
#include "image_decode.h"

// view.rows points into rows, so the view is good only as long as this object, and rows must not
// be resized once it is set.
struct GfdPixels {
    GfdPixelRows view{};
    std::vector<uint8_t> rows;
};

namespace {

// Context of both sink callbacks during one decode. pixels is borrowed: gfdImagePixels frees it on
// failure or hands it to the caller.
struct Keeping {
    GfdPixels* pixels;
    fh::ColourTable colours;
    std::vector<uint8_t> indices; // one row unpacked
    bool ready;                   // the buffers are allocated
};

// Sizes the buffers for the delivered header; rows never delivered stay index 0.
bool begin(void* ctx, const fh::DecodedImage& image) {
    auto* k = static_cast<Keeping*>(ctx);
    GfdPixelRows& v = k->pixels->view;
    v.width = image.header.width;
    v.height = image.header.height;
    v.bitsPerPixel = image.header.bitsPerPixel;
    // Rounded up to whole bytes: 10 pixels of 4 bits take 5 bytes, 10 pixels of 1 bit take 2.
    const uint64_t delivered = (uint64_t(v.width) * v.bitsPerPixel + 7) / 8;
    const uint64_t rowBytes = v.layout == GFD_LAYOUT_DELIVERED ? delivered
        : v.layout == GFD_LAYOUT_INDICES                       ? uint64_t(v.width)
                                                               : uint64_t(v.width) * 4;
    v.rowBytes = uint32_t(rowBytes);
    k->colours = fh::ColoursOf(image);
    try {
        k->pixels->rows.assign(size_t(rowBytes * v.height), 0);
        k->indices.assign(v.width, 0);
    } catch (const std::bad_alloc&) {
        // ready stays false, which is how gfdImagePixels learns of this failure, since DecodeImage
        // still reports GFD_OK.
        return false;
    }
    // Zero bytes already mean index 0 in the other layouts, but in RGBA they need not be its
    // colour, so that colour is written into each pixel.
    if (v.layout == GFD_LAYOUT_RGBA) {
        for (size_t p = 0; p < size_t(v.width) * v.height; ++p)
            std::memcpy(k->pixels->rows.data() + 4 * p, k->colours.rgba[0], 4);
    }
    k->ready = true;
    return true;
}

// Collect passes on no row at or past the header's height, so out stays inside the buffer that
// begin sized.
bool Row(void* ctx, uint32_t y, const uint8_t* packed) {
    auto* k = static_cast<Keeping*>(ctx);
    const GfdPixelRows& v = k->pixels->view;
    uint8_t* out = k->pixels->rows.data() + size_t(y) * v.rowBytes;
    if (v.layout == GFD_LAYOUT_DELIVERED) {
        std::memcpy(out, packed, v.rowBytes);
        return true;
    }
    // Indices are unpacked straight into the result; RGBA needs the scratch row, as each index
    // byte becomes 4 bytes of output.
    uint8_t* indices = v.layout == GFD_LAYOUT_INDICES ? out : k->indices.data();
    fh::UnpackRow(packed, v.width, v.bitsPerPixel, indices);
    if (v.layout == GFD_LAYOUT_RGBA) {
        for (uint32_t x = 0; x < v.width; ++x) std::memcpy(out + 4 * size_t(x), k->colours.rgba[indices[x]], 4);
    }
    return true;
}

} // namespace

FH_EXPORT GfdStatus gfdImagePixels(const GfdDocument* doc, uint32_t k, GfdLayout layout, GfdPixels** out,
                                   GfdError* error) {
    if (!fh::BeginCall(out, error)) return GFD_ERROR_ARGUMENT;
    if (const GfdStatus status = fh::CheckDecoded(doc, k, error); status != GFD_OK) return status;
    if (layout != GFD_LAYOUT_DELIVERED && layout != GFD_LAYOUT_INDICES && layout != GFD_LAYOUT_RGBA)
        return fh::Fail(error, GFD_ERROR_ARGUMENT, 0, "no such layout: " + std::to_string(int(layout)));
    GfdPixels* pixels = new (std::nothrow) GfdPixels{};
    if (pixels == nullptr) return fh::Fail(error, GFD_ERROR_MEMORY, ENOMEM, "out of memory");
    pixels->view.image = k;
    // Must be set before the decode, because begin sizes the buffers by it.
    pixels->view.layout = layout;
    Keeping keeping{pixels, {}, {}, false};
    const fh::DecodedImage image = fh::DecodeImage(*doc, k, fh::RowSink{&keeping, begin, Row});
    GfdStatus status = image.status;
    if (status == GFD_OK && !keeping.ready) {
        status = fh::Fail(error, GFD_ERROR_MEMORY, ENOMEM, "out of memory for image " + std::to_string(k));
    } else if (status != GFD_OK) {
        fh::Fail(error, status, status == GFD_ERROR_MEMORY ? ENOMEM : 0, fh::DecodeFailure(image, k));
    }
    // *out is still null from BeginCall, so the caller has nothing to free.
    if (status != GFD_OK) {
        delete pixels;
        return status;
    }
    // GFD_OK does not promise a full image: rowsDelivered below the height, or a non-zero
    // abortCode, shows that the rows ended early.
    pixels->view.rowsDelivered = image.rowsDelivered;
    pixels->view.abortCode = image.abortCode;
    pixels->view.rows = pixels->rows.empty() ? nullptr : pixels->rows.data();
    *out = pixels;
    return GFD_OK;
}

// The view is borrowed from pixels and ends with gfdPixelsFree.
FH_EXPORT const GfdPixelRows* gfdPixelRows(const GfdPixels* pixels) {
    return pixels != nullptr ? &pixels->view : nullptr;
}

FH_EXPORT void gfdPixelsFree(GfdPixels* pixels) { delete pixels; }

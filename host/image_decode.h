// One image of a decoded document decoded again on its own: a filter instance
// opened over the document's bytes, the image's section record put back, then
// the section start and the reads, each row handed on as it comes.
#pragma once

#include <cstdint>
#include <string>

#include "document_state.h"

namespace fh {

// What the section delivered before its rows, and how its reads ended.
struct DecodedImage {
    GfdStatus status = GFD_OK; // GFD_ERROR_FILTER when the section is not the image asked for
    GifBitmapHeader header{};
    uint32_t paletteEntries = 0;
    uint8_t palette[768] = {};
    uint32_t rowsDelivered = 0;
    uint32_t abortCode = 0;
};

// Where the rows go. Plain callbacks: `row` runs inside the filter's calls, so
// neither may throw.
struct RowSink {
    void* ctx;
    // Sees the header and palette before any row; false: no row is read.
    bool (*begin)(void* ctx, const DecodedImage& image);
    // Row y (display order), packed as delivered; false when no further row is
    // wanted, which ends the decode.
    bool (*row)(void* ctx, uint32_t y, const uint8_t* packed);
};

// The header describes rows that can be unpacked: 1, 2, 4 or 8 bits a pixel.
bool Unpackable(const GifBitmapHeader& header);

// GFD_OK when image k of `doc` can be decoded again: the document was decoded
// and the filter delivered image k; else the status, said into `error`.
GfdStatus CheckDecoded(const GfdDocument* doc, uint32_t k, GfdError* error);

// Why DecodeImage gave `image` a status other than GFD_OK, in a line.
std::string DecodeFailure(const DecodedImage& image, uint32_t k);

// Image k, which the document's first pass decoded (GfdImage.decoded).
DecodedImage DecodeImage(const GfdDocument& doc, uint32_t k, const RowSink& sink);

} // namespace fh

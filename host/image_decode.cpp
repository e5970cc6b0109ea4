/*
 * Decodes one image again through a filter session of its own and hands its rows to a sink.
 * DecodeImage opens the session over the document's bytes, puts the section record back, starts
 * the section and lets ReadRows drive the reads. The filter's output comes back through Collect,
 * which fills the DecodedImage and the Reading they share. A matching header must have arrived
 * before the sink's begin is asked, and begin must accept before rows are read. CheckDecoded
 * belongs before a decode, DecodeFailure after one that failed.
 */
#include "image_decode.h"

#include <cstring>

#include "gfd_error.h"

namespace fh {

namespace {

// Guards against a filter that never ends a section.
constexpr uint32_t kReadCallsBeyondHeight = 2;
constexpr uint32_t kMaxPaletteEntries = 256;

// State of one decode, which Collect reaches through params.ctx. It points at locals of
// DecodeImage and must not outlive that call.
struct Reading {
    DecodedImage* image;
    const RowSink* sink;
    bool headerSeen;
    bool stop;        // the sink wants no further row
    uint16_t ended;   // the break that ended the section, 0 before
    uint32_t rowsNow; // rows of the latest read call
};

int16_t Collect(void* ctx, const FhCall* call, int16_t policyAnswer) {
    auto* r = static_cast<Reading*>(ctx);
    DecodedImage& image = *r->image;
    switch (call->id) {
        case SO_IMAGE_HEADER:
            if (call->data != nullptr && !r->headerSeen) {
                std::memcpy(&image.header, call->data, sizeof image.header);
                r->headerSeen = true;
            }
            break;
        case SO_PALETTE_ENTRY:
            // The palette holds 768 bytes, so entry 255 fills bytes 765 to 767 and a 257th entry
            // is dropped.
            if (image.paletteEntries < kMaxPaletteEntries) {
                uint8_t* rgb = &image.palette[3 * image.paletteEntries++];
                for (int c = 0; c < 3; ++c) rgb[c] = uint8_t(call->args[c]);
            }
            break;
        case SO_ROW_DATA:
            // Counts dropped rows too, so that ReadRows sees the call did something.
            ++r->rowsNow;
            // Until a header arrives the height is 0 and rows are dropped; afterwards this keeps
            // the row number below the height the sink was shown.
            if (call->data != nullptr && !r->stop && image.rowsDelivered < image.header.height) {
                r->stop = !r->sink->row(r->sink->ctx, image.rowsDelivered, static_cast<const uint8_t*>(call->data));
                ++image.rowsDelivered;
            }
            break;
        case SO_BREAK:
            if (call->args[0] == GF_BREAK_END_OF_FILE || call->args[0] == GF_BREAK_NEXT_IMAGE)
                r->ended = uint16_t(call->args[0]);
            // 1 ends the read call once the sink has enough; otherwise the break policy decides.
            return r->stop ? int16_t(1) : policyAnswer;
        case SO_ABORT:
            image.abortCode = uint32_t(call->args[0]);
            break;
        default:
            break;
    }
    return policyAnswer;
}

// The section's reads, until its last break, an abort, or the sink has enough.
void ReadRows(FhSession* s, Reading& reading) {
    // A height of 5 allows at most 7 read calls, even if no closing break comes.
    const uint64_t maxCalls = uint64_t(reading.image->header.height) + kReadCallsBeyondHeight;
    for (uint64_t calls = 0; calls < maxCalls && reading.ended == 0 && !reading.stop; ++calls) {
        reading.rowsNow = 0;
        if (fhSessionRead(s) != FH_CALL_OK) return;
        if (reading.rowsNow == 0 && reading.ended == 0) return; // a call that did nothing
    }
}

} // namespace

GfdStatus CheckDecoded(const GfdDocument* doc, uint32_t k, GfdError* error) {
    if (doc == nullptr) return Fail(error, GFD_ERROR_ARGUMENT, 0, "no document");
    if (!doc->decoded) return Fail(error, GFD_ERROR_ARGUMENT, 0, "the document was opened with its blocks only");
    if (k >= doc->images.size() || !doc->images[k].decoded)
        return Fail(error, GFD_ERROR_NOT_DELIVERED, 0, "the filter delivered no image " + std::to_string(k));
    return GFD_OK;
}

std::string DecodeFailure(const DecodedImage& image, uint32_t k) {
    const std::string which = "image " + std::to_string(k);
    if (image.status == GFD_ERROR_MEMORY) return "out of memory for " + which;
    if (image.abortCode != 0)
        return which + ": the filter aborted (code " + std::to_string(image.abortCode) + ") before its rows";
    // The size field starts at 0, so a non-zero value means a header was copied in.
    if (image.header.size != 0 && !Unpackable(image.header))
        return which + ": rows of " + std::to_string(image.header.bitsPerPixel) + " bits cannot be unpacked";
    return which + ": the filter did not deliver it again from its section's record";
}

bool Unpackable(const GifBitmapHeader& h) {
    const uint32_t bits = h.bitsPerPixel;
    return h.width > 0 && h.height > 0 && (bits == 1 || bits == 2 || bits == 4 || bits == 8);
}

// Reads images[k] and sectionRecords[k] without a range check, so CheckDecoded must have passed
// for k.
DecodedImage DecodeImage(const GfdDocument& doc, uint32_t k, const RowSink& sink) {
    DecodedImage image;
    image.status = GFD_ERROR_FILTER;
    Reading reading{&image, &sink, false, false, 0, 0};
    HostStream* stream = fhStreamFromMemory(doc.bytes.data(), doc.bytes.size());
    if (stream == nullptr) {
        image.status = GFD_ERROR_MEMORY;
        return image;
    }
    // An instance of its own for each image: nothing is shared between two
    // decodes, which may run on two threads.
    FhParams params{};
    params.breakPolicy = FH_BREAKS_CONTINUE;
    params.onCall = Collect;
    params.ctx = &reading;
    FhSession* s = fhSessionBegin(doc.filter, &params);
    int16_t opened = GF_OPEN_WRONG_TYPE_OR_NO_MEMORY;
    if (s != nullptr && fhSessionOpen(s, stream, GF_FILTER_ID, &opened) == FH_CALL_OK && opened == GF_OPEN_OK) {
        fhSessionSetData(s, doc.sectionRecords[k].data());
        const bool started = fhSessionSection(s) == FH_CALL_OK;
        const GfdImage& expected = doc.images[k];
        if (started && reading.headerSeen && image.header.width == expected.width &&
            image.header.height == expected.height && Unpackable(image.header)) {
            // Set before the rows: an abort or early end after this point leaves GFD_OK, and
            // rowsDelivered tells how far the decode got.
            image.status = GFD_OK;
            if (sink.begin(sink.ctx, image)) ReadRows(s, reading);
        }
    }
    fhSessionEnd(s); // closes what the filter has open
    // Closed last, because the session was opened over this stream.
    stream->Close(stream);
    return image;
}

} // namespace fh

/*
 * Turns the frames API's status codes and out-parameters into owning pointers, with a failed
 * call's message copied to `error`.
 */
#include "inputs/decoded_document.h"

DecodedDocument::DecodedDocument(const FhFilter* filter, HostStream* stream, std::string& error) {
    GfdOptions options{};
    options.filter = filter;
    GfdDocument* doc = nullptr;
    GfdError failure{};
    if (gfdOpenStream(stream, &options, &doc, &failure) != GFD_OK) {
        error = failure.message;
    }
    // Runs after a failure too, so whatever the call left in `doc`, null included, is owned.
    doc_.reset(doc);
}

PixelsPtr DecodedDocument::Pixels(uint32_t k, GfdLayout layout, std::string& error) const {
    GfdPixels* pixels = nullptr;
    GfdError failure{};
    if (gfdImagePixels(Doc(), k, layout, &pixels, &failure) != GFD_OK) {
        error = failure.message;
    }
    return PixelsPtr(pixels);
}

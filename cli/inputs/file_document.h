// What an input's blocks hold, from the document API (giffilter/document.h)
// with its blocks only: the tool decodes the rows itself through the driver,
// and joins each delivered image to its placement here. The tool reads no GIF
// byte of its own.
#pragma once

#include <giffilter/document.h>

#include <memory>

struct InputFile;

class FileDocument {
public:
    FileDocument() = default;
    // The input's bytes in memory, or else the file at its path. A file the API cannot open
    // (gone since it was listed) holds nothing: no image, the header cut; `error`, when given,
    // says why.
    explicit FileDocument(const InputFile& input, GfdError* error = nullptr);

    const GfdDocument* doc() const { return doc_.get(); }
    const GfdInfo& info() const;
    uint32_t imageCount() const { return info().imageCount; } // the images the filter delivers
    const GfdImage& image(uint32_t k) const { return *gfdImage(doc(), k); }
    const GfdExtension& extension(uint32_t k) const { return *gfdExtension(doc(), k); }
    // The file ends somewhere other than at its trailer or between two blocks.
    bool cut() const;
    // The last image the walk met (delivered or stepped over) is delivered; false without one.
    bool lastImageDelivered() const;
    // Whether a decode that opened with `openStatus` gives a document to report on: opened, or a
    // GIF whose blocks hold no image the filter delivers. The filter answers such a file with the
    // status it gives one that is not a GIF (GF_OPEN_NOT_GIF); its header whole, it is a document
    // of no images (its canvas, loop count and notes), not a failure.
    bool givesDocument(int16_t openStatus) const;
    // The placement of a delivered image the driver reports, or null (see gfdImageOf).
    const GfdImage* placementOf(const FhImage& image) const { return gfdImageOf(doc(), &image); }

private:
    struct Free {
        void operator()(GfdDocument* doc) const { gfdFree(doc); }
    };
    std::unique_ptr<GfdDocument, Free> doc_;
};

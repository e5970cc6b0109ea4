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

    const GfdDocument* Doc() const { return doc_.get(); }
    const GfdInfo& Info() const;
    uint32_t ImageCount() const { return Info().imageCount; } // the images the filter delivers
    const GfdImage& Image(uint32_t k) const { return *gfdImage(Doc(), k); }
    const GfdExtension& Extension(uint32_t k) const { return *gfdExtension(Doc(), k); }
    // The file ends somewhere other than at its trailer or between two blocks.
    bool Cut() const;
    // The last image the walk met (delivered or stepped over) is delivered; false without one.
    bool LastImageDelivered() const;
    // Whether a decode that opened with `openStatus` gives a document to report on: opened, or a
    // GIF whose blocks hold no image the filter delivers. The filter answers such a file with the
    // status it gives one that is not a GIF (GF_OPEN_NOT_GIF); its header whole, it is a document
    // of no images (its canvas, loop count and notes), not a failure.
    bool GivesDocument(int16_t openStatus) const;
    // The placement of a delivered image the driver reports, or null (see gfdImageOf).
    const GfdImage* PlacementOf(const FhImage& image) const { return gfdImageOf(Doc(), &image); }

private:
    struct Free {
        void operator()(GfdDocument* doc) const { gfdFree(doc); }
    };
    std::unique_ptr<GfdDocument, Free> doc_;
};

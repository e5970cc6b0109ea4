// What a GfdDocument holds: the facts document.h hands out, and for a decoded
// document what frames.h decodes each image again from.
#pragma once

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "giffilter/document.h"

struct GfdDocument {
    GfdInfo info{};
    std::vector<GfdImage> images;  // delivered, in file order
    std::vector<GfdImage> stepped; // stepped over
    std::vector<GfdExtension> extensions;
    std::vector<std::vector<uint8_t>> extensionData; // by extension
    std::vector<uint8_t> globalTable;
    std::vector<std::vector<uint8_t>> palettes; // by delivered image
    std::vector<GfNote> notes;
    std::vector<std::pair<uint32_t, const GfdImage*>> byPosition; // every image, in file order

    // A decoded document's: the file, its filter, and by delivered image the
    // save record its section started with (valid where the image is decoded).
    bool decoded = false;
    std::vector<uint8_t> bytes;
    const FhFilter* filter = nullptr;
    FhFilter* loadedFilter = nullptr; // the default filter, loaded for the document's life
    std::vector<std::array<uint8_t, GF_SAVE_SIZE>> sectionRecords;

    GfdDocument() = default;
    GfdDocument(const GfdDocument&) = delete;
    GfdDocument& operator=(const GfdDocument&) = delete;
    ~GfdDocument() {
        if (loadedFilter != nullptr) fhFilterUnload(loadedFilter);
    }
};

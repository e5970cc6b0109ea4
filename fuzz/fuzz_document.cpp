// libFuzzer target: every input opened by the document API, blocks only and
// decoded through the filter, and walked by walk/ in blocks of two sizes. The
// walk must end, find the same values whatever its blocks, and the document
// must hold together: images and extensions in file order, each image's
// extensions among the document's, data ends after data starts, every image
// the filter delivers placed. A break prints its kind and ends the process.
#include <cstdio>
#include <cstring>
#include <vector>

#include "fuzz/findings.h"
#include "giffilter/document.h"
#include "walk/walk.h"

namespace fz {
namespace {

// The walk of `data` in blocks of `capacity` bytes, its values' kinds and positions in a row.
struct Memory {
    const uint8_t* data;
    size_t size;
    size_t pos;
};

uint32_t Read(void* context, uint8_t* buffer, uint32_t count) {
    auto& m = *static_cast<Memory*>(context);
    const size_t n = m.pos < m.size ? std::min<size_t>(count, m.size - m.pos) : 0;
    if (n != 0) std::memcpy(buffer, m.data + m.pos, n);
    m.pos += n;
    return uint32_t(n);
}

void Seek(void* context, uint32_t position) { static_cast<Memory*>(context)->pos = position; }

std::vector<uint64_t> Walk(const uint8_t* data, size_t size, uint32_t capacity, bool payloads) {
    Memory m{data, size, 0};
    std::vector<uint8_t> buf(capacity);
    walk::Input in = walk::InputAt({&m, &Read, &Seek}, buf.data(), capacity, capacity, 0);
    walk::Walker w = walk::Begin(payloads);
    std::vector<uint64_t> values;
    // Every value but the end takes a byte at least: the walk ends within the input's size.
    for (size_t guard = 0; guard <= 4 * size + 16; ++guard) {
        const walk::Value v = walk::Next(w, in);
        const uint64_t note = v.kind == walk::Kind::kNote ? uint64_t(v.note.kind) : 0; // a note's alone
        values.push_back(uint64_t(v.kind) << 56 | note << 48 | uint64_t(v.size) << 32 | v.pos);
        if (v.kind == walk::Kind::kEnd) return values;
    }
    FindingIf(true, "walk", "no end", 0, 0);
    return values;
}

void Check(bool ok, const char* what) { FindingIf(!ok, "document", what, 0, 0); }

void CheckDocument(const GfdDocument* doc, bool decoded) {
    const GfdInfo* info = gfdInfo(doc);
    uint32_t lastPos = 0;
    for (uint32_t k = 0; k < info->extensionCount; ++k) {
        const GfdExtension* e = gfdExtension(doc, k);
        Check(k == 0 || e->position > lastPos, "extensions out of file order");
        Check(e->size == 0 || e->data != nullptr, "extension bytes missing");
        Check(e->textOffset <= e->size, "text past the extension's bytes");
        lastPos = e->position;
    }
    for (uint32_t k = 0; k < info->imageCount; ++k) {
        const GfdImage* image = gfdImage(doc, k);
        Check(image->steppedOver == GFD_DELIVERED && image->index == k, "image list");
        Check(image->width != 0 && image->height != 0 && image->minCodeSize < 12, "delivered image without pixels");
        Check(k == 0 || image->descriptorPos > gfdImage(doc, k - 1)->descriptorPos, "images out of file order");
        Check(image->dataPosition > image->descriptorPos, "data before its descriptor");
        Check(image->dataEnd == 0 || image->dataEnd > image->dataPosition, "data ends before it begins");
        Check(uint64_t(image->firstExtension) + image->extensionCount <= info->extensionCount, "extension range");
        Check(gfdImageAt(doc, image->descriptorPos) == image, "image not found at its place");
        Check(decoded || !image->decoded, "decoded without a filter");
        Check(image->paletteEntries == 0 || image->palette != nullptr, "palette missing");
    }
    for (uint32_t k = 0; k < info->steppedOverCount; ++k)
        Check(gfdSteppedOver(doc, k)->steppedOver != GFD_DELIVERED, "stepped-over list");
    Check(info->trailingExtensions <= info->extensionCount, "trailing extensions");
    Check(info->globalTableBytes <= 768, "global table size");
}

} // namespace
} // namespace fz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    const std::vector<uint64_t> whole = fz::Walk(data, size, 4608, false);
    fz::FindingIf(fz::Walk(data, size, 64, false) != whole, "walk", "values differ with 64-byte blocks", 0, 0);
    fz::FindingIf(fz::Walk(data, size, 300, true) != whole, "walk", "values differ with payloads", 0, 0);

    // Loaded once: a filter unloaded and loaded again each input would take its coverage counters along.
    static FhFilter* const filter = fhFilterLoad(GIFFILTER_FUZZ_FILTER_PATH, GF_INTERFACE_VERSION, nullptr, 0);
    GfdOptions options{};
    options.filter = filter;
    for (int blocksOnly = 1; blocksOnly >= 0; --blocksOnly) {
        options.blocksOnly = blocksOnly;
        GfdDocument* doc = nullptr;
        const GfdStatus status = gfdOpenMemory(data, size, &options, &doc, nullptr);
        fz::FindingIf(status != GFD_OK && status != GFD_ERROR_NOT_GIF, "document", "open failed", 0, 0);
        if (doc != nullptr) fz::CheckDocument(doc, !blocksOnly);
        gfdFree(doc);
    }
    return 0;
}

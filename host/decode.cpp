// Runs a whole stream through a session and keeps what the output routines
// delivered as images. The host's own memory comes from malloc, not from
// OSHeapAlloc, so heap fault injection counts only the filter's allocations.
#include <cstdlib>
#include <cstring>

#include "export.h"
#include "giffilter/filterhost.h"
#include "walk/grammar.h"

namespace {

// Guards against a filter that never ends a stream.
constexpr uint32_t kMaxSections = 1'000'000;
constexpr uint32_t kReadCallsBeyondHeight = 2;
constexpr uint32_t kMaxPalette = 256;

struct DecodeContext {
    FhDocument* doc;
    const FhParams* user; // the caller's params, whose onCall still sees every call
    FhImage* current;     // image of the section being read; null before the first header
    uint32_t capacity;    // images allocated in doc->images
    int outOfMemory;
    // What the latest entry call produced.
    uint32_t rowsThisCall;
    uint16_t breakThisCall; // latest break code in the call, 0 if none
    int abortedThisCall;
};

FhImage* StartImage(DecodeContext* c, const GifBitmapHeader* header) {
    FhDocument* doc = c->doc;
    if (doc->imageCount == c->capacity) {
        const uint32_t grown = c->capacity == 0 ? 4 : c->capacity * 2;
        void* images = std::realloc(doc->images, size_t(grown) * sizeof(FhImage));
        if (images == nullptr) {
            c->outOfMemory = 1;
            return nullptr;
        }
        doc->images = static_cast<FhImage*>(images);
        c->capacity = grown;
    }
    FhImage* image = &doc->images[doc->imageCount++];
    std::memset(image, 0, sizeof *image);
    image->interlaced = -1;
    if (header == nullptr) return image;
    image->header = *header;
    const uint64_t rowBytes = (uint64_t(header->width) * header->bitsPerPixel + 7) / 8;
    image->rowBytes = uint32_t(rowBytes);
    const uint64_t total = rowBytes * header->height;
    if (total > 0 && total <= SIZE_MAX && !c->user->discardRows) {
        image->rows = static_cast<uint8_t*>(std::calloc(size_t(total), 1));
        if (image->rows == nullptr) c->outOfMemory = 1;
    }
    return image;
}

void KeepRow(FhImage* image, const uint8_t* row) {
    if (image->rows != nullptr && row != nullptr && image->rowsDelivered < image->header.height)
        std::memcpy(image->rows + size_t(image->rowsDelivered) * image->rowBytes, row, image->rowBytes);
    ++image->rowsDelivered; // counted past height too, so excess rows show
}

// Capacity of an image's docProps: the power of two at or above the count, at least 4.
bool RoomForDocProp(FhImage* image) {
    const uint32_t n = image->docPropCount;
    if (n != 0 && (n < 4 || (n & (n - 1)) != 0)) return true;
    const size_t grown = n == 0 ? 4 : size_t(n) * 2;
    void* props = std::realloc(image->docProps, grown * sizeof(FhDocProp));
    if (props == nullptr) return false;
    image->docProps = static_cast<FhDocProp*>(props);
    return true;
}

// Copies a document property into the section's image: the record lives only
// for its call. Name and value share one block, freed through the name.
bool KeepDocProp(FhImage* image, const FhDocProp* prop) {
    if (prop->name == nullptr || prop->value == nullptr) return true;
    const size_t nameBytes = std::strlen(prop->name) + 1;
    if (!RoomForDocProp(image)) return false;
    auto* block = static_cast<char*>(std::malloc(nameBytes + size_t(prop->length) + 1));
    if (block == nullptr) return false;
    std::memcpy(block, prop->name, nameBytes);
    std::memcpy(block + nameBytes, prop->value, prop->length);
    block[nameBytes + prop->length] = '\0';
    FhDocProp& kept = image->docProps[image->docPropCount++];
    kept = *prop;
    kept.name = block;
    kept.value = block + nameBytes;
    return true;
}

int16_t Collect(void* ctx, const FhCall* call, int16_t policyAnswer) {
    auto* c = static_cast<DecodeContext*>(ctx);
    FhImage* image = c->current;
    switch (call->id) {
        case SO_IMAGE_HEADER:
            c->current = StartImage(c, static_cast<const GifBitmapHeader*>(call->data));
            break;
        case SO_PALETTE_ENTRY:
            if (image != nullptr && image->paletteSize < kMaxPalette) {
                uint8_t* rgb = &image->palette[image->paletteSize++ * 3];
                rgb[0] = uint8_t(call->args[0]);
                rgb[1] = uint8_t(call->args[1]);
                rgb[2] = uint8_t(call->args[2]);
            }
            break;
        case SO_ROW_DATA:
            ++c->rowsThisCall;
            if (image != nullptr) KeepRow(image, static_cast<const uint8_t*>(call->data));
            break;
        case SO_EMBED_ATTR:
            if (image != nullptr && call->args[0] == GF_XMP_ATTR_POSITION) {
                image->hasEmbeddedXmp = 1;
                image->xmpPos = uint32_t(call->args[2]);
                image->xmpLen = uint32_t(call->args[3]);
            }
            break;
        case SO_MARK_BEGIN:
            if (image != nullptr && call->args[0] == FH_MARK_DOC_PROP && call->data != nullptr &&
                !KeepDocProp(image, static_cast<const FhDocProp*>(call->data)))
                c->outOfMemory = 1;
            break;
        case SO_BREAK:
            c->breakThisCall = uint16_t(call->args[0]);
            if (image != nullptr &&
                (c->breakThisCall == GF_BREAK_END_OF_FILE || c->breakThisCall == GF_BREAK_NEXT_IMAGE))
                image->endBreak = c->breakThisCall;
            break;
        case SO_ABORT:
            c->abortedThisCall = 1;
            c->doc->abortCode = uint32_t(call->args[0]);
            if (image != nullptr) image->abortCode = uint32_t(call->args[0]);
            break;
        default:
            break;
    }
    if (c->user->onCall != nullptr) return c->user->onCall(c->user->ctx, call, policyAnswer);
    return policyAnswer;
}

void BeginCall(DecodeContext* c) {
    c->rowsThisCall = 0;
    c->breakThisCall = 0;
    c->abortedThisCall = 0;
}

bool EndsSection(uint16_t code) { return code == GF_BREAK_END_OF_FILE || code == GF_BREAK_NEXT_IMAGE; }

// The interlace bit of the image at imagePos: the descriptor's flags byte, its
// last. The filter seeks to its own position at its next read, so the stream
// may move here.
int InterlacedFlag(HostStream* stream, uint32_t imagePos) {
    uint8_t flags = 0;
    uint32_t got = 0;
    stream->Seek(stream, GF_SEEK_FROM_START, imagePos + walk::kDescriptorSize - 1);
    stream->Read(stream, &flags, 1, &got);
    return got == 1 ? (flags & walk::kInterlaceFlag) != 0 : -1;
}

// Reads one section's rows. Returns the break that ended it, 0 when a guard
// stopped it, or -1 on an abort.
int ReadSection(FhSession* s, DecodeContext* c) {
    const uint32_t height = c->current != nullptr ? c->current->header.height : 0;
    const uint64_t maxCalls = uint64_t(height) + kReadCallsBeyondHeight;
    for (uint64_t calls = 0; calls < maxCalls; ++calls) {
        BeginCall(c);
        fhSessionRead(s);
        if (c->abortedThisCall) return -1;
        if (EndsSection(c->breakThisCall)) return c->breakThisCall;
        if (c->rowsThisCall == 0 && c->breakThisCall == 0) return 0; // a call that did nothing
    }
    return 0;
}

// The session's notes into the document, which owns its copy.
void TakeNotes(FhSession* s, DecodeContext* c) {
    uint32_t count = 0;
    const GfNote* notes = fhSessionNotes(s, &count);
    if (count == 0) return;
    c->doc->notes = static_cast<GfNote*>(std::malloc(count * sizeof(GfNote)));
    if (c->doc->notes == nullptr) {
        c->outOfMemory = 1;
        return;
    }
    std::memcpy(c->doc->notes, notes, count * sizeof(GfNote));
    c->doc->noteCount = count;
}

} // namespace

FH_EXPORT int fhDecode(const FhFilter* filter, HostStream* stream, const FhParams* params, FhDocument* out) {
    if (out == nullptr) return 1;
    std::memset(out, 0, sizeof *out);
    const FhParams none{};
    const FhParams* user = params != nullptr ? params : &none;
    DecodeContext c{};
    c.doc = out;
    c.user = user;
    FhParams wrapped = *user;
    wrapped.onCall = Collect;
    wrapped.ctx = &c;

    FhSession* s = fhSessionBegin(filter, &wrapped);
    if (s == nullptr) {
        out->openStatus = GF_OPEN_WRONG_TYPE_OR_NO_MEMORY;
        return 1;
    }
    int16_t status = GF_OPEN_OK;
    BeginCall(&c);
    fhSessionOpen(s, stream, GF_FILTER_ID, &status);
    out->openStatus = status;
    if (c.abortedThisCall || status != GF_OPEN_OK) {
        TakeNotes(s, &c); // a file with no image to deliver may say why
        fhSessionEnd(s);  // closes the stream if the open left it open
        return 1;
    }

    uint16_t ended = 0; // the break that ended the last section read
    for (uint32_t section = 0; section < kMaxSections; ++section) {
        BeginCall(&c);
        c.current = nullptr;
        fhSessionSection(s);
        if (c.abortedThisCall) break;
        if (c.current != nullptr) {
            // The record's one word a host may read says where the image begins.
            fhSessionGetData(s, c.current->sectionRecord);
            c.current->descriptorPos = gfSaveImagePos(c.current->sectionRecord);
            c.current->interlaced = InterlacedFlag(stream, c.current->descriptorPos);
        }
        // Header-only mode ends the section start itself with the end break.
        if (c.breakThisCall == GF_BREAK_END_OF_FILE) {
            ended = GF_BREAK_END_OF_FILE;
            break;
        }
        const int result = ReadSection(s, &c);
        if (c.current != nullptr) c.current->damage = fhSessionDamage(s);
        if (result <= 0) break;
        ended = uint16_t(result);
        if (ended == GF_BREAK_END_OF_FILE) break;
    }
    const bool aborted = c.abortedThisCall != 0;
    TakeNotes(s, &c);
    fhSessionClose(s);
    fhSessionEnd(s);
    return !aborted && ended == GF_BREAK_END_OF_FILE && !c.outOfMemory ? 0 : 1;
}

FH_EXPORT void fhDocumentFree(FhDocument* doc) {
    if (doc == nullptr) return;
    for (uint32_t i = 0; i < doc->imageCount; ++i) {
        FhImage& image = doc->images[i];
        std::free(image.rows);
        for (uint32_t k = 0; k < image.docPropCount; ++k) std::free(const_cast<char*>(image.docProps[k].name));
        std::free(image.docProps);
    }
    std::free(doc->images);
    std::free(doc->notes);
    std::memset(doc, 0, sizeof *doc);
}

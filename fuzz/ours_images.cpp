#include "fuzz/ours_images.h"

#include <cstring>
#include <utility>

#include "fuzz/capped_stream.h"
#include "giffilter/filterhost.h"

namespace fz {

namespace {

// Kept rows past this size, and sections past this count, are left out: every
// input stays quick.
constexpr uint64_t kMaxKeptBytes = uint64_t(1) << 22;
constexpr uint32_t kMaxSections = 256;

int16_t Keep(void* ctx, const FhCall* call, int16_t policyAnswer) {
    auto* ours = static_cast<Ours*>(ctx);
    switch (call->id) {
        case SO_IMAGE_HEADER: {
            GifBitmapHeader h;
            std::memcpy(&h, call->data, sizeof h);
            Picture p = Picture::Of(h);
            ours->keptBytes += uint64_t(p.rowBytes) * p.height;
            if (ours->keptBytes > kMaxKeptBytes) ours->over = true;
            if (!ours->over) ours->images.push_back(std::move(p));
            break;
        }
        case SO_ROW_DATA:
            if (!ours->over && !ours->images.empty() && call->data != nullptr) {
                Picture& p = ours->images.back();
                if (p.rows < p.height) {
                    const auto* bytes = static_cast<const uint8_t*>(call->data);
                    p.bytes.insert(p.bytes.end(), bytes, bytes + p.rowBytes);
                    ++p.rows;
                }
            }
            break;
        case SO_BREAK:
            if (ours->over) return 1; // leave the call: nothing more is kept
            break;
        default:
            break;
    }
    return policyAnswer;
}

// The fuzz host's heap ceiling (bounded_heap.cpp) refused a buffer an image
// needs (an interlaced image's store, the row buffer): the host's memory
// stopped the image, not its file.
bool HeapRefused(const FhSession* s) {
    const uint32_t cause = fhSessionFatalCause(s);
    return cause == GF_FATAL_STORE_ALLOCATION || cause == GF_FATAL_ROW_BUFFER_ALLOCATION;
}

} // namespace

Ours ReadOurs(const uint8_t* gif, size_t size) {
    Ours ours;
    FhParams params{};
    params.breakPolicy = FH_BREAKS_CONTINUE;
    params.onCall = Keep;
    params.ctx = &ours;
    HostStream* stream = OpenStream(gif, size, Setup{});
    if (stream == nullptr) return ours;
    FhSession* s = fhSessionBegin(Filter(), &params);
    int16_t status = -1;
    if (s != nullptr && fhSessionOpen(s, stream, GF_FILTER_ID, &status) == FH_CALL_OK && status == GF_OPEN_OK) {
        for (uint32_t section = 0; section < kMaxSections && !ours.over; ++section) {
            const size_t imagesBefore = ours.images.size();
            const bool started = fhSessionSection(s) == FH_CALL_OK && fhSessionLastBreak(s) != GF_BREAK_END_OF_FILE;
            uint16_t end = 0;
            while (started && end == 0 && !ours.over) {
                const size_t before = ours.images.empty() ? 0 : ours.images.back().rows;
                if (fhSessionRead(s) != FH_CALL_OK) break;
                const uint16_t last = fhSessionLastBreak(s);
                if (last == GF_BREAK_NEXT_IMAGE || last == GF_BREAK_END_OF_FILE)
                    end = last;
                else if (ours.images.empty() || ours.images.back().rows == before)
                    break; // nothing more comes
            }
            if (HeapRefused(s)) { // the image and the rest are left out
                ours.images.resize(imagesBefore);
                ours.over = true;
                break;
            }
            if (!started) break;
            if (end != 0 && !ours.over && !ours.images.empty()) {
                ours.damage.resize(ours.images.size());
                ours.damage.back() = fhSessionDamage(s);
            }
            if (end != GF_BREAK_NEXT_IMAGE) break;
            if (section + 1 == kMaxSections) ours.over = true; // the images after these are not read
        }
    }
    if (s != nullptr) fhSessionEnd(s);
    stream->Close(stream);
    return ours;
}

uint32_t DeliveredIndex(uint32_t theirs, uint32_t bitsPerPixel) {
    const uint32_t limit = bitsPerPixel >= 8 ? 256 : 1u << bitsPerPixel;
    return theirs < limit ? theirs : 0;
}

} // namespace fz

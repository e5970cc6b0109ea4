/*
 * Forwards the filter's output to the routines the host registered in the instance's slots. Each
 * function in `out` picks a routine id and its signature, and Call looks up the slot, tests it
 * with Registered and makes the call. An unregistered routine is skipped quietly, so callers need
 * no check of their own.
 */
#include "frame/output_calls.h"
#include <type_traits>

#include "frame/entry_points.h"
#include "frame/slot_map.h"
#include "gif/gif_state.h"

namespace {

// A slot can be null or hold the SODummy default; both count as not registered.
bool Registered(const GifProc* p, int slot) {
    const SORoutine routine = p->slots[slot];
    return routine != nullptr && routine != reinterpret_cast<SORoutine>(&SODummy);
}

// A slot holding SODummy (or nothing) is not called: calling it through another
// signature would be undefined, and its result counts as 0.
template <int Id, typename Fn, typename... Args>
auto Call(GifProc* p, Args... args) {
    using Result = decltype(reinterpret_cast<Fn>(0)(args..., uint64_t{}, uint64_t{}));
    const SORoutine routine = p->slots[frame::kSlot<Id>];
    if (!Registered(p, frame::kSlot<Id>)) {
        // Skipping must still yield a result where the signature has one: a zero of that type.
        if constexpr (std::is_void_v<Result>) return;
        else return Result{};
    } else {
        // The slot stores a generic pointer, so Fn must match the routine's real signature. The
        // host's two user values always go last and are read afresh at each call.
        return reinterpret_cast<Fn>(routine)(args..., p->user1, p->user2);
    }
}

} // namespace

namespace out {

void PutCode(GifProc* p, uint16_t code) { Call<SO_PUT_CODE, SOPutCodeFn>(p, code); }
void PutCodes(GifProc* p, uint16_t code, uint32_t count) {
    if (!Registered(p, frame::kSlot<SO_PUT_CODE>)) return; // nothing to call, no loop to run
    for (uint32_t i = 0; i < count; ++i) PutCode(p, code);
}
int16_t Break(GifProc* p, uint16_t breakCode) { return Call<SO_BREAK, SOBreakFn>(p, breakCode, uint32_t{0}); }
void SectionInfo(GifProc* p, uint32_t a, uint32_t b, uint32_t c) { Call<SO_SECTION_INFO, SOSectionInfoFn>(p, a, b, c); }
void Abort(GifProc* p, uint32_t code) { Call<SO_ABORT, SOAbortFn>(p, code); }
void ImageHeader(GifProc* p, const GifBitmapHeader* header) { Call<SO_IMAGE_HEADER, SOImageHeaderFn>(p, header); }
void PaletteBegin(GifProc* p) { Call<SO_PALETTE_BEGIN, SOPaletteBeginFn>(p); }
void PaletteEntry(GifProc* p, uint32_t red, uint32_t green, uint32_t blue) {
    Call<SO_PALETTE_ENTRY, SOPaletteEntryFn>(p, red, green, blue);
}
void PaletteEntries(GifProc* p, const uint8_t* rgb, uint32_t count) {
    // Nothing to call: the loop is skipped, not run to call nothing 256 times.
    if (!Registered(p, frame::kSlot<SO_PALETTE_ENTRY>)) return;
    // Entry 2 is read from bytes 6, 7 and 8, so `rgb` must hold 3 * count bytes.
    for (uint32_t i = 0; i < count; ++i) PaletteEntry(p, rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]);
}
void PaletteEnd(GifProc* p) { Call<SO_PALETTE_END, SOPaletteEndFn>(p); }
// No length goes with the row; the pointer is handed on as it is.
void RowData(GifProc* p, const uint8_t* row) { Call<SO_ROW_DATA, SORowDataFn>(p, row); }
void MarkBegin(GifProc* p, uint32_t kind, uint32_t id, const void* data) {
    Call<SO_MARK_BEGIN, SOMarkBeginFn>(p, kind, id, data);
}
void MarkEnd(GifProc* p, uint32_t kind, uint32_t id) { Call<SO_MARK_END, SOMarkEndFn>(p, kind, id); }
void ValueKind(GifProc* p, uint32_t a, uint32_t b, uint32_t propertyId) {
    Call<SO_VALUE_KIND, SOValueKindFn>(p, a, b, propertyId);
}
void ValueData(GifProc* p, uint32_t count, uint32_t zero, const void* data) {
    Call<SO_VALUE_DATA, SOValueDataFn>(p, count, zero, data);
}
// With no routine registered nothing is written to `*id`, so the caller should set it beforehand.
void EmbedOpen(GifProc* p, uint32_t* id) { Call<SO_EMBED_OPEN, SOEmbedOpenFn>(p, id); }
void EmbedAttr(GifProc* p, uint32_t attribute, uint32_t a, uint32_t b, uint32_t c) {
    Call<SO_EMBED_ATTR, SOEmbedAttrFn>(p, attribute, a, b, c);
}
void EmbedPut(GifProc* p, uint32_t id, uint32_t zero) { Call<SO_EMBED_PUT, SOEmbedPutFn>(p, id, zero); }
void SectionKind(GifProc* p, uint32_t kind) { Call<SO_SECTION_KIND, SOSectionKindFn>(p, kind); }

} // namespace out

/*
 * Calls the host's output routines through the slot table, adding the host's two user words after
 * each routine's own arguments. A function in out names a routine id and its function type; Call
 * turns the id into a slot at compile time, asks Registered whether the host put a routine there,
 * casts the stored pointer to that type and calls it. A routine the host did not register is
 * skipped, and a result then reads as 0. Nothing is remembered between calls: table and words are
 * read from the HostRoutines passed in, so a changed registration counts from the next call.
 */
#include "sink/output_calls.h"
#include <type_traits>

#include "sink/host_routines.h"
#include "sink/slot_map.h"

namespace {

// Tells a host's routine from a null slot and from SODummy by address. The slot is not
// range-checked, so it must lie within the table; the callers here pass kSlot constants.
bool Registered(const sink::HostRoutines& host, int slot) {
    const SORoutine routine = host.slots[slot];
    return routine != nullptr && routine != reinterpret_cast<SORoutine>(&SODummy);
}

// A slot holding SODummy (or nothing) is not called: calling it through another
// signature would be undefined, and its result counts as 0.
template <int Id, typename Fn, typename... Args>
auto Call(const sink::HostRoutines& host, Args... args) {
    using Result = decltype(reinterpret_cast<Fn>(0)(args..., uint64_t{}, uint64_t{}));
    const SORoutine routine = host.slots[sink::kSlot<Id>];
    if (!Registered(host, sink::kSlot<Id>)) {
        if constexpr (std::is_void_v<Result>)
            return;
        else
            return Result{};
    } else {
        // The arguments keep the types the wrapper passed and are converted to Fn's parameter
        // types here, so Fn must be the type the host's routine really has.
        return reinterpret_cast<Fn>(routine)(args..., host.user1, host.user2);
    }
}

} // namespace

namespace out {

void PutCode(const sink::HostRoutines& host, uint16_t code) { Call<SO_PUT_CODE, SOPutCodeFn>(host, code); }
void PutCodes(const sink::HostRoutines& host, uint16_t code, uint32_t count) {
    if (!Registered(host, sink::kSlot<SO_PUT_CODE>)) return; // nothing to call, no loop to run
    // A count of 0 calls nothing. PutCode looks at the slot again on each turn.
    for (uint32_t i = 0; i < count; ++i) PutCode(host, code);
}
int16_t Break(const sink::HostRoutines& host, uint16_t breakCode) {
    return Call<SO_BREAK, SOBreakFn>(host, breakCode, uint32_t{0});
}
void SectionInfo(const sink::HostRoutines& host, uint32_t sectionInfo, uint32_t zero1, uint32_t zero2) {
    Call<SO_SECTION_INFO, SOSectionInfoFn>(host, sectionInfo, zero1, zero2);
}
void Abort(const sink::HostRoutines& host, uint32_t code) { Call<SO_ABORT, SOAbortFn>(host, code); }
void ImageHeader(const sink::HostRoutines& host, const GifBitmapHeader* header) {
    Call<SO_IMAGE_HEADER, SOImageHeaderFn>(host, header);
}
void PaletteBegin(const sink::HostRoutines& host) { Call<SO_PALETTE_BEGIN, SOPaletteBeginFn>(host); }
void PaletteEntry(const sink::HostRoutines& host, uint32_t red, uint32_t green, uint32_t blue) {
    Call<SO_PALETTE_ENTRY, SOPaletteEntryFn>(host, red, green, blue);
}
void PaletteEntries(const sink::HostRoutines& host, const uint8_t* rgb, uint32_t count) {
    // Nothing to call: the loop is skipped, not run to call nothing 256 times.
    if (!Registered(host, sink::kSlot<SO_PALETTE_ENTRY>)) return;
    // Entry i is bytes 3i to 3i + 2: entry 1 is rgb[3], rgb[4] and rgb[5]. So rgb must hold 3 *
    // count bytes.
    for (uint32_t i = 0; i < count; ++i) PaletteEntry(host, rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]);
}
void PaletteEnd(const sink::HostRoutines& host) { Call<SO_PALETTE_END, SOPaletteEndFn>(host); }
void RowData(const sink::HostRoutines& host, const uint8_t* row) { Call<SO_ROW_DATA, SORowDataFn>(host, row); }
void MarkBegin(const sink::HostRoutines& host, uint32_t kind, uint32_t id, const void* data) {
    Call<SO_MARK_BEGIN, SOMarkBeginFn>(host, kind, id, data);
}
void MarkEnd(const sink::HostRoutines& host, uint32_t kind, uint32_t id) {
    Call<SO_MARK_END, SOMarkEndFn>(host, kind, id);
}
void ValueKind(const sink::HostRoutines& host, uint32_t valueKind, uint32_t zero, uint32_t propertyId) {
    Call<SO_VALUE_KIND, SOValueKindFn>(host, valueKind, zero, propertyId);
}
void ValueData(const sink::HostRoutines& host, uint32_t count, uint32_t zero, const void* data) {
    Call<SO_VALUE_DATA, SOValueDataFn>(host, count, zero, data);
}
// With no routine registered nothing writes *id, so it keeps the value the caller gave it.
void EmbedOpen(const sink::HostRoutines& host, uint32_t* id) { Call<SO_EMBED_OPEN, SOEmbedOpenFn>(host, id); }
void EmbedAttr(const sink::HostRoutines& host, uint32_t attribute, uint32_t valueKind, uint32_t position,
               uint32_t length) {
    Call<SO_EMBED_ATTR, SOEmbedAttrFn>(host, attribute, valueKind, position, length);
}
void EmbedPut(const sink::HostRoutines& host, uint32_t id, uint32_t zero) {
    Call<SO_EMBED_PUT, SOEmbedPutFn>(host, id, zero);
}
void SectionKind(const sink::HostRoutines& host, uint32_t kind) { Call<SO_SECTION_KIND, SOSectionKindFn>(host, kind); }

} // namespace out

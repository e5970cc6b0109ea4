// VwGetInfo: constant answers about the filter and the records it exchanges.
#include <cstring>

#include "frame/entry_points.h"
#include "gif/gif_state.h"

namespace {

// Low byte first on any machine, so 1 is stored as 01 00, and the buffer needs no alignment.
void Put16(void* buffer, uint16_t v) {
    const uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
    std::memcpy(buffer, b, 2);
}
void Put32(void* buffer, uint32_t v) {
    const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    std::memcpy(buffer, b, 4);
}

constexpr char kDateStamp[12] = "Jun 13 2015";
constexpr char kTimeStamp[9] = "19:51:00";

} // namespace

// Item 0, an item past the last or a null buffer returns 0 with nothing written. How much is
// written depends on the item: two or four bytes for numbers, 12 for the date, 9 for the time.
GF_EXPORT int32_t VwGetInfo(void* buffer, uint16_t item) {
    if (item == 0 || item > GF_INFO_LAST || buffer == nullptr) return 0;
    switch (item) {
    case 1: Put16(buffer, sizeof(gif::GifSave)); break;
    case 2: Put16(buffer, sizeof(gif::GifState)); break;
    case 3: Put16(buffer, sizeof(GifBitmapHeader)); break;
    // This offset and the next are relative to GifProc, so a host adds them to the instance
    // pointer.
    case 4: Put16(buffer, offsetof(GifProc, state.header.flags)); break;
    case 5: Put16(buffer, offsetof(GifProc, state.hostOpenWords)); break;
    case 6: Put16(buffer, 1); break;
    case 7: Put16(buffer, GF_FILTER_ID); break;
    case 8: std::memcpy(buffer, kDateStamp, sizeof kDateStamp); break;
    case 9: std::memcpy(buffer, kTimeStamp, sizeof kTimeStamp); break;
    case 10:
    case 11: Put16(buffer, 0); break;
    case 12: Put32(buffer, 0x12345678); break;
    case 13: Put32(buffer, 0); break;
    }
    return 1;
}

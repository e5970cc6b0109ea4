// VwGetInfo: constant answers about the filter and the records it exchanges.
#include <cstring>

#include "entry/entry_points.h"
#include "gif/gif_state.h"

namespace {

// Writes the low byte first whatever the machine's byte order, so 0x1234 is stored as 34 12. Going
// through memcpy lets the buffer be unaligned.
void Put16(void* buffer, uint16_t v) {
    const uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
    std::memcpy(buffer, b, 2);
}
void Put32(void* buffer, uint32_t v) {
    const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    std::memcpy(buffer, b, 4);
}

// Eleven characters and the closing NUL. The whole array is copied out, so the caller needs 12
// bytes for the date and 9 for the time.
constexpr char kDateStamp[12] = "Jun 13 2015";
constexpr char kTimeStamp[9] = "19:51:00";

} // namespace

// A refused request returns 0 and leaves the buffer untouched. The buffer's length is not passed
// in, so the caller must provide enough room for the item it asks for.
GF_EXPORT int32_t VwGetInfo(void* buffer, uint16_t item) {
    if (item == 0 || item > GF_INFO_LAST || buffer == nullptr) return 0;
    switch (item) {
        case GF_INFO_SAVE_SIZE:
            // Sizes and offsets are answered in 16 bits, so these structures must stay below 65536
            // bytes.
            Put16(buffer, sizeof(gif::GifSave));
            break;
        case GF_INFO_STATE_SIZE:
            Put16(buffer, sizeof(gif::GifState));
            break;
        case GF_INFO_HEADER_SIZE:
            Put16(buffer, sizeof(GifBitmapHeader));
            break;
        case GF_INFO_HEADER_FLAGS_OFFSET:
            // Counted from the start of GifProc, not of the state inside it.
            Put16(buffer, offsetof(GifProc, state.header.flags));
            break;
        case GF_INFO_HOST_WORDS_OFFSET:
            Put16(buffer, offsetof(GifProc, state.hostOpenWords));
            break;
        case GF_INFO_RESERVED_6:
            Put16(buffer, GF_INFO_RESERVED_6_VALUE);
            break;
        case GF_INFO_FILTER_ID:
            Put16(buffer, GF_FILTER_ID);
            break;
        case GF_INFO_DATE:
            std::memcpy(buffer, kDateStamp, sizeof kDateStamp);
            break;
        case GF_INFO_TIME:
            std::memcpy(buffer, kTimeStamp, sizeof kTimeStamp);
            break;
        case GF_INFO_RESERVED_10:
        case GF_INFO_RESERVED_11:
            Put16(buffer, 0);
            break;
        case GF_INFO_RESERVED_12:
            Put32(buffer, GF_INFO_RESERVED_12_VALUE);
            break;
        case GF_INFO_RESERVED_13:
            Put32(buffer, 0);
            break;
    }
    return 1;
}

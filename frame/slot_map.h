// Where each output routine id lives in the slot table. The order is shared
// with the host's format-utility library, which calls through the same table.
#pragma once

#include <cstdint>

namespace frame {

inline constexpr int kNoSlot = -1;

// Slot of routine `id` (1..144), or kNoSlot for the ignored ids and ids out of range.
constexpr int SlotForId(int id) {
    struct Run { int first, last, delta; };
    constexpr Run kRuns[] = {
        {1, 1, -1},      {2, 26, 4},      {27, 30, 6},    {31, 35, 11},   {36, 69, 12},
        {70, 75, 13},    {76, 103, 14},   {104, 104, -57}, {105, 108, 13}, {109, 112, -71},
        {113, 113, -76}, {114, 114, -25}, {115, 118, 7},  {121, 121, 7},  {122, 122, -40},
        {123, 128, 6},   {129, 129, -126}, {130, 130, 5}, {131, 132, -127}, {133, 134, 3},
        {135, 136, -104}, {137, 137, 1},  {138, 139, -137}, {140, 140, -1}, {141, 142, 0},
        {143, 143, -3},  {144, 144, -1},
    };
    for (const Run& r : kRuns)
        if (id >= r.first && id <= r.last) return id + r.delta;
    return kNoSlot; // 119, 120 and everything outside 1..144
}

static_assert(SlotForId(1) == 0 && SlotForId(5) == 9 && SlotForId(104) == 47 && SlotForId(113) == 37);
static_assert(SlotForId(129) == 3 && SlotForId(138) == 1 && SlotForId(144) == 143 && SlotForId(143) == 140);
static_assert(SlotForId(119) == kNoSlot && SlotForId(120) == kNoSlot && SlotForId(0) == kNoSlot);

// Slots of the routines the filter calls.
template <int Id> inline constexpr int kSlot = SlotForId(Id);

// The whole map as a table, for registration.
struct SlotTable {
    int16_t slotOfId[145];
    constexpr SlotTable() : slotOfId{} {
        for (int id = 0; id <= 144; ++id) slotOfId[id] = int16_t(SlotForId(id));
    }
};
inline constexpr SlotTable kSlotTable{};

} // namespace frame

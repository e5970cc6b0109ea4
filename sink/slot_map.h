// The filter's view of the slot order, which the public header keeps
// (gfSlotForId): the host's format-utility library calls through the same table.
#pragma once

#include <cstdint>

#include "giffilter/giffilter.h"

namespace sink {

inline constexpr int kNoSlot = GF_NO_SLOT;

constexpr int SlotForId(int id) { return gfSlotForId(id); }

static_assert(SlotForId(1) == 0 && SlotForId(5) == 9 && SlotForId(104) == 47 && SlotForId(113) == 37);
static_assert(SlotForId(129) == 3 && SlotForId(138) == 1 && SlotForId(144) == 143 && SlotForId(143) == 140);
static_assert(SlotForId(119) == kNoSlot && SlotForId(120) == kNoSlot && SlotForId(0) == kNoSlot);

// No two ids share a slot, and every slot lies in the table.
constexpr bool SlotsDistinctAndInRange() {
    bool taken[GF_SLOT_COUNT] = {};
    for (int id = 1; id <= GF_ROUTINE_ID_MAX; ++id) {
        const int slot = SlotForId(id);
        if (slot == kNoSlot) continue;
        if (slot < 0 || slot >= GF_SLOT_COUNT || taken[slot]) return false;
        taken[slot] = true;
    }
    return true;
}
static_assert(SlotsDistinctAndInRange());

// Slots of the routines the filter calls.
template <int Id>
inline constexpr int kSlot = SlotForId(Id);

// The whole map as a table, for registration.
struct SlotTable {
    int16_t slotOfId[GF_ROUTINE_ID_MAX + 1];
    constexpr SlotTable() : slotOfId{} {
        for (int id = 0; id <= GF_ROUTINE_ID_MAX; ++id) slotOfId[id] = int16_t(SlotForId(id));
    }
};
inline constexpr SlotTable kSlotTable{};

} // namespace sink

// The host's output routines as the filter keeps them: the slot table that
// registration fills and every output call reads, and the two words passed
// back last to each routine. The instance block embeds it at the place its
// layout gives the slots.
#pragma once

#include <cstdint>

#include "giffilter/giffilter.h"
#include "sink/export.h"

// Fills every slot the host has not registered; a slot holding it is not called.
GF_EXPORT void SODummy(...);

namespace sink {

struct HostRoutines {
    SORoutine slots[GF_SLOT_COUNT]; // by gfSlotForId; SODummy where the host registered nothing
    uint64_t user1;                 // from VwSetUser, passed as the routine's last but one argument
    uint64_t user2;                 // and its last
};
static_assert(sizeof(HostRoutines) == GF_SLOT_COUNT * sizeof(SORoutine) + 2 * sizeof(uint64_t));

} // namespace sink

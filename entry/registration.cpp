// VwSetSoRtn: files a host output routine under its id.
#include "entry/entry_points.h"
#include "gif/gif_state.h"
#include "sink/slot_map.h"

GF_EXPORT void VwSetSoRtn(int16_t id, SORoutine routine, GifProc* proc) {
    if (proc == nullptr) return;
    if (routine == nullptr) routine = reinterpret_cast<SORoutine>(&SODummy);
    if (id < 1 || id > GF_ROUTINE_ID_MAX) return;
    const int slot = sink::kSlotTable.slotOfId[id];
    if (slot == sink::kNoSlot) return;
    proc->host.slots[slot] = routine;
}

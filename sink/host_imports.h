// What the filter imports from the platform: the utility library's option
// calls, the format-utility library's XMP call and the process heap. They are
// undefined here and resolve from the host's libraries at load time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "giffilter/giffilter.h"

extern "C" {
int32_t UTGetGlobalOption(uint32_t id, void* value, uint32_t* size);
int32_t UTGetOption(uint64_t handle, uint32_t id, void* value, uint32_t* size);
int32_t XMPSPutDocPropsImp(HostStream* packet, SORoutine* slots, uint64_t user1, uint64_t user2);
void* OSHeapAlloc(size_t size);
void* OSHeapRealloc(void* block, size_t size);
void OSHeapFree(void* block);
}

// The filter's entry points, as the entry table hands them to the host.
#pragma once

#include "giffilter/giffilter.h"
#include "sink/export.h"
#include "sink/host_routines.h"

GF_EXPORT void VwGetRtns(VwRtns* table, uint16_t version);
GF_EXPORT GifProc* VwAllocProc(void);
GF_EXPORT void VwFreeProc(GifProc* proc);
// Call it before VwSetSoRtn, because it resets the routine slots to SODummy. `*local` is null when
// an allocation fails.
GF_EXPORT void VwLocalUp(uint64_t hostValue, GifLocal** local, GifProc* proc);
GF_EXPORT void VwLocalDown(GifLocal* local, uint64_t* hostValue);
GF_EXPORT void VwSetUser(uint64_t user1, uint64_t user2, GifProc* proc);
// The buffer must hold as many bytes as VwGetInfo answers for GF_INFO_SAVE_SIZE.
GF_EXPORT void VwGetData(void* saveBuffer, GifProc* proc);
GF_EXPORT void VwSetData(const void* saveBuffer, GifProc* proc);
GF_EXPORT int16_t VwDoSpecial(...);
// A null routine restores SODummy; an id without a slot is ignored.
GF_EXPORT void VwSetSoRtn(int16_t id, SORoutine routine, GifProc* proc);
GF_EXPORT int32_t VwGetInfo(void* buffer, uint16_t item);
GF_EXPORT int16_t VwStreamOpen(StreamHandle handle, int16_t fileType, void* unused, OpenInfo* info, GifProc* proc);
GF_EXPORT void VwStreamClose(StreamHandle handle, GifProc* proc);
GF_EXPORT int16_t VwStreamSection(StreamHandle handle, GifProc* proc);
GF_EXPORT int16_t VwStreamRead(StreamHandle handle, GifProc* proc);

// The four stream entry points, as thin calls into gif/.
#include "entry/entry_points.h"
#include "gif/entry_calls.h"

// The unnamed argument keeps the host's signature and is dropped; OpenStream's result goes back
// unchanged.
GF_EXPORT int16_t VwStreamOpen(StreamHandle handle, int16_t fileType, void*, OpenInfo* info, GifProc* proc) {
    return gif::OpenStream(handle, fileType, info, proc);
}

// The handle is ignored: closing works from the instance alone.
GF_EXPORT void VwStreamClose(StreamHandle, GifProc* proc) { gif::CloseStream(proc); }

GF_EXPORT int16_t VwStreamSection(StreamHandle handle, GifProc* proc) { return gif::StartSection(handle, proc); }

GF_EXPORT int16_t VwStreamRead(StreamHandle handle, GifProc* proc) { return gif::ReadRows(handle, proc); }

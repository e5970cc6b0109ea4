// The session object behind FhSession and what its parts share. Plain data
// only: SOAbort leaves entry calls by longjmp, which runs no destructors.
#pragma once

#include <csetjmp>
#include <cstdint>

#include "giffilter/filterhost.h"

struct FhSession {
    std::jmp_buf jmp; // where SOAbort returns to while inCall is set
    VwRtns routines;  // a copy of the filter's entry table
    FhParams params;
    GifProc* proc;
    GifLocal* local;          // null when VwLocalUp could not make one
    FhOptions* streamOptions; // answers UTGetOption through the fourth open word
    StreamHandleBlock handle;
    OpenInfo openInfo;
    uint64_t openWords[4];
    int inCall;           // an entry call that may be left by longjmp is running
    int streamOpen;       // opened with status 0 and not closed since
    uint16_t lastBreak;   // code of the latest SOBreak, 0 before any
    uint32_t abortCode;   // code of the latest SOAbort, 0 before any
    uint32_t nextEmbedId; // SOEmbedOpen hands out 1, 2, ...
    GfNote* notes;        // the stream's notes, each once (malloc'd)
    uint32_t noteCount;
    uint32_t noteCapacity;
    uint32_t notesRead; // the filter's note count when the ring was last read
};

namespace fh {

// VwSetSoRtn for every routine of GfRoutineId, each a trampoline that reports
// its call to params.onCall.
void RegisterOutputRoutines(FhSession* s);

} // namespace fh

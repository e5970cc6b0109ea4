/* filterhost_testing: hooks into the host layer for our tests, fuzz targets
 * and bench, not for hosts.
 *
 * libfilterhost.so counts what its heap and its streams did, and makes them
 * fail on demand, so that a test can see what the filter allocated and read
 * and drive it through a heap that refuses or a stream whose Tell or OpenRange
 * fails. A host needs none of it: filterhost.h is the host layer's API, and
 * this header is not installed with it. */
#ifndef GIFFILTER_FILTERHOST_TESTING_H
#define GIFFILTER_FILTERHOST_TESTING_H

#include "filterhost.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- heap accounting and fault injection (per thread) ----------------- */

typedef struct FhHeapStats {
    uint64_t allocations; /* OSHeapAlloc and OSHeapRealloc calls so far */
    uint64_t liveBlocks;
    uint64_t liveBytes;
    uint64_t peakBytes; /* since the last fhHeapResetPeak */
} FhHeapStats;
void fhHeapStats(FhHeapStats* stats);
void fhHeapResetPeak(void);
/* The n-th allocation call from now on this thread (1 = the next) fails and
 * returns null; 0 turns failure off. */
void fhHeapFailNth(uint64_t n);

/* ---- stream accounting and fault injection ---------------------------- */

/* Streams made by fhStreamFromFile and fhStreamFromMemory; any other is left alone. */
enum FhStreamFault {
    FH_FAULT_TELL = 1,       /* Tell fails */
    FH_FAULT_OPEN_RANGE = 2, /* OpenRange fails */
};
void fhStreamSetFaults(HostStream* stream, uint32_t faults);

typedef struct FhStreamStats {
    uint64_t reads, seeks, tells, bytesRead;
} FhStreamStats;
void fhStreamStats(const HostStream* stream, FhStreamStats* stats);

#ifdef __cplusplus
}
#endif

#endif

/* Counts the process's malloc traffic while switched on, so the bench can
 * report the peers' peak heap beside the filter's own (fhHeapStats). The
 * bench executable interposes malloc, calloc, realloc and free; sizes are
 * the allocator's usable sizes, so a peak may read a little high. */
#ifndef GIFFILTER_BENCH_ALLOC_COUNT_H
#define GIFFILTER_BENCH_ALLOC_COUNT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Starts counting from zero live bytes. */
void AllocCountStart(void);
/* Stops counting; returns the highest live byte count seen since the start,
 * or -1 where malloc is not ours to count (sanitized builds). */
int64_t AllocCountStop(void);

#ifdef __cplusplus
}
#endif

#endif

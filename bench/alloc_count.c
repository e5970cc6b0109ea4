/* malloc interposition for the bench: the executable's definitions take
 * precedence over libc's for every library in the process, giflib and the
 * host layer included. Blocks from memalign and friends are still libc's and
 * free here as usual, since we forward to the same allocator. */
#include "alloc_count.h"

#ifdef GIFFILTER_BENCH_NO_MALLOC_COUNT
/* Sanitized trees: the sanitizer's runtime owns malloc, so we count nothing. */
void AllocCountStart(void) {}
int64_t AllocCountStop(void) { return -1; }
#else

#include <malloc.h>
#include <stddef.h>

extern void* __libc_malloc(size_t size);
extern void* __libc_calloc(size_t count, size_t size);
extern void* __libc_realloc(void* block, size_t size);
extern void __libc_free(void* block);

/* The bench is single-threaded while it counts. */
static int counting;
static int64_t live;
static int64_t peak;

static void Added(void* block) {
    if (!counting || block == NULL) return;
    live += (int64_t)malloc_usable_size(block);
    if (live > peak) peak = live;
}

/* Blocks made before the start lower `live` when freed; the peak of a decode
 * is about its own blocks, so that only ever understates it slightly. */
static void Removed(void* block) {
    if (!counting || block == NULL) return;
    live -= (int64_t)malloc_usable_size(block);
}

void* malloc(size_t size) {
    void* p = __libc_malloc(size);
    Added(p);
    return p;
}

void* calloc(size_t count, size_t size) {
    void* p = __libc_calloc(count, size);
    Added(p);
    return p;
}

void* realloc(void* block, size_t size) {
    if (block == NULL) return malloc(size);
    const int64_t before = counting ? (int64_t)malloc_usable_size(block) : 0;
    void* p = __libc_realloc(block, size);
    if (!counting) return p;
    if (p != NULL) {
        live += (int64_t)malloc_usable_size(p) - before;
        if (live > peak) peak = live;
    } else if (size == 0) {
        live -= before; /* glibc frees the block for a size of 0 */
    }
    return p;
}

void free(void* block) {
    Removed(block);
    __libc_free(block);
}

void AllocCountStart(void) {
    live = 0;
    peak = 0;
    counting = 1;
}

int64_t AllocCountStop(void) {
    counting = 0;
    return peak;
}

#endif

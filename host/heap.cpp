// The process heap the filter allocates from, with per-thread accounting and
// a countdown that makes one chosen allocation call fail. Counters are per
// thread so that tests running decodes side by side do not see each other;
// a block freed on another thread than the one that made it is counted there.
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "giffilter/filterhost.h"
#include "giffilter/filterhost_testing.h"
#include "export.h"

namespace {

// Sits in front of every block; keeps the caller's pointer max-aligned.
struct alignas(std::max_align_t) BlockHeader {
    size_t size;
};

thread_local FhHeapStats tStats;
thread_local uint64_t tFailCountdown; // 0: off; 1: the next allocation call fails

BlockHeader* HeaderOf(void* block) { return static_cast<BlockHeader*>(block) - 1; }

// Counts one allocation call; true when the countdown says this one fails.
bool CountCallAndCheckFailure() {
    ++tStats.allocations;
    if (tFailCountdown == 0) return false;
    return --tFailCountdown == 0;
}

void AddLive(size_t bytes) {
    ++tStats.liveBlocks;
    tStats.liveBytes += bytes;
    if (tStats.liveBytes > tStats.peakBytes) tStats.peakBytes = tStats.liveBytes;
}

void RemoveLive(size_t bytes) {
    --tStats.liveBlocks;
    tStats.liveBytes -= bytes;
}

} // namespace

FH_EXPORT void* OSHeapAlloc(size_t size) {
    if (CountCallAndCheckFailure() || size > SIZE_MAX - sizeof(BlockHeader)) return nullptr;
    auto* h = static_cast<BlockHeader*>(std::malloc(sizeof(BlockHeader) + size));
    if (h == nullptr) return nullptr;
    h->size = size;
    AddLive(size);
    return h + 1;
}

FH_EXPORT void* OSHeapRealloc(void* block, size_t size) {
    if (block == nullptr) {
        // Counted once, as the allocation call it is.
        return OSHeapAlloc(size);
    }
    if (CountCallAndCheckFailure() || size > SIZE_MAX - sizeof(BlockHeader)) return nullptr;
    BlockHeader* old = HeaderOf(block);
    const size_t oldSize = old->size;
    auto* h = static_cast<BlockHeader*>(std::realloc(old, sizeof(BlockHeader) + size));
    if (h == nullptr) return nullptr; // the old block stays as it was
    h->size = size;
    RemoveLive(oldSize);
    AddLive(size);
    return h + 1;
}

FH_EXPORT void OSHeapFree(void* block) {
    if (block == nullptr) return;
    BlockHeader* h = HeaderOf(block);
    RemoveLive(h->size);
    std::free(h);
}

FH_EXPORT void fhHeapStats(FhHeapStats* stats) {
    if (stats != nullptr) *stats = tStats;
}

FH_EXPORT void fhHeapResetPeak(void) { tStats.peakBytes = tStats.liveBytes; }

FH_EXPORT void fhHeapFailNth(uint64_t n) { tFailCountdown = n; }

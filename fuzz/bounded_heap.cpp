// The fuzz host's heap: the host layer's, with a ceiling on the bytes one
// thread holds, as a host with bounded memory has. The filter's heap calls bind
// to these (the program exports them), so a filter that keeps growing a block
// after SOAbort has returned fails an allocation instead of running the input
// into the fuzzer's time limit (see the report on the interlace store).
#include <dlfcn.h>

#include <cstddef>

#include "giffilter/filterhost.h"
#include "giffilter/filterhost_testing.h"

namespace {

constexpr uint64_t kCeiling = uint64_t(2) << 20; // growth in 64 KiB steps copies quadratically up to it

template <class Fn>
Fn Next(const char* name) {
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

bool OverCeiling(size_t more) {
    FhHeapStats stats;
    fhHeapStats(&stats);
    return more > kCeiling || stats.liveBytes + more > kCeiling;
}

} // namespace

extern "C" __attribute__((visibility("default"))) void* OSHeapAlloc(size_t size) {
    static const auto next = Next<void* (*)(size_t)>("OSHeapAlloc");
    return OverCeiling(size) ? nullptr : next(size);
}

extern "C" __attribute__((visibility("default"))) void* OSHeapRealloc(void* block, size_t size) {
    static const auto next = Next<void* (*)(void*, size_t)>("OSHeapRealloc");
    return OverCeiling(size) ? nullptr : next(block, size);
}

#include "heap_mode.h"

#include <malloc.h>

namespace bench {

namespace {

// mallopt with this also stops glibc moving the threshold after a large free.
constexpr int kFixedTrimThreshold = 64 << 20;

} // namespace

const char* HeapModeWord(HeapMode m) { return m == HeapMode::kDefault ? "default" : "fixed"; }

bool ParseHeapMode(const std::string& word, HeapMode& m) {
    if (word == "default")
        m = HeapMode::kDefault;
    else if (word == "fixed")
        m = HeapMode::kFixedTrim;
    else
        return false;
    return true;
}

const char* HeapModeTitle(HeapMode m) {
    return m == HeapMode::kDefault ? "default glibc heap" : "glibc trim threshold fixed at 64 MiB";
}

void ApplyHeapMode(HeapMode m) {
    if (m == HeapMode::kFixedTrim) mallopt(M_TRIM_THRESHOLD, kFixedTrimThreshold);
}

} // namespace bench

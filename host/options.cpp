// Option stores and the utility library's two option calls. Several threads
// may decode at once and read the global store, so every store has a lock.
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>

#include "giffilter/filterhost.h"
#include "export.h"

struct FhOptions {
    std::mutex lock;
    std::unordered_map<uint32_t, uint32_t> values; // an id without an entry is unreadable
};

namespace {

constexpr int32_t kOptionRead = 0;
constexpr int32_t kOptionUnreadable = 1;

// Writes the value little-endian into at most the 4 bytes the caller has room for.
int32_t ReadOption(FhOptions* store, uint32_t id, void* value, const uint32_t* size) {
    if (store == nullptr || value == nullptr || size == nullptr) return kOptionUnreadable;
    uint32_t v = 0;
    {
        std::lock_guard guard(store->lock);
        auto it = store->values.find(id);
        if (it == store->values.end()) return kOptionUnreadable;
        v = it->second;
    }
    const uint8_t bytes[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    std::memcpy(value, bytes, *size < 4 ? *size : 4);
    return kOptionRead;
}

} // namespace

FH_EXPORT FhOptions* fhGlobalOptions(void) {
    static FhOptions global; // never freed: the filter may ask for it until the process ends
    return &global;
}

FH_EXPORT FhOptions* fhOptionsNew(void) { return new (std::nothrow) FhOptions; }

FH_EXPORT void fhOptionsFree(FhOptions* store) {
    if (store != fhGlobalOptions()) delete store;
}

FH_EXPORT void fhOptionsSet(FhOptions* store, uint32_t id, uint32_t value) {
    if (store == nullptr) return;
    std::lock_guard guard(store->lock);
    store->values[id] = value;
}

FH_EXPORT void fhOptionsUnset(FhOptions* store, uint32_t id) {
    if (store == nullptr) return;
    std::lock_guard guard(store->lock);
    store->values.erase(id);
}

FH_EXPORT void fhOptionsClear(FhOptions* store) {
    if (store == nullptr) return;
    std::lock_guard guard(store->lock);
    store->values.clear();
}

FH_EXPORT int32_t UTGetGlobalOption(uint32_t id, void* value, uint32_t* size) {
    return ReadOption(fhGlobalOptions(), id, value, size);
}

FH_EXPORT int32_t UTGetOption(uint64_t handle, uint32_t id, void* value, uint32_t* size) {
    return ReadOption(reinterpret_cast<FhOptions*>(static_cast<uintptr_t>(handle)), id, value, size);
}

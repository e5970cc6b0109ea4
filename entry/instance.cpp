// The instance block and the per-host block: allocation, defaults, user pair, save record exchange.
#include <cstring>

#include "entry/entry_points.h"
#include "gif/gif_state.h"
#include "gif/entry_calls.h"
#include "giffilter/platform_imports.h"

// `self` holds the block's own address, which VwLocalDown passes to the heap to free it.
struct GifLocal {
    uint32_t word0;     // 0
    uint32_t word1;     // 0
    uint64_t word2;     // 0
    uint64_t word3;     // not set
    uint64_t hostValue; // given back by VwLocalDown
    GifLocal* self;
    uint8_t* localBuf; // localBufSize bytes, for the host
    uint32_t localBufSize;
};
// Pins the layout: two 4-byte and two 8-byte words put hostValue at 24, and the two pointers after
// it bring localBufSize to 48.
static_assert(offsetof(GifLocal, hostValue) == 24 && offsetof(GifLocal, localBufSize) == 48);

namespace {

constexpr uint32_t kDefaultLocalBufKiB = 2;  // when option 112 cannot be read
constexpr uint32_t kLocalBufOptionSize = 16; // the option's buffer; its first word holds the KiB
constexpr int kReservedSlot1 = 126;          // no id reaches these two; they keep their value
constexpr int kReservedSlot2 = 127;

uint32_t LocalBufSize() {
    uint8_t value[kLocalBufOptionSize] = {};
    uint32_t size = sizeof value;
    uint32_t kib = kDefaultLocalBufKiB;
    // Zero means the option was read, and its first four bytes replace the default. Otherwise 2
    // KiB stands, giving 2048 bytes.
    if (UTGetGlobalOption(GF_OPTION_LOCAL_BUF_KIB, value, &size) == 0) std::memcpy(&kib, value, sizeof kib);
    return kib * 1024u;
}

// Gives back both blocks or neither: when the buffer cannot be had, the first block is freed
// again.
GifLocal* MakeLocal(uint64_t hostValue) {
    const uint32_t bufSize = LocalBufSize();
    auto* local = static_cast<GifLocal*>(OSHeapAlloc(sizeof(GifLocal)));
    if (local == nullptr) return nullptr;
    local->self = local;
    local->localBuf = static_cast<uint8_t*>(OSHeapAlloc(bufSize));
    if (local->localBuf == nullptr) {
        OSHeapFree(local);
        return nullptr;
    }
    local->hostValue = hostValue;
    local->localBufSize = bufSize;
    local->word0 = 0;
    local->word1 = 0;
    local->word2 = 0;
    return local;
}

} // namespace

GF_EXPORT GifProc* VwAllocProc(void) {
    auto* proc = static_cast<GifProc*>(OSHeapAlloc(sizeof(GifProc)));
    if (proc == nullptr) return nullptr;
    // Zeroing leaves each pointer and slot null until something fills it.
    std::memset(static_cast<void*>(proc), 0, sizeof(GifProc));
    proc->self = proc;
    return proc;
}

GF_EXPORT void VwFreeProc(GifProc* proc) {
    if (proc == nullptr || proc->self == nullptr) return;
    // Must come before the block is freed, since it works on that block.
    gif::FreeStreamBuffers(proc->self);
    OSHeapFree(proc->self);
}

GF_EXPORT void VwLocalUp(uint64_t hostValue, GifLocal** local, GifProc* proc) {
    GifLocal* made = MakeLocal(hostValue);
    if (local != nullptr) *local = made;
    if (proc == nullptr) return;
    const auto dummy = reinterpret_cast<SORoutine>(&SODummy);
    // Gives each slot but the two reserved ones a callable default, discarding any routine
    // registered earlier.
    for (int slot = 0; slot < GF_SLOT_COUNT; ++slot)
        if (slot != kReservedSlot1 && slot != kReservedSlot2) proc->host.slots[slot] = dummy;
}

GF_EXPORT void VwLocalDown(GifLocal* local, uint64_t* hostValue) {
    if (local == nullptr) return;
    // Taken out first, because the block holding it is gone by the time it is handed back.
    const uint64_t value = local->hostValue;
    if (local->localBuf != nullptr) OSHeapFree(local->localBuf);
    OSHeapFree(local->self);
    if (hostValue != nullptr) *hostValue = value;
}

GF_EXPORT void VwSetUser(uint64_t user1, uint64_t user2, GifProc* proc) {
    if (proc == nullptr) return;
    proc->host.user1 = user1;
    proc->host.user2 = user2;
}

// Together with VwSetData this copies the save record as raw bytes, so a saved record fits only a
// build with the same GifSave layout. A null on either side makes the call do nothing.
GF_EXPORT void VwGetData(void* saveBuffer, GifProc* proc) {
    if (saveBuffer != nullptr && proc != nullptr) std::memcpy(saveBuffer, &proc->state.save, sizeof(gif::GifSave));
}

GF_EXPORT void VwSetData(const void* saveBuffer, GifProc* proc) {
    if (saveBuffer != nullptr && proc != nullptr) std::memcpy(&proc->state.save, saveBuffer, sizeof(gif::GifSave));
}

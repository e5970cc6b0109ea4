// The interlace store: the packed even rows of an interlaced image, decoded at
// set-up so that rows can go out top to bottom.
#include <cstring>

#include "frame/host_imports.h"
#include "frame/output_calls.h"
#include "lzw/lzw.h"

namespace lzw {

namespace {
constexpr uint32_t kStoreFirstSize = 131072;
constexpr uint32_t kStoreGrowth = 65536; // rowBytes is at most 65535, so one step always fits a row
} // namespace

uint16_t InterlaceStoreAppend(GifProc* p) {
    gif::GifState& s = p->state;
    // Once a row could not be kept no later one is: rows are found by their
    // place in the store, and one missing would shift every row after it.
    if (s.storeClosed) return 0;
    if (s.interlaceStore == nullptr) {
        s.interlaceStore = static_cast<uint8_t*>(OSHeapAlloc(kStoreFirstSize));
        if (s.interlaceStore == nullptr) {
            s.storeClosed = 1;
            out::Abort(p, GF_ABORT_BAD_DATA);
            return 0;
        }
        s.storeSize = kStoreFirstSize;
        s.storeUsed = 0;
    }
    if (s.storeUsed + s.rowBytes > s.storeSize) {
        auto* grown = static_cast<uint8_t*>(OSHeapRealloc(s.interlaceStore, s.storeSize + kStoreGrowth));
        if (grown == nullptr) {
            s.storeClosed = 1;
            out::Abort(p, GF_ABORT_BAD_DATA);
            return 0;
        }
        s.interlaceStore = grown;
        s.storeSize += kStoreGrowth;
    }
    std::memcpy(s.interlaceStore + s.storeUsed, s.rowBuf, s.rowBytes);
    s.storeUsed += s.rowBytes;
    return 0;
}

void InterlaceStoreFree(gif::GifState& s) {
    OSHeapFree(s.interlaceStore);
    s.interlaceStore = nullptr;
    s.storeUsed = 0;
    s.storeSize = 0;
    s.storeClosed = 0;
}

} // namespace lzw

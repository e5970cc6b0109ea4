// The interlace store: packed rows kept back to back, so that an interlaced
// image's even rows, decoded at set-up, can go out top to bottom.
#include <cstring>

#include "lzw/lzw.h"

namespace lzw {

namespace {
constexpr uint32_t kStoreFirstSize = 131072;
constexpr uint32_t kStoreGrowth = 65536;
static_assert(kStoreGrowth > kMaxRowWidth, "one step always fits a row");
} // namespace

bool StoreAppend(RowStore& store, const uint8_t* row, uint32_t bytes, const Heap& heap) {
    // Once a row could not be kept no later one is: rows are found by their
    // place in the store, and one missing would shift every row after it.
    if (store.closed) return false;
    if (store.rows == nullptr) {
        store.rows = static_cast<uint8_t*>(heap.alloc(kStoreFirstSize));
        if (store.rows == nullptr) {
            store.closed = 1;
            return false;
        }
        store.size = kStoreFirstSize;
        store.used = 0;
    }
    if (uint64_t(store.used) + bytes > store.size) {
        auto* grown = static_cast<uint8_t*>(heap.realloc(store.rows, store.size + kStoreGrowth));
        if (grown == nullptr) {
            store.closed = 1;
            return false;
        }
        store.rows = grown;
        store.size += kStoreGrowth;
    }
    std::memcpy(store.rows + store.used, row, bytes);
    store.used += bytes;
    return true;
}

void StoreFree(RowStore& store, const Heap& heap) {
    heap.free(store.rows);
    store = RowStore{};
}

} // namespace lzw

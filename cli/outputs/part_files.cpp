#include "outputs/part_files.h"

#include <climits>
#include <csignal>
#include <cstring>

#include <unistd.h>

#include <atomic>

namespace {

// The signal handler reads `live` and `path` only: no allocation, no lock.
struct Slot {
    std::atomic<bool> claimed{false};
    std::atomic<bool> live{false}; // path holds a part file's name
    char path[PATH_MAX];
};
Slot slots[kPartFileSlots];

extern "C" void onSignal(int signal) {
    for (Slot& slot : slots) {
        if (slot.live.load(std::memory_order_acquire)) {
            unlink(slot.path);
        }
    }
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

} // namespace

void removePartFilesOnSignal() {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        std::signal(signal, onSignal);
    }
}

PartFile::PartFile(const std::string& path) {
    if (path.size() >= PATH_MAX) {
        return;
    }
    for (std::ptrdiff_t i = 0; i < kPartFileSlots; ++i) {
        bool free = false;
        if (slots[i].claimed.compare_exchange_strong(free, true)) {
            std::memcpy(slots[i].path, path.c_str(), path.size() + 1);
            slots[i].live.store(true, std::memory_order_release);
            slot_ = i;
            return;
        }
    }
}

PartFile::~PartFile() {
    if (slot_ >= 0) {
        slots[slot_].live.store(false, std::memory_order_release);
        slots[slot_].claimed.store(false);
    }
}

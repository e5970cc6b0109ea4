/*
 * Writes outputs through a temporary name and keeps those names in a fixed table that a signal
 * handler can walk. WriteFileAside registers the name through PartFile, then creates, fills,
 * closes and renames the file; the table entry is released on every return path. Threads share the
 * table through atomics alone.
 */
#include "outputs/part_files.h"

#include "reports/one_line.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>

#include <unistd.h>

#include <atomic>

namespace {

// The signal handler reads `live` and `path` only: no allocation, no lock.
struct Slot {
    // Owns the slot from before path is filled until after live is cleared, so no two threads
    // write one path.
    std::atomic<bool> claimed{false};
    std::atomic<bool> live{false}; // path holds a part file's name
    char path[PATH_MAX];
};
Slot slots[kPartFileSlots];

extern "C" void OnSignal(int signal) {
    for (Slot& slot : slots) {
        if (slot.live.load(std::memory_order_acquire)) {
            unlink(slot.path);
        }
    }
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

} // namespace

void RemovePartFilesOnSignal() {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        std::signal(signal, OnSignal);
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
            // Release order publishes the complete name: a handler that sees live set also sees
            // all of path.
            slots[i].live.store(true, std::memory_order_release);
            slot_ = i;
            return;
        }
    }
}

PartFile::~PartFile() {
    if (slot_ >= 0) {
        // Cleared before claimed, or a new owner could be overwriting path while the handler still
        // trusts it.
        slots[slot_].live.store(false, std::memory_order_release);
        slots[slot_].claimed.store(false);
    }
}

bool WriteFileAside(const std::string& path, std::string& error, const PartWriter& write) {
    const std::string partial = path + ".part";
    // Registered before the file exists, so a signal just after fopen still finds the name.
    const PartFile registered(partial);
    FILE* file = std::fopen(partial.c_str(), "wb");
    if (file == nullptr) {
        error = "cannot create " + OneLine(partial) + ": " + std::strerror(errno);
        return false;
    }
    char message[kPartMessageSize] = {};
    // Keeps an error left by earlier calls from being reported as this write's cause.
    errno = 0;
    const bool written = write(file, message);
    // libpng says only "Write Error" when the disk is full; the system says why.
    const int writeCause = !written && std::ferror(file) != 0 ? errno : 0;
    // Closing flushes buffered bytes, so a full disk may show only here, after write returned
    // true.
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) {
        error = "cannot write " + OneLine(path) + ": " +
            (writeCause != 0 || written ? std::strerror(written ? errno : writeCause) : message);
        std::remove(partial.c_str());
        return false;
    }
    if (std::rename(partial.c_str(), path.c_str()) != 0) {
        error = "cannot write " + OneLine(path) + ": " + std::strerror(errno);
        std::remove(partial.c_str());
        return false;
    }
    return true;
}

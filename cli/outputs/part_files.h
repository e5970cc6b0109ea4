// Files being written under PATH.part until complete: an interrupted run
// (Ctrl-C, kill, a closed terminal) removes them on its way out.
#pragma once

#include <cstddef>
#include <string>

// Catches SIGINT, SIGTERM and SIGHUP: the part files are removed, then the
// signal is raised again with its default action, so the exit status says it.
void removePartFilesOnSignal();

// Part files registered at once: one for each of -j's jobs at most.
inline constexpr std::ptrdiff_t kPartFileSlots = 1024;

// Registers `path` as a part file for its lifetime; several threads may each hold one.
class PartFile {
public:
    explicit PartFile(const std::string& path);
    ~PartFile();
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;

private:
    std::ptrdiff_t slot_ = -1; // -1: not registered (no free slot, or a path too long)
};

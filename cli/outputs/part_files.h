// Files being written under PATH.part until complete: an interrupted run
// (Ctrl-C, kill, a closed terminal) removes them on its way out.
#pragma once

#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>

// Catches SIGINT, SIGTERM and SIGHUP: the part files are removed, then the
// signal is raised again with its default action, so the exit status says it.
void RemovePartFilesOnSignal();

// Part files registered at once: one for each of -j's jobs at most.
inline constexpr std::ptrdiff_t kPartFileSlots = 1024;

// Bytes a writer may put its own reason into, for a failure the system gives none for.
inline constexpr size_t kPartMessageSize = 256;
// Writes an output's bytes to `file`: false on failure, with its reason in `message` when the
// system has none (errno and the stream's error flag say the rest).
using PartWriter = std::function<bool(FILE* file, char* message)>;

// Writes `path` through `write` into PATH.part, registered as a part file, and renames it to
// `path` once written and closed, so that a failed or interrupted write never leaves a broken or
// empty file under the real name, nor spoils one that was there. False with `error` set
// ("cannot write PATH: No space left on device") when it could not.
bool WriteFileAside(const std::string& path, std::string& error, const PartWriter& write);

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

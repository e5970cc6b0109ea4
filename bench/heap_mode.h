// The two heaps the bench measures in. glibc hands the top of the heap back to
// the kernel when more than its trim threshold lies free there, and until a
// large mapped block has been freed that threshold is 128 KiB: a stream's
// buffers freed at close then cost page faults at the next open. The default
// heap is what a host pays; the fixed threshold takes that cost out. Which one
// a process has cannot be undone, and its history matters, so each is set once
// at the start of a fresh process.
#pragma once

#include <string>

namespace bench {

enum class HeapMode { kDefault, kFixedTrim };

// "default" or "fixed", as the child processes are told.
const char* HeapModeWord(HeapMode m);
bool ParseHeapMode(const std::string& word, HeapMode& m);

// What the tables say about it.
const char* HeapModeTitle(HeapMode m);

// Sets the process's heap up so; first thing in the process.
void ApplyHeapMode(HeapMode m);

} // namespace bench

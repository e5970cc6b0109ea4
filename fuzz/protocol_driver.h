// A scripted host for fuzzing: the leading bytes of an input choose how the
// host drives the filter over the rest, taken as a GIF file.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fz {

// Runs one input through the host protocol. A resumed row or section start
// that differs from a straight read of the same bytes, a record that gives
// other output when put back again, a read that delivers after a section's
// last break, or a cut of the file that delivers a pixel the whole file does
// not (or aborts where it does not) ends the process, so the fuzzer reports it
// like a crash.
void RunProtocol(const uint8_t* data, size_t size, bool abortReturns);

} // namespace fz

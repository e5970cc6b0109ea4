// How the fuzz host reports: a check that fails ends the process, so the
// fuzzer keeps the input like a crash. Each kind of check can be switched off
// by an environment variable, to look past a fault already known.
#pragma once

#include <cstdint>

namespace fz {

// GIFFILTER_FUZZ_TRACE=1 prints what the scripted host does, to read a finding.
bool Tracing();

// GIFFILTER_FUZZ_RESUME_CHECK=0 leaves the output checks (resumes, records put
// back twice, reads after the last break, cuts) unchecked.
bool ResumeChecked();

// Prints the finding and aborts, unless the output checks are off.
void Finding(const char* check, const char* what, uint32_t section, uint32_t row);

// A resumed call that differs from the straight read.
void Mismatch(const char* what, uint32_t section, uint32_t row);

} // namespace fz

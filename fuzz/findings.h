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

// A check switched by the environment variable `name`: on unless it is "0".
bool Switch(const char* name);

// GIFFILTER_FUZZ_STACK_CHECK=0: reaching the decoder's string-stack limit
// (a prefix chain longer than the stack) in a straight read is no finding.
bool StackLimitChecked();

// Prints the finding (when `on` or tracing) and, when `on`, aborts.
void FindingIf(bool on, const char* check, const char* what, uint32_t section, uint32_t row);

// An output check's finding: aborts unless the output checks are off.
void Finding(const char* check, const char* what, uint32_t section, uint32_t row);

// A resumed call that differs from the straight read.
void Mismatch(const char* what, uint32_t section, uint32_t row);

} // namespace fz

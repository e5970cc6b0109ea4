/*
 * Reads the switches from the environment and turns failed checks into a line on stderr and an
 * abort. The named switches are kept in statics, so a variable changed after its first use has no
 * effect.
 */
#include "fuzz/findings.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace fz {

bool Tracing() {
    static const bool on = std::getenv("GIFFILTER_FUZZ_TRACE") != nullptr;
    return on;
}

bool Switch(const char* name) {
    const char* v = std::getenv(name);
    // Unset, empty or "00" all leave the check on.
    return v == nullptr || std::strcmp(v, "0") != 0;
}

bool ResumeChecked() {
    static const bool on = Switch("GIFFILTER_FUZZ_RESUME_CHECK");
    return on;
}

bool StackLimitChecked() {
    static const bool on = Switch("GIFFILTER_FUZZ_STACK_CHECK");
    return on;
}

void FindingIf(bool on, const char* check, const char* what, uint32_t section, uint32_t row) {
    // Tracing prints checks that passed too, so a printed line alone is no failure.
    if (Tracing() || on) std::fprintf(stderr, "%s: %s (section %u, row %u)\n", check, what, section, row);
    if (on) std::abort();
}

void Finding(const char* check, const char* what, uint32_t section, uint32_t row) {
    FindingIf(ResumeChecked(), check, what, section, row);
}

void Mismatch(const char* what, uint32_t section, uint32_t row) { Finding("resume mismatch", what, section, row); }

} // namespace fz

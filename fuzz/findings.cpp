#include "fuzz/findings.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace fz {

bool Tracing() {
    static const bool on = std::getenv("GIFFILTER_FUZZ_TRACE") != nullptr;
    return on;
}

bool ResumeChecked() {
    static const bool on = [] {
        const char* v = std::getenv("GIFFILTER_FUZZ_RESUME_CHECK");
        return v == nullptr || std::strcmp(v, "0") != 0;
    }();
    return on;
}

void Finding(const char* check, const char* what, uint32_t section, uint32_t row) {
    if (Tracing() || ResumeChecked()) std::fprintf(stderr, "%s: %s (section %u, row %u)\n", check, what, section, row);
    if (ResumeChecked()) std::abort();
}

void Mismatch(const char* what, uint32_t section, uint32_t row) { Finding("resume mismatch", what, section, row); }

} // namespace fz

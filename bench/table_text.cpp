/*
 * Formats the text pieces that the bench's tables share: rules, byte sizes, value cells and file
 * labels.
 */
#include "table_text.h"

#include <cstdio>

namespace bench {

void Rule(int n) {
    for (int i = 0; i < n; ++i) std::putchar('-');
    std::putchar('\n');
}

std::string HumanBytes(double b) {
    char s[32];
    // Units change at ten of the next one, which keeps more digits: 9240 stays in bytes, and 85300
    // becomes 85.3 kB.
    if (b >= 10e6)
        std::snprintf(s, sizeof s, "%.1f MB", b / 1e6);
    else if (b >= 10e3)
        std::snprintf(s, sizeof s, "%.1f kB", b / 1e3);
    else
        std::snprintf(s, sizeof s, "%.0f B", b);
    return s;
}

std::string Cell(bool ok, double v, const char* format) {
    if (!ok) return "fail";
    char s[32];
    std::snprintf(s, sizeof s, format, v);
    return s;
}

std::string Label(const Input& in) {
    if (in.origin == "made") return "[made] " + in.name;
    if (in.origin == "all") return "[all] " + in.name;
    return in.name;
}

} // namespace bench

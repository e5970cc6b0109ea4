// Counts as the reports write them.
#pragma once

#include <cstdint>
#include <string>

// "1 row", "2 rows", "0 rows": the noun in agreement.
inline std::string Counted(uint64_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// Digits in groups of three, for the large numbers of pixels and bytes: "1,234", "4,800", "12".
inline std::string Grouped(uint64_t number) {
    std::string digits = std::to_string(number);
    for (size_t at = digits.size(); at > 3; at -= 3) {
        digits.insert(at - 3, 1, ',');
    }
    return digits;
}

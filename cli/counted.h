// A count with its noun in agreement: "1 row", "2 rows", "0 rows".
#pragma once

#include <cstdint>
#include <string>

inline std::string counted(uint64_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

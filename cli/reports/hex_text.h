// Bytes as the reports write them in hexadecimal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Two lowercase digits a byte, high nibble first: {0x1f, 0xa0} -> "1fa0".
inline std::string HexBytes(const uint8_t* bytes, size_t count) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(count * 2);
    for (size_t i = 0; i < count; ++i) {
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 15];
    }
    return text;
}

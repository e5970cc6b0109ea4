#include "reports/file_name_json.h"

#include "reports/hex_text.h"

#include <cstdint>

bool isUtf8(const std::string& text) {
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<uint8_t>(text[i]);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        // The continuation count, and the range of the first continuation byte that rules
        // out overlong forms, surrogates and code points past U+10FFFF.
        size_t more = 0;
        uint8_t low = 0x80, high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            more = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            more = 2;
            low = lead == 0xE0 ? 0xA0 : 0x80;
            high = lead == 0xED ? 0x9F : 0xBF;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            more = 3;
            low = lead == 0xF0 ? 0x90 : 0x80;
            high = lead == 0xF4 ? 0x8F : 0xBF;
        } else {
            return false;
        }
        if (text.size() - i - 1 < more) {
            return false;
        }
        for (size_t k = 1; k <= more; ++k) {
            const auto byte = static_cast<uint8_t>(text[i + k]);
            if (byte < (k == 1 ? low : 0x80) || byte > (k == 1 ? high : 0xBF)) {
                return false;
            }
        }
        i += more + 1;
    }
    return true;
}

void addFileName(JsonObject& object, const std::string& path) {
    object["file"] = path;
    if (isUtf8(path)) {
        return;
    }
    object["fileBytes"] = hexBytes(reinterpret_cast<const uint8_t*>(path.data()), path.size());
}

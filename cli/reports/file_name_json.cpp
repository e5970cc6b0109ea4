/*
 * Puts a file's name in its JSON record, with its bytes in hex unless it is UTF-8.
 */
#include "reports/file_name_json.h"

#include "reports/hex_text.h"
#include "reports/one_line.h"

#include <cstdint>

void AddFileName(JsonObject& object, const std::string& path) {
    object["file"] = path;
    if (IsUtf8(path)) {
        return;
    }
    object["fileBytes"] = HexBytes(reinterpret_cast<const uint8_t*>(path.data()), path.size());
}

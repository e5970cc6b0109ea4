#include "reports/file_name_json.h"

#include "reports/hex_text.h"
#include "reports/one_line.h"

#include <cstdint>

void addFileName(JsonObject& object, const std::string& path) {
    object["file"] = path;
    if (isUtf8(path)) {
        return;
    }
    object["fileBytes"] = hexBytes(reinterpret_cast<const uint8_t*>(path.data()), path.size());
}

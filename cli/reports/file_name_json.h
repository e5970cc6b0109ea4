// File names in the JSON output. JSON text is UTF-8, and a Linux file name is any bytes: a
// name that is not UTF-8 keeps "file" readable (each stray byte shown as U+FFFD) and also
// has "fileBytes", every byte of the name in lowercase hex, from which it is rebuilt exactly.
#pragma once

#include "reports/json_report.h"

#include <string>

// Sets "file" and, when `path` is not UTF-8, "fileBytes".
void AddFileName(JsonObject& object, const std::string& path);

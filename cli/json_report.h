// The JSON forms of what the tool prints: a file's report for `info --json`,
// and one output routine call for `trace --json`. One object per line.
#pragma once

#include "call_format.h"

#include <giffilter/filterhost.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

// Keys in the order they are set, so that objects read as documented.
using JsonObject = nlohmann::ordered_json;

// {"width":..., "height":..., "bitsPerPixel":..., "paletteEntries":..., "transparentIndex":N|null,
//  "ended":"next image"|"end of file"|"early"|"aborted", "rowsDelivered":..., "xmp":{...}|null, ...}
JsonObject imageJson(const FhImage& image);

// {"file":..., "ok":..., "error":... (when failed), "openStatus":N|null, "images":[...]}.
// `doc` is null when the file could not be opened at all.
JsonObject fileJson(const std::string& path, const FhDocument* doc, const std::vector<std::string>& failures,
                        const std::vector<std::string>& warnings);

// {"call":"SOBreak","args":[8,0],"answer":0}; addresses are left out of "args"
// and what they point to is shown instead ("header", "row", "record", ...).
JsonObject callJson(const FhCall& call, int16_t answer, TraceState& state);

// One line of JSON. Bytes that are not UTF-8 (in a file name, say) become U+FFFD.
std::string jsonLine(const JsonObject& value);

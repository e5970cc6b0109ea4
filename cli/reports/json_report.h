// The JSON forms of what the tool prints: a file's report for `info --json`,
// and one output routine call for `trace --json`. One object per line.
#pragma once

#include "reports/call_format.h"
#include "reports/describe.h"
#include "reports/file_report.h"
#include "inputs/file_document.h"
#include "reports/xmp_properties.h"

#include <giffilter/filterhost.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

// Keys in the order they are set, so that objects read as documented.
using JsonObject = nlohmann::ordered_json;

// {"width":..., "height":..., "left":N|null, "top":N|null, "delay":N|null, "disposal":N|null,
//  "bitsPerPixel":..., "paletteEntries":..., "transparentIndex":N|null,
//  "ended":"next image"|"end of file"|"early"|"aborted", "rowsDelivered":..., "xmp":{...}|null,
//  "interlaced":...|null, "damage":{...}, ...}; the placement fields null when `placement` is.
JsonObject ImageJson(const FhImage& image, const GfdImage* placement);

// {"file":..., "ok":..., "grade":"clean"|"note"|"damage"|"cut"|"unreadable", "error":... (when
//  failed), "warnings":[...], "openStatus":N|null, "version":..., "canvas":{...},
//  the screen's other facts, "loopCount":N|null, "imageCount":N, "durationMs":N|null,
//  "bytesAfterTrailer":N|null, "images":[{"index":N, ...}]}, and what `detail` asks for:
// "extensions":[...] after "loopCount", per image "palette":[[r,g,b],...] and "sha256" (from
// `checksums`, by image index, when it has one), only the images of `detail.frames`.
// "ok", "grade", "error" and "warnings" are `report`'s so far. `doc` is null when the file could not
// be opened at all, `blocks` when it was not read; the document's facts are null unless the decode
// gives a document (GivesDocument), which a GIF of no images does.
JsonObject FileJson(const std::string& path, const FhDocument* doc, const FileDocument* blocks,
                    const FileReport& report, const ReportDetail& detail = {},
                    const std::vector<std::string>& checksums = {});

// {"end":"invalid code", "endNumber":6, "endPixel":N, "endRow":N, "pixelsFromData":N, "beyondTable":N,
//  "flags":N, "codesFollow":bool, "dataFollows":bool}: every field of the record, the end as
// gfCodeEndName's words and as its number.
JsonObject DamageJson(const GfDamage& damage);

// [{"kind":"no trailer", "kindNumber":3, "position":N}, ...]: the kind as gfNoteKindName's words and its number.
JsonObject NotesJson(const std::vector<GfNote>& notes);

// {"position":N, "type":"graphicControl"|"comment"|"plainText"|"application"|"iccProfile"|"xmp"|"unknown",
//  ...} with the fields of its type; "cut":true when the file ends inside it.
JsonObject ExtensionJson(const GfdExtension& extension);

// [{"schema":URI, "path":"dc:title[1]", "value":...}, ...]: a packet's properties as the XMP toolkit reads them.
JsonObject XmpPropertiesJson(const std::vector<XmpProperty>& properties);

// {"call":"SOBreak","args":[8,0],"answer":0}; addresses are left out of "args"
// and what they point to is shown instead ("header", "row", "record", ...).
JsonObject CallJson(const FhCall& call, int16_t answer, TraceState& state);

// One line of JSON. Bytes that are not UTF-8 become U+FFFD (a file name keeps them in
// "fileBytes": file_name_json.h).
std::string JsonLine(const JsonObject& value);

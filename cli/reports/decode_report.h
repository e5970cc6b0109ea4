// Decoding one file through the driver and reporting on it: a line per image
// (or one JSON object for the file), and whatever went wrong.
#pragma once

#include "reports/describe.h"
#include "reports/file_report.h"
#include "reports/json_report.h"
#include "inputs/decoded_document.h"
#include "inputs/file_document.h"
#include "inputs/inputs.h"

#include <giffilter/filterhost.h>

#include <cstdint>
#include <functional>
#include <string>

// Keeps image `index` of the report (writes it, say), `image` of `pixels`, whose pixels the frames
// API decodes; false with `error` set when it could not.
using ImageSink =
    std::function<bool(const DecodedDocument& pixels, const GfdImage& image, uint32_t index, std::string& error)>;
// Keeps what is made of all the images together (frames, a contact sheet); called once, after the
// images, with the report's images in `doc`.
using DocumentSink = std::function<bool(const DecodedDocument& pixels, const FhDocument& doc, std::string& error)>;

struct ReportOptions {
    uint32_t xmpFlags = 0; // open flags choosing how an XMP packet comes out
    bool json = false;     // one JSON object for the file instead of a line per image
    ReportDetail detail;   // extensions, palettes, checksums
    // Images of more pixels than this are not decoded, nor any after them; 0 for no limit.
    uint64_t maxPixels = 0;
    // Frames are composed, on the canvas `frames` gives: it is checked against its limit and
    // maxPixels before anything is decoded.
    bool limitCanvas = false;
    GfdFrameOptions frames{};
    ImageSink image;       // receives every image that has rows worth keeping
    DocumentSink document; // receives the document when some image has rows worth keeping
    // With `json`, adds to the file's record before it is printed (what was written, say).
    std::function<void(JsonObject& record)> amendRecord;
};

// Decodes `input` with the host's ordinary calling order and reports on it
// into `report`: a line per image and under it the image's XMP lines, or the
// JSON object; failures and warnings as lines for stderr either way. An input
// with a problem is reported as failed, with its JSON object too.
void ReportFile(const FhFilter* filter, const InputFile& input, const ReportOptions& options, FileReport& report);

// A stream over `input`: its bytes in memory, or else the file at its path; null with `error`
// set (the input's problem, "cannot open: ...").
HostStream* OpenInput(const InputFile& input, std::string& error);

// "truncated: the file ends inside an extension block after image 2; images 0 to 2 are whole": a
// cut outside every delivered image's data, `shown` images before it.
std::string CutLine(const FileDocument& blocks, uint32_t shown);

// Why a decode that opened with `openStatus` gives no document to report on: "truncated: the file
// ends inside its header; no image is whole", "refused by a global option (open status 270)", ...;
// empty when it gives one (GivesDocument), a GIF of no images among them.
std::string OpenFailure(int16_t openStatus, const FileDocument& blocks);

// "giffilter: FILE: message" on stderr, after whatever stdout holds so far; FILE as OneLine writes it.
void Diagnose(const std::string& path, const std::string& message);

// "giffilter: FILE: out of memory", for a command of one file; the exit status that goes with it.
int FailOutOfMemory(const std::string& path);

// A stream over the one input a command takes (a file, a stream read whole, or "-"), filled into
// `input`; null when it cannot be had, which is then said on stderr.
HostStream* OpenSingleInput(const std::string& file, InputFile& input);

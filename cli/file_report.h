// Decoding one file through the driver and reporting on it: one line per
// image on stdout, and on stderr whatever went wrong.
#pragma once

#include <giffilter/filterhost.h>

#include <cstdint>
#include <functional>
#include <string>

enum class FileOutcome {
    Ok,
    Warned, // delivered images, but some ended early (truncated data)
    Failed, // could not be opened, is not a GIF, was aborted, or an image could not be kept
};

// Keeps one image (writes it, say); false with `error` set when it could not.
using ImageSink = std::function<bool(const FhImage& image, uint32_t index, std::string& error)>;

// Decodes `path` with the host's ordinary calling order, the open flags
// `xmpFlags` choosing how an XMP packet comes out, and reports on it: a line
// per image, and under it the image's XMP lines. `sink`, when set, receives
// every image that has rows worth keeping.
FileOutcome reportFile(const FhFilter* filter, const std::string& path, const ImageSink& sink, uint32_t xmpFlags);

// The worse of two outcomes, for a run over several files.
FileOutcome worse(FileOutcome a, FileOutcome b);

// A stream over `path`, or null with `error` set ("cannot open: ...").
HostStream* openInputStream(const std::string& path, std::string& error);

// "giffilter: FILE: message" on stderr, after whatever stdout holds so far.
void diagnose(const std::string& path, const std::string& message);

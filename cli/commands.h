// The tool's subcommands. Each returns the process exit status.
#pragma once

#include <giffilter/filterhost.h>

#include <string>
#include <vector>

enum ExitStatus {
    kExitOk = 0,
    kExitFileFailed = 1, // some file could not be read, was not a GIF, or was aborted
    kExitUsage = 2,
};

// `xmpFlags` below are the open flags that choose how a file's XMP packet
// comes out: GF_OPEN_XMP_AS_EMBED, GF_OPEN_XMP_AS_PROPS or 0.

// One PNG per image: outDir/NAME-0.png, NAME-1.png, ... and a line per image.
int runRender(const FhFilter* filter, const std::vector<std::string>& files, const std::string& outDir,
              uint32_t xmpFlags);

// The render lines alone, nothing written.
int runInfo(const FhFilter* filter, const std::vector<std::string>& files, uint32_t xmpFlags);

// Every output routine call of one file, in order, one per line.
int runTrace(const FhFilter* filter, const std::string& file, uint32_t xmpFlags);

// The raw bytes of the XMP packet of the first image that carries one, to
// `outPath` or, when it is empty or "-", to stdout.
int runXmp(const FhFilter* filter, const std::string& file, const std::string& outPath);

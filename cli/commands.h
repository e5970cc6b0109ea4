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

// One PNG per image: outDir/NAME-0.png, NAME-1.png, ... and a line per image.
int runRender(const FhFilter* filter, const std::vector<std::string>& files, const std::string& outDir);

// The render lines alone, nothing written.
int runInfo(const FhFilter* filter, const std::vector<std::string>& files);

// Every output routine call of one file, in order, one per line.
int runTrace(const FhFilter* filter, const std::string& file);

// The tool's exit statuses.
#pragma once

enum ExitStatus {
    kExitOk = 0,
    kExitFileFailed = 1, // some file could not be read, was not a GIF, or was aborted; with --strict, was damaged
    kExitUsage = 2,
};

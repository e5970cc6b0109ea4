// The tool's exit statuses.
#pragma once

enum ExitStatus {
    kExitOk = 0,
    kExitFileFailed = 1, // some file could not be read (not a GIF, aborted, refused), or an output not written
    kExitUsage = 2,
    kExitFailsLevel = 3, // every file was read, and some file holds what --fail-on fails
};

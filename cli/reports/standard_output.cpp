/*
 * Watches standard output for failed writes and turns one into a message and an exit status.
 * StandardOutputWritten keeps the first failure's errno in noted, SayStandardOutputFailed prints
 * it once, guarded by said, and FinishStandardOutput flushes and uses both.
 */
#include "reports/standard_output.h"

#include "reports/exit_status.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

namespace {

int noted = 0;     // errno of the first failed write, 0 while none failed
bool said = false; // the failure was told already

} // namespace

void HoldClosedStandardStreams() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) < 0 && errno == EBADF) {
            const int held = open("/dev/null", O_RDONLY);
            // open gives the lowest free descriptor, which is normally fd itself, as the loop goes
            // upwards; then it must stay open.
            if (held >= 0 && held != fd) {
                dup2(held, fd);
                close(held);
            }
        }
    }
}

bool StandardOutputWritten() {
    if (std::cout.good() && std::ferror(stdout) == 0) {
        return true;
    }
    if (noted == 0) {
        // A stream can be in a failed state with errno at 0, so EIO stands in and noted still
        // marks a failure.
        noted = errno != 0 ? errno : EIO;
    }
    return false;
}

void SayStandardOutputFailed(int cause) {
    if (said) {
        return;
    }
    said = true;
    std::fprintf(stderr, "giffilter: cannot write to standard output: %s\n",
                 std::strerror(noted != 0       ? noted
                                   : cause != 0 ? cause
                                                : EIO));
}

int FinishStandardOutput(int status) {
    StandardOutputWritten(); // a failure met already, with its errno as it stands
    // Cleared so that an errno left by some earlier call is not reported as the reason the flushes
    // failed.
    errno = 0;
    std::cout.flush();
    std::fflush(stdout);
    if (StandardOutputWritten()) {
        return status;
    }
    SayStandardOutputFailed(errno);
    return kExitFileFailed;
}

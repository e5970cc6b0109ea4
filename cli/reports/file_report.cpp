#include "reports/file_report.h"

#include "reports/one_line.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>

void FileReport::Print(std::string text) {
    if (printLines_) {
        lines_.push_back({false, std::move(text)});
    }
}

void FileReport::Warn(const std::string& path, Grade grade, const std::string& message) {
    lines_.push_back({true, "giffilter: " + OneLine(path) + ": warning: " + message});
    warnings_.push_back(message);
    Hold(grade);
}

void FileReport::Fail(const std::string& path, const std::string& message) {
    lines_.push_back({true, "giffilter: " + OneLine(path) + ": " + message});
    failures_.push_back(message);
    Hold(Grade::Unreadable);
}

namespace {

// One write(2) per call where the system allows (a short write is retried with the rest).
bool WriteWhole(int fd, const std::string& text) {
    for (size_t done = 0; done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

} // namespace

// A file's stdout lines go out in one write, so that the records of tools run side by side
// into one pipe (xargs -P, GNU parallel) never interleave; each stderr line in one write too.
// Not through std::cerr: the host layer mutes std::cerr process-wide while it parses an XMP
// packet, which on another worker would swallow these lines.
bool FileReport::Emit() const {
    std::cout.flush();
    std::string out;
    const auto flushOut = [&] {
        const bool written = WriteWhole(STDOUT_FILENO, out);
        out.clear();
        return written;
    };
    for (const Line& line : lines_) {
        if (!line.toStderr) {
            out += line.text;
            out += '\n';
            continue;
        }
        if (!flushOut()) {
            return false;
        }
        WriteWhole(STDERR_FILENO, line.text + "\n");
    }
    return flushOut();
}

void GrowOutputPipe() {
    struct stat out {};
    if (fstat(STDOUT_FILENO, &out) == 0 && S_ISFIFO(out.st_mode)) {
        fcntl(STDOUT_FILENO, F_SETPIPE_SZ, kOutputPipeBytes); // a refusal leaves the pipe as it was
    }
}

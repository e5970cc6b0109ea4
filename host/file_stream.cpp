// A stream over a file. Reads go through a buffer filled with pread, so the
// one-byte Reads of the filter's XMP scan cost no system call each, and a
// sub-stream reads the same file without moving its parent.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "export.h"
#include "stream_base.h"

namespace {

constexpr uint32_t kBufferSize = 64 * 1024;

struct FileStream {
    fh::StreamBase base; // first: the object is handed out as its HostStream
    int fd;              // our own descriptor; a sub-stream holds a dup of its parent's
    uint64_t origin;     // file offset of stream position 0
    uint32_t bufStart;   // stream position of buf[0]
    uint32_t bufLen;     // valid bytes in buf
    uint32_t bufCap;
    uint8_t* buf;
};
static_assert(offsetof(FileStream, base) == 0);

constexpr int32_t kOk = 0;
constexpr int32_t kFailed = 1;

HostStream* NewFileStream(int fd, uint64_t origin, uint32_t size);

// Reads up to `count` bytes at stream position `at`; fewer only at the end of
// the file or on an error.
uint32_t PreadFully(const FileStream* s, uint8_t* to, uint32_t count, uint32_t at) {
    uint32_t got = 0;
    while (got < count) {
        const ssize_t n = pread(s->fd, to + got, count - got, off_t(s->origin + at + got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += uint32_t(n);
    }
    return got;
}

int32_t CloseFile(HostStream* self) {
    auto* s = reinterpret_cast<FileStream*>(self);
    close(s->fd);
    std::free(s->buf);
    std::free(s);
    return kOk;
}

int32_t ReadFile(HostStream* self, void* buffer, uint32_t count, uint32_t* delivered) {
    auto* s = reinterpret_cast<FileStream*>(self);
    ++s->base.stats.reads;
    const uint32_t want = fh::ReadableBytes(&s->base, count);
    if (want > 0 && buffer == nullptr) return kFailed;
    auto* to = static_cast<uint8_t*>(buffer);
    uint32_t done = 0;
    while (done < want) {
        const uint32_t pos = s->base.position + done;
        const uint32_t need = want - done;
        if (pos >= s->bufStart && pos < s->bufStart + s->bufLen) {
            const uint32_t avail = s->bufStart + s->bufLen - pos;
            const uint32_t n = need < avail ? need : avail;
            std::memcpy(to + done, s->buf + (pos - s->bufStart), n);
            done += n;
        } else if (need >= s->bufCap) {
            // A large read gains nothing from the buffer.
            const uint32_t n = PreadFully(s, to + done, need, pos);
            done += n;
            if (n < need) break;
        } else {
            const uint32_t left = s->base.size - pos;
            s->bufStart = pos;
            s->bufLen = PreadFully(s, s->buf, left < s->bufCap ? left : s->bufCap, pos);
            if (s->bufLen == 0) break; // the file shrank since it was opened
        }
    }
    s->base.position += done;
    s->base.stats.bytesRead += done;
    if (delivered != nullptr) *delivered = done;
    return kOk;
}

int32_t OpenFileRange(HostStream** out, uint32_t kind, const StreamRange* range, uint32_t flag) {
    (void)kind; // the filter's kind and flag select nothing among our streams
    (void)flag;
    fh::StreamBase* parent = nullptr;
    uint32_t start = 0, length = 0;
    if (out == nullptr || !fh::ResolveRange(range, fh::StreamKind::File, &parent, &start, &length)) return kFailed;
    auto* p = reinterpret_cast<FileStream*>(parent);
    const int fd = fcntl(p->fd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return kFailed;
    HostStream* sub = NewFileStream(fd, p->origin + start, length);
    if (sub == nullptr) {
        close(fd);
        return kFailed;
    }
    *out = sub;
    return kOk;
}

// Takes ownership of fd on success only.
HostStream* NewFileStream(int fd, uint64_t origin, uint32_t size) {
    auto* s = static_cast<FileStream*>(std::calloc(1, sizeof(FileStream)));
    if (s == nullptr) return nullptr;
    s->bufCap = size < kBufferSize ? (size > 0 ? size : 1) : kBufferSize;
    s->buf = static_cast<uint8_t*>(std::malloc(s->bufCap));
    if (s->buf == nullptr) {
        std::free(s);
        return nullptr;
    }
    fh::InitStreamBase(&s->base, fh::StreamKind::File, size, CloseFile, ReadFile, OpenFileRange);
    s->fd = fd;
    s->origin = origin;
    return &s->base.ops;
}

} // namespace

FH_EXPORT HostStream* fhStreamFromFile(const char* path) {
    if (path == nullptr) return nullptr;
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    // Callers report errno, so a file that opens but cannot be streamed says why.
    struct stat st {};
    int cause = 0;
    if (fstat(fd, &st) != 0)
        cause = errno;
    else if (!S_ISREG(st.st_mode))
        cause = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    if (cause != 0) {
        close(fd);
        errno = cause;
        return nullptr;
    }
    // Positions are 32-bit: bytes past 4 GiB cannot be reached anyway.
    const uint64_t bytes = uint64_t(st.st_size);
    HostStream* s = NewFileStream(fd, 0, bytes > UINT32_MAX ? UINT32_MAX : uint32_t(bytes));
    if (s == nullptr) close(fd);
    return s;
}

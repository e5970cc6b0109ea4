// A stream over bytes the caller keeps alive. Sub-streams borrow the same
// bytes, so a range costs no copy and never disturbs its parent.
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "export.h"
#include "stream_base.h"

namespace {

struct MemoryStream {
    fh::StreamBase base; // first: the object is handed out as its HostStream
    const uint8_t* data; // byte 0 of this stream
};
static_assert(offsetof(MemoryStream, base) == 0);

constexpr int32_t kOk = 0;
constexpr int32_t kFailed = 1;

HostStream* NewMemoryStream(const uint8_t* data, uint32_t size);

int32_t CloseMemory(HostStream* self) {
    std::free(reinterpret_cast<MemoryStream*>(self));
    return kOk;
}

int32_t ReadMemory(HostStream* self, void* buffer, uint32_t count, uint32_t* delivered) {
    auto* s = reinterpret_cast<MemoryStream*>(self);
    ++s->base.stats.reads;
    const uint32_t n = fh::ReadableBytes(&s->base, count);
    if (n > 0 && buffer == nullptr) return kFailed;
    if (n > 0) std::memcpy(buffer, s->data + s->base.position, n);
    s->base.position += n;
    s->base.stats.bytesRead += n;
    if (delivered != nullptr) *delivered = n;
    return kOk;
}

int32_t OpenMemoryRange(HostStream** out, uint32_t kind, const StreamRange* range, uint32_t flag) {
    (void)kind; // the filter's kind and flag select nothing among our streams
    (void)flag;
    fh::StreamBase* parent = nullptr;
    uint32_t start = 0, length = 0;
    if (out == nullptr || !fh::ResolveRange(range, fh::StreamKind::Memory, &parent, &start, &length)) return kFailed;
    HostStream* sub = NewMemoryStream(reinterpret_cast<MemoryStream*>(parent)->data + start, length);
    if (sub == nullptr) return kFailed;
    *out = sub;
    return kOk;
}

HostStream* NewMemoryStream(const uint8_t* data, uint32_t size) {
    auto* s = static_cast<MemoryStream*>(std::calloc(1, sizeof(MemoryStream)));
    if (s == nullptr) return nullptr;
    fh::InitStreamBase(&s->base, fh::StreamKind::Memory, size, CloseMemory, ReadMemory, OpenMemoryRange);
    s->data = data;
    return &s->base.ops;
}

} // namespace

FH_EXPORT HostStream* fhStreamFromMemory(const void* data, size_t size) {
    if (data == nullptr && size != 0) return nullptr;
    // Positions are 32-bit: bytes past 4 GiB cannot be reached anyway.
    const uint32_t visible = size > UINT32_MAX ? UINT32_MAX : uint32_t(size);
    return NewMemoryStream(static_cast<const uint8_t*>(data), visible);
}

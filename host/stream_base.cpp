// Seek, Tell, fault and counter handling shared by every stream kind.
#include "stream_base.h"

#include <cstring>

#include "export.h"

namespace fh {
namespace {

constexpr int32_t kOk = 0;
constexpr int32_t kFailed = 1;

// A target past the end still succeeds, because ReadableBytes then yields 0. Calls that fail on an
// unknown mode are counted too and leave the position unchanged.
int32_t Seek(HostStream* self, int16_t mode, uint32_t offset) {
    StreamBase* s = BaseOf(self);
    if (s == nullptr) return kFailed;
    ++s->stats.seeks;
    if (mode == GF_SEEK_FROM_START) {
        s->position = offset;
    } else if (mode == GF_SEEK_FORWARD) {
        // Saturate rather than wrap: a position past 4 GiB is simply past the end.
        const uint64_t to = uint64_t(s->position) + offset;
        // At position 0xFFFFFFF0, moving forward 0x20 gives 0x100000010 in 64 bits, which is
        // stored as 0xFFFFFFFF.
        s->position = to > UINT32_MAX ? UINT32_MAX : uint32_t(to);
    } else {
        return kFailed;
    }
    return kOk;
}

int32_t Tell(HostStream* self, uint32_t* position) {
    StreamBase* s = BaseOf(self);
    if (s == nullptr) return kFailed;
    ++s->stats.tells;
    // On failure the caller's variable is left unwritten, though the call has already been
    // counted.
    if ((s->faults & FH_FAULT_TELL) != 0 || position == nullptr) return kFailed;
    *position = s->position;
    return kOk;
}

} // namespace

void InitStreamBase(StreamBase* base, StreamKind kind, uint32_t size, HostStreamCloseFn close, HostStreamReadFn read,
                    HostStreamOpenRangeFn openRange) {
    // Clears position, faults and counters, so it has to come before the assignments below, and
    // faults set earlier would be lost.
    std::memset(base, 0, sizeof *base);
    base->ops.Close = close;
    base->ops.Read = read;
    base->ops.Seek = Seek;
    base->ops.Tell = Tell;
    base->ops.OpenRange = openRange;
    base->magic = kStreamMagic;
    base->kind = kind;
    base->size = size;
}

StreamBase* BaseOf(HostStream* stream) {
    // The cast relies on ops being the first member of StreamBase, so both pointers hold the same
    // address.
    auto* base = reinterpret_cast<StreamBase*>(stream);
    return base != nullptr && base->magic == kStreamMagic ? base : nullptr;
}

const StreamBase* BaseOf(const HostStream* stream) {
    auto* base = reinterpret_cast<const StreamBase*>(stream);
    return base != nullptr && base->magic == kStreamMagic ? base : nullptr;
}

uint32_t ReadableBytes(const StreamBase* base, uint32_t count) {
    // Also keeps the subtraction below from wrapping when a seek went past the end. With size 10
    // and position 8, a count of 5 gives 2.
    if (base->position >= base->size) return 0;
    const uint32_t left = base->size - base->position;
    return count < left ? count : left;
}

bool ResolveRange(const StreamRange* range, StreamKind kind, StreamBase** parent, uint32_t* start, uint32_t* length) {
    if (range == nullptr) return false;
    StreamBase* p = BaseOf(range->parent);
    if (p == nullptr || p->kind != kind || (p->faults & FH_FAULT_OPEN_RANGE) != 0) return false;
    if (range->end < range->start) return false;
    // Both ends are clamped separately: for a 100-byte parent, 90 to 250 gives start 90 and length
    // 10, while 150 to 200 succeeds with start 100 and length 0.
    const uint64_t from = range->start < p->size ? range->start : p->size;
    const uint64_t to = range->end < p->size ? range->end : p->size;
    *parent = p;
    *start = uint32_t(from);
    *length = uint32_t(to - from);
    return true;
}

} // namespace fh

FH_EXPORT void fhStreamSetFaults(HostStream* stream, uint32_t faults) {
    // Replaces the whole mask, so passing 0 clears every fault.
    if (fh::StreamBase* s = fh::BaseOf(stream)) s->faults = faults;
}

FH_EXPORT void fhStreamStats(const HostStream* stream, FhStreamStats* stats) {
    if (stats == nullptr) return;
    const fh::StreamBase* s = fh::BaseOf(stream);
    *stats = s != nullptr ? s->stats : FhStreamStats{};
}

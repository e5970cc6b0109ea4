// What every stream object of this library shares: the operation words the
// filter sees, then position, size, faults and counters. Positions are
// relative to the stream's own start, so a sub-stream starts at 0.
#pragma once

#include <cstdint>

#include "giffilter/filterhost.h"
#include "giffilter/filterhost_testing.h"

namespace fh {

enum class StreamKind : uint32_t { Memory = 1, File = 2 };

struct StreamBase {
    HostStream ops; // first: the filter knows only these words
    uint64_t magic; // kStreamMagic: tells our objects from foreign ones
    StreamKind kind;
    uint32_t faults;   // FhStreamFault bits
    uint32_t position; // next byte to read; may lie past the end
    uint32_t size;     // bytes visible through this stream
    FhStreamStats stats;
};

inline constexpr uint64_t kStreamMagic = 0x6668'5374'7265'616dull;

// Fills the shared part; Seek and Tell are common to every kind.
void InitStreamBase(StreamBase* base, StreamKind kind, uint32_t size, HostStreamCloseFn close, HostStreamReadFn read,
                    HostStreamOpenRangeFn openRange);

// Null when the object is not one of ours.
StreamBase* BaseOf(HostStream* stream);
const StreamBase* BaseOf(const HostStream* stream);

// Bytes a Read of `count` delivers from the current position.
uint32_t ReadableBytes(const StreamBase* base, uint32_t count);

// Checks an OpenRange request against a parent of `kind` and clamps it to the
// parent's size. False when it must fail: bad arguments, the parent's fault,
// or end before start.
bool ResolveRange(const StreamRange* range, StreamKind kind, StreamBase** parent, uint32_t* start, uint32_t* length);

} // namespace fh

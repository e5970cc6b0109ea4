// Reads, seeks and tells on the stream of the current entry-point call.
#pragma once

#include <cstdint>

#include "gif/gif_state.h"

namespace gif {

inline HostStream* CurrentStream(const GifState& s) { return s.stream != nullptr ? s.stream->stream : nullptr; }

// Forward from `position`; a position past 4 GiB is the end of any stream.
inline uint32_t Forward(uint32_t position, uint32_t count) {
    return position + count < position ? kNoPosition : position + count;
}

// Bytes delivered; 0 when there is no stream.
inline uint32_t StreamRead(GifState& s, void* buffer, uint32_t count) {
    HostStream* h = CurrentStream(s);
    uint32_t delivered = 0;
    if (h != nullptr) h->Read(h, buffer, count, &delivered);
    if (delivered > count) delivered = count; // never trust a count past what was asked
    s.streamAt = Forward(s.streamAt, delivered);
    return delivered;
}

inline void StreamSeek(GifState& s, uint32_t position) {
    if (HostStream* h = CurrentStream(s)) h->Seek(h, GF_SEEK_FROM_START, position);
    s.streamAt = position;
}

inline void StreamSkip(GifState& s, uint32_t count) {
    if (HostStream* h = CurrentStream(s)) h->Seek(h, GF_SEEK_FORWARD, count);
    s.streamAt = Forward(s.streamAt, count);
}

// The position. QuirkPositionFromOwnCount: where Tell fails, the filter's own
// count of what it read, sought and skipped since open (where the stream stood
// at 0), so a host whose Tell fails gets the file as one whose Tell works.
inline uint32_t StreamTell(GifState& s) {
    HostStream* h = CurrentStream(s);
    uint32_t position = 0;
    if (h != nullptr && h->Tell(h, &position) == 0) s.streamAt = position;
    return s.streamAt;
}

} // namespace gif

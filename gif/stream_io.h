// Reads, seeks and tells on the stream of the current entry-point call.
#pragma once

#include <cstdint>

#include "gif/gif_state.h"

namespace gif {

inline HostStream* CurrentStream(const GifState& s) { return s.stream != nullptr ? s.stream->stream : nullptr; }

// Bytes delivered; 0 when there is no stream.
inline uint32_t StreamRead(GifState& s, void* buffer, uint32_t count) {
    HostStream* h = CurrentStream(s);
    uint32_t delivered = 0;
    if (h != nullptr) h->Read(h, buffer, count, &delivered);
    return delivered <= count ? delivered : count; // never trust a count past what was asked
}

inline void StreamSeek(GifState& s, uint32_t position) {
    if (HostStream* h = CurrentStream(s)) h->Seek(h, GF_SEEK_FROM_START, position);
}

inline void StreamSkip(GifState& s, uint32_t count) {
    if (HostStream* h = CurrentStream(s)) h->Seek(h, GF_SEEK_FORWARD, count);
}

// The position, or kNoPosition when Tell fails.
inline uint32_t StreamTell(GifState& s) {
    HostStream* h = CurrentStream(s);
    uint32_t position = 0;
    if (h == nullptr || h->Tell(h, &position) != 0) return kNoPosition;
    return position;
}

} // namespace gif

// The walk's view of a byte source: blocks of up to `capacity` bytes read into
// a buffer its owner gives, parsed from memory. Positions are counted from a
// position the owner gives, never asked of the source, so a source that cannot
// tell its position is walked as well as one that can.
#pragma once

#include <cstdint>
#include <cstring>

namespace walk {

inline constexpr uint32_t kNoPosition = 0xFFFFFFFF; // past any position a stream can hold

// Where the bytes come from.
struct Source {
    void* context;
    uint32_t (*read)(void* context, uint8_t* buffer, uint32_t count); // bytes delivered, at most count
    void (*seek)(void* context, uint32_t position);                   // from the start; failure shows at the next read
};

// `pos` is where a reader going byte by byte would stand. Plain data: it can
// live in an instance block, and is copied to look ahead and come back.
struct Input {
    Source source;
    uint8_t* buf;       // capacity bytes, owned by the caller
    uint32_t capacity;  // the most a read asks for
    uint32_t firstRead; // what the first read asks for, when less than capacity
    uint32_t pos;       // the walk's position
    uint32_t bufPos;    // source position of buf[0]
    uint32_t len;       // bytes in buf; the source stands at bufPos + len
    uint32_t end;       // the source's end once a read delivered nothing, else kNoPosition
    uint32_t known;     // one past the furthest byte any read delivered
    uint8_t readOnce;   // a block was read: the next ask is a whole one
    uint8_t pad45[3];
};

// An input at `pos` over `source`, the source standing at `pos`, nothing read.
Input InputAt(const Source& source, uint8_t* buf, uint32_t capacity, uint32_t firstRead, uint32_t pos);
// The same with `len` bytes already read into buf from `bufPos` (the source
// standing after them), the walk at `pos`.
Input InputAfterRead(const Source& source, uint8_t* buf, uint32_t capacity, uint32_t bufPos, uint32_t len,
                     uint32_t pos);

// Bytes in buf from pos.
inline uint32_t Avail(const Input& in) {
    const uint32_t into = in.pos - in.bufPos;
    return in.pos >= in.bufPos && into <= in.len ? in.len - into : 0;
}
// At least n (at most capacity) bytes from pos in buf, as far as the source has
// them; how many there are. A read may deliver fewer bytes than asked before
// the end; only one that delivers none marks the end.
uint32_t Fill(Input& in, uint32_t n);
// buf's byte at pos; valid after a Fill that gave at least one byte.
inline const uint8_t* At(const Input& in) { return in.buf + (in.pos - in.bufPos); }

// Up to n bytes into out; how many the source had. The bytes already in buf
// are taken here, in the caller; the rest through ReadBytesFromSource.
uint32_t ReadBytesFromSource(Input& in, void* out, uint32_t n);
inline uint32_t ReadBytes(Input& in, void* out, uint32_t n) {
    if (Avail(in) < n) return ReadBytesFromSource(in, out, n);
    std::memcpy(out, At(in), n);
    in.pos += n;
    return n;
}
inline bool ReadByte(Input& in, uint8_t& byte) {
    if (in.pos >= in.bufPos && in.pos - in.bufPos < in.len) {
        byte = in.buf[in.pos++ - in.bufPos];
        return true;
    }
    return ReadBytesFromSource(in, &byte, 1) == 1;
}
// Forward from `position`; a position past 4 GiB is the end of any source.
inline uint32_t Forward(uint32_t position, uint32_t count) {
    return position + count < position ? kNoPosition : position + count;
}
inline void Skip(Input& in, uint32_t count) { in.pos = Forward(in.pos, count); }
inline void SeekTo(Input& in, uint32_t position) { in.pos = position; }

// The source put where the walk stands, for a reader that goes on from there.
void Settle(const Input& in);

// Where the source ends: its end as a read met it, found by reading on from
// the furthest byte delivered when a seek had passed the end (so a length byte
// that reached past it does not count). kNoPosition while no read met the end.
uint32_t RealEnd(Input& in);

// Bytes from pos to the source's end, read through; pos ends there.
uint32_t CountToEnd(Input& in);

} // namespace walk

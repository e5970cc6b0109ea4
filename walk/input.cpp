// The walk's buffered reading: one read a block, seeks only for skips too long
// to read through.
#include "walk/input.h"

#include <cstring>

namespace walk {

namespace {

// A skip shorter than this past the last read is read through, one read
// instead of a seek and a read.
uint32_t ReadThrough(const Input& in) { return in.capacity / 2; }

void NoteRead(Input& in, uint32_t got) {
    in.readOnce = 1;
    in.len += got;
    const uint32_t streamAt = in.bufPos + in.len;
    if (got != 0 && streamAt > in.known) in.known = streamAt;
    if (got == 0) in.end = streamAt;
}

} // namespace

Input InputAt(const Source& source, uint8_t* buf, uint32_t capacity, uint32_t firstRead, uint32_t pos) {
    Input in{};
    in.source = source;
    in.buf = buf;
    in.capacity = capacity;
    in.firstRead = firstRead < capacity ? firstRead : capacity;
    in.pos = pos;
    in.bufPos = pos;
    in.end = kNoPosition;
    in.known = pos;
    return in;
}

Input InputAfterRead(const Source& source, uint8_t* buf, uint32_t capacity, uint32_t bufPos, uint32_t len,
                     uint32_t pos) {
    Input in = InputAt(source, buf, capacity, capacity, pos);
    in.bufPos = bufPos;
    in.len = len;
    in.known = bufPos + len;
    in.readOnce = len != 0;
    return in;
}

uint32_t Fill(Input& in, uint32_t n) {
    if (n > in.capacity) n = in.capacity; // a block is the most the buffer holds
    for (uint32_t avail = Avail(in); avail < n; avail = Avail(in)) {
        if (in.end != kNoPosition && in.pos + avail >= in.end) return avail;
        const uint32_t streamAt = in.bufPos + in.len;
        if (avail > 0) { // the tail runs on to where the source stands
            std::memmove(in.buf, in.buf + (in.pos - in.bufPos), avail);
            in.bufPos = in.pos;
            in.len = avail;
        } else if (in.pos >= streamAt && in.pos - streamAt < ReadThrough(in)) {
            in.bufPos = streamAt;
            in.len = 0;
        } else {
            in.source.seek(in.source.context, in.pos);
            in.bufPos = in.pos;
            in.len = 0;
        }
        const uint32_t room = in.capacity - in.len;
        const uint32_t ask = in.readOnce || room < in.firstRead ? room : in.firstRead;
        uint32_t got = in.source.read(in.source.context, in.buf + in.len, ask);
        if (got > ask) got = ask; // never trust a count past what was asked
        NoteRead(in, got);
    }
    return Avail(in);
}

uint32_t ReadBytesFromSource(Input& in, void* out, uint32_t n) {
    auto* to = static_cast<uint8_t*>(out);
    uint32_t done = 0;
    while (done < n) { // more than a block comes a block at a time
        const uint32_t want = n - done < in.capacity ? n - done : in.capacity;
        const uint32_t avail = Fill(in, want);
        const uint32_t got = avail < want ? avail : want;
        std::memcpy(to + done, At(in), got);
        in.pos += got;
        done += got;
        if (got < want) break;
    }
    return done;
}

void Settle(const Input& in) {
    if (in.bufPos + in.len != in.pos) in.source.seek(in.source.context, in.pos);
}

uint32_t RealEnd(Input& in) {
    if (in.end == kNoPosition || in.end <= in.known) return in.end;
    // A read after a seek past the end met nothing: the end lies between the
    // furthest byte delivered and there.
    in.source.seek(in.source.context, in.known);
    in.bufPos = in.known;
    in.len = 0;
    for (;;) {
        uint32_t got = in.source.read(in.source.context, in.buf, in.capacity);
        if (got > in.capacity) got = in.capacity;
        if (got == 0) break;
        in.bufPos += got;
        in.known = in.bufPos;
    }
    in.end = in.known;
    in.bufPos = in.end;
    return in.end;
}

uint32_t CountToEnd(Input& in) {
    const uint32_t from = in.pos;
    for (uint32_t avail = Fill(in, 1); avail != 0; avail = Fill(in, 1)) Skip(in, avail);
    const uint32_t end = RealEnd(in);
    in.pos = end;
    return end > from ? end - from : 0;
}

} // namespace walk

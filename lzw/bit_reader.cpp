// The sub-block bit reader: joins the image data's sub-blocks into one code
// stream in blockBuf by merging each length byte out of the data as reading
// reaches it, so a code's bits always lie contiguous.
#include <algorithm>
#include <cstring>

#include "frame/output_calls.h"
#include "gif/stream_io.h"
#include "lzw/lzw.h"
#include "lzw/string_table.h"

namespace lzw {

namespace {

using gif::GifState;

constexpr uint16_t kMinCodeSizeLow = 1;
constexpr uint16_t kMinCodeSizeHigh = 9;
// The farthest a reader position may stand: the kept bytes (at most 259) plus one
// read, with room for the decoder's 4-byte code load.
constexpr uint32_t kReaderLimit = gif::kBlockBufSize - 4;
constexpr size_t kUndeliveredReach = 1 + 255 + 8;

int32_t AvailableBits(const GifState& s) {
    return int32_t(8 * (s.nextLenPtr - s.readPtr)) - s.bitOffset;
}

// Reads the next piece of the stream behind the bytes not yet consumed.
uint32_t ReadMore(GifState& s) {
    uint8_t* const base = s.blockBuf;
    uint32_t kept = s.readPtr < s.bufEnd ? uint32_t(s.bufEnd - s.readPtr) : 0;
    if (kept > kReaderLimit) kept = kReaderLimit;
    const size_t lenOffset = size_t(s.nextLenPtr - s.readPtr);
    std::memmove(base, s.readPtr, kept);
    s.readPtr = base;
    s.nextLenPtr = base + lenOffset;
    s.bufBasePos = gif::StreamTell(s) - kept;
    const uint32_t room = kReaderLimit - kept; // less than a chunk only for a record a host stored badly
    const uint32_t delivered = gif::StreamRead(s, base + kept, room < kReadChunk ? room : kReadChunk);
    s.bufEnd = base + kept + delivered;
    // Bytes the stream never delivered decode as 0, never as what the buffer held
    // before: a merge reaches at most one sub-block past the bytes read, and a code a few bytes more.
    const size_t undelivered = std::min(size_t(base + gif::kBlockBufSize - s.bufEnd), kUndeliveredReach);
    std::memset(s.bufEnd, 0, undelivered);
    return delivered;
}

} // namespace

uint16_t LzwInit(GifProc* p) {
    GifState& s = p->state;
    uint8_t size = 0;
    const uint32_t got = gif::StreamRead(s, &size, 1);
    s.minCodeSize = size;
    if (got != 1 || size < kMinCodeSizeLow || size > kMinCodeSizeHigh) {
        out::Abort(p, GF_ABORT_BAD_DATA);
        // A host whose abort returns goes on with a size the tables can hold.
        s.minCodeSize = size < kMinCodeSizeLow ? kMinCodeSizeLow : kMinCodeSizeHigh;
    }
    s.codeSize = uint16_t(s.minCodeSize + 1);
    s.codeLimit = uint16_t(1u << s.codeSize);
    s.clearCode = uint16_t(1u << s.minCodeSize);
    s.endCode = uint16_t(s.clearCode + 1);
    s.firstFree = s.nextCode = uint16_t(s.clearCode + 2);
    // The first code of the data starts afresh, as after a clear code: streams
    // that omit the leading clear are valid and decode so elsewhere.
    s.oldCode = kNoCode;
    s.firstChar = 0;
    s.stackPtr = s.stackBase;
    s.pendingPos = 0;
    // Corrupt data can reach entries not defined since the last clear; entries
    // this image never defined read as 0, so its rows depend on the image alone
    // and a section restarted or resumed from a record decodes as a straight read.
    s.tableHigh = 0;
    InitStringTable(s);

    s.readPtr = s.nextLenPtr = s.bufEnd = s.safeEnd = s.blockBuf;
    s.blockBuf[0] = 0;
    s.bitOffset = 0;
    s.afterData = 0;
    return 0;
}

uint16_t BlockReaderRefill(GifProc* p) {
    GifState& s = p->state;
    // A code that took bits past a length byte (only past the terminator, when
    // codes are asked for after the data ended) is dropped back to it, so every
    // position stays in order.
    if (s.readPtr > s.nextLenPtr || (s.readPtr == s.nextLenPtr && s.bitOffset != 0)) {
        s.readPtr = s.nextLenPtr;
        s.bitOffset = 0;
    }
    if (AvailableBits(s) >= s.codeSize) return 1;

    for (;;) {
        uint32_t length = *s.nextLenPtr;
        if (!(s.nextLenPtr + length + 2 < s.bufEnd)) {
            // Nothing more from the stream still leaves a sub-block whose length byte
            // was read: a file that ends with the data's terminator keeps its last codes.
            if (ReadMore(s) == 0 && s.nextLenPtr >= s.bufEnd) return 0;
            length = *s.nextLenPtr;
        }
        // Merge: move the unread bytes before the length byte up over it.
        if (s.readPtr < s.nextLenPtr) {
            std::memmove(s.readPtr + 1, s.readPtr, size_t(s.nextLenPtr - s.readPtr));
            ++s.readPtr;
        } else {
            s.readPtr = s.nextLenPtr + 1;
        }
        s.nextLenPtr += length + 1;
        if (s.nextLenPtr > s.blockBuf + kReaderLimit) s.nextLenPtr = s.blockBuf + kReaderLimit;

        const bool lengthDelivered = s.nextLenPtr < s.bufEnd;
        if (lengthDelivered && *s.nextLenPtr == 0) {
            s.afterData = s.nextLenPtr[1];
            s.afterDataPos = gif::StreamTell(s) - uint32_t(s.bufEnd - s.nextLenPtr) + 1;
        }
        // Only a one-byte sub-block leaves too few bits (at 9 to 12 bits a code);
        // the code then goes on in the sub-block after it.
        if (AvailableBits(s) >= s.codeSize || (lengthDelivered && *s.nextLenPtr == 0)) break;
    }
    s.safeEnd = s.readPtr + 2 <= s.nextLenPtr ? s.nextLenPtr - 2 : s.readPtr;
    return 1;
}

} // namespace lzw

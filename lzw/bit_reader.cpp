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

// Minimum code size 0 (index 0 alone, codes from one bit wide) is decoded, as
// browsers do, rather than lose the image and every one after it.
constexpr uint16_t kMinCodeSizeLow = 0;
constexpr uint16_t kMinCodeSizeHigh = 9;
// The farthest a reader position may stand: the kept bytes plus one read, with
// room for the decoder's 8-byte code load.
constexpr uint32_t kReaderLimit = gif::kBlockBufSize - 8;
// A read keeps at most the 2 bytes of an unfinished code and the terminator;
// the next length byte lies at most one sub-block (256 bytes) past what was read.
constexpr uint32_t kMaxKept = 3;
constexpr uint32_t kMaxLengthReach = 256;
static_assert(kMaxKept + kReadChunk + kMaxLengthReach + 8 <= kReaderLimit);
constexpr size_t kUndeliveredReach = 1 + 255 + 8;

// Codes take bits only from bytes the stream delivered and only up to the next length byte.
const uint8_t* DataEnd(const GifState& s) { return s.nextLenPtr < s.bufEnd ? s.nextLenPtr : s.bufEnd; }

int32_t AvailableBits(const GifState& s) {
    return int32_t(8 * (DataEnd(s) - s.readPtr)) - s.bitOffset;
}

// Reads the next piece of the stream behind the bytes not yet consumed. A
// position past the bytes delivered (a skip over a sub-block not read yet)
// keeps its distance from them.
uint32_t ReadMore(GifState& s) {
    uint8_t* const base = s.blockBuf;
    const uint8_t* const from = s.readPtr < s.bufEnd ? s.readPtr : s.bufEnd;
    const uint32_t kept = uint32_t(s.bufEnd - from);
    const size_t readOffset = size_t(s.readPtr - from);
    const size_t lenOffset = size_t(s.nextLenPtr - from);
    std::memmove(base, from, kept);
    s.readPtr = base + readOffset;
    s.nextLenPtr = base + lenOffset;
    s.bufBasePos = gif::StreamTell(s) - kept;
    // kept is at most kMaxKept for a reader in order; the bound holds for any.
    const size_t reach = std::max(lenOffset, size_t(kept)) + kMaxLengthReach;
    const size_t room = reach < kReaderLimit ? kReaderLimit - reach : 0;
    const uint32_t delivered = gif::StreamRead(s, base + kept, uint32_t(std::min<size_t>(room, kReadChunk)));
    s.bufEnd = base + kept + delivered;
    // Bytes the stream never delivered are never decoded, but the code loads
    // reach past them: they read as 0, never as what the buffer held before.
    const size_t undelivered = std::min(size_t(base + gif::kBlockBufSize - s.bufEnd), kUndeliveredReach);
    std::memset(s.bufEnd, 0, undelivered);
    return delivered;
}

// The length byte at nextLenPtr is the terminator: note the byte after it and
// where that byte stands, reading it if need be (none after a stream that ends there).
void NoteTerminator(GifState& s) {
    if (s.nextLenPtr + 1 >= s.bufEnd) ReadMore(s);
    s.afterData = s.nextLenPtr + 1 < s.bufEnd ? s.nextLenPtr[1] : 0;
    s.afterDataPos = s.bufBasePos + uint32_t(s.nextLenPtr - s.blockBuf) + 1;
    s.terminatorMet = 1;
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
    s.terminatorMet = 0;
    s.codeStreamEnd = kCodesGoOn;
    return 0;
}

RefillResult BlockReaderRefill(GifProc* p) {
    GifState& s = p->state;
    if (s.codeStreamEnd == kDataCut) return kRefillCut;
    if (s.codeStreamEnd == kCodesEnded) return kRefillEnded;
    for (;;) {
        if (AvailableBits(s) >= s.codeSize) {
            const uint8_t* const dataEnd = DataEnd(s);
            s.safeEnd = s.readPtr + 2 <= dataEnd ? const_cast<uint8_t*>(dataEnd) - 2 : s.readPtr;
            return kRefillReady;
        }
        if (s.nextLenPtr >= s.bufEnd) {
            // The rest of the sub-block, or its next length byte, is not read yet.
            if (ReadMore(s) == 0) {
                s.codeStreamEnd = kDataCut;
                s.safeEnd = s.readPtr; // takes no further codes
                return kRefillCut;
            }
            continue;
        }
        const uint32_t length = *s.nextLenPtr;
        if (length == 0) {
            // The terminator ends the code stream; bits before it too few for a code are dropped.
            NoteTerminator(s);
            s.codeStreamEnd = kCodesEnded;
            s.safeEnd = s.readPtr;
            return kRefillEnded;
        }
        // Merge: move the unread bytes before the length byte up over it. Only a
        // one-byte sub-block leaves too few bits (at 9 to 12 bits a code); the
        // code then goes on in the sub-block after it.
        if (s.readPtr < s.nextLenPtr) {
            std::memmove(s.readPtr + 1, s.readPtr, size_t(s.nextLenPtr - s.readPtr));
            ++s.readPtr;
        } else {
            s.readPtr = s.nextLenPtr + 1;
        }
        s.nextLenPtr += length + 1;
    }
}

uint16_t SkipToTerminator(GifState& s) {
    if (s.terminatorMet) return 1;
    s.readPtr = s.nextLenPtr; // the bits left before it are of no use now
    s.bitOffset = 0;
    for (;;) {
        if (s.nextLenPtr >= s.bufEnd) {
            if (ReadMore(s) == 0) return 0;
            continue;
        }
        const uint32_t length = *s.nextLenPtr;
        if (length == 0) {
            NoteTerminator(s);
            return 1;
        }
        s.nextLenPtr += length + 1;
        s.readPtr = s.nextLenPtr;
    }
}

} // namespace lzw

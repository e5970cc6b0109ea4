// The sub-block bit reader: joins the image data's sub-blocks into one code
// stream in blockBuf by merging each length byte out of the data as reading
// reaches it, so a code's bits always lie contiguous.
#include <algorithm>
#include <cstring>

#include "lzw/lzw.h"
#include "lzw/reader_internal.h"
#include "lzw/string_table.h"

namespace lzw {

namespace {

// QuirkMinCodeSizeZeroToEleven: GIF allows minimum code sizes 2 to 8; every
// size whose clear code a 12-bit code holds is decoded as it is, rather than
// lose the image and every one after it: 0 and 1 (index 0 alone, or 0 and 1;
// codes from 1 or 2 bits wide), as giflib and Wuffs do, and 9 to 11, their
// indices above 255 as 0 (QuirkWideIndex). The walk steps over an image of 12
// or more (kImpossibleMinCodeSize), so only a record naming one brings it here.
constexpr bool QuirkMinCodeSizeZeroToEleven(uint32_t size) { return size < kImpossibleMinCodeSize; }

// The farthest a reader position may stand: the kept bytes plus one read, with
// room for the decoder's 8-byte code load.
constexpr uint32_t kReaderLimit = kBlockBufSize - 8;
// A read keeps at most the 2 bytes of an unfinished code and the terminator;
// the next length byte lies at most one sub-block (256 bytes) past what was read.
constexpr uint32_t kMaxKept = 3;
constexpr uint32_t kMaxLengthReach = 256;
static_assert(kMaxKept + kReadChunk + kMaxLengthReach + 8 <= kReaderLimit);
// Past the bytes delivered: a merge reaches one sub-block, a code load 8 bytes.
constexpr size_t kUndeliveredReach = 1 + 255 + 8;
static_assert(kReaderLimit + 8 <= kBlockBufSize);

// QuirkOnlyDeliveredBits: codes take bits only from bytes the source delivered,
// and only up to the next length byte; a code cut off is not decoded.
const uint8_t* DataEnd(const Reader& r) { return r.nextLenPtr < r.bufEnd ? r.nextLenPtr : r.bufEnd; }

int32_t AvailableBits(const Reader& r) { return int32_t(8 * (DataEnd(r) - r.readPtr)) - r.bitOffset; }

// Reads the next piece of the source behind the bytes not yet consumed. A
// position past the bytes delivered (a skip over a sub-block not read yet)
// keeps its distance from them.
uint32_t ReadMore(Reader& r, const Io& io) {
    uint8_t* const base = r.blockBuf;
    const uint8_t* const from = r.readPtr < r.bufEnd ? r.readPtr : r.bufEnd;
    const uint32_t kept = uint32_t(r.bufEnd - from);
    const size_t readOffset = size_t(r.readPtr - from);
    const size_t lenOffset = size_t(r.nextLenPtr - from);
    std::memmove(base, from, kept);
    r.readPtr = base + readOffset;
    r.nextLenPtr = base + lenOffset;
    const uint32_t position = io.tell(io.context);
    if (position == kNoPosition) r.positionLost = 1;
    r.bufBasePos = position - kept;
    // kept is at most kMaxKept for a reader in order; the bound holds for any.
    const size_t reach = std::max(lenOffset, size_t(kept)) + kMaxLengthReach;
    const size_t room = reach < kReaderLimit ? kReaderLimit - reach : 0;
    const uint32_t delivered = io.read(io.context, base + kept, uint32_t(std::min<size_t>(room, kReadChunk)));
    r.bufEnd = base + kept + delivered;
    // Bytes the source never delivered are never decoded, but the code loads
    // reach past them: they read as 0, never as what the buffer held before.
    const size_t undelivered = std::min(size_t(base + kBlockBufSize - r.bufEnd), kUndeliveredReach);
    std::memset(r.bufEnd, 0, undelivered);
    return delivered;
}

// The length byte at nextLenPtr is the terminator: note the byte after it and
// where that byte stands, reading it if need be (none after a source that ends there).
void NoteTerminator(Reader& r, const Io& io) {
    if (r.nextLenPtr + 1 >= r.bufEnd) ReadMore(r, io);
    r.afterData = r.nextLenPtr + 1 < r.bufEnd ? r.nextLenPtr[1] : 0;
    r.afterDataPos = r.bufBasePos + uint32_t(r.nextLenPtr - r.blockBuf) + 1;
    r.terminatorMet = 1;
}

// QuirkPaddingIsNoCode: past the image's last pixel, the zero bits that fill
// the last byte before the terminator pad it: wide enough for a code, they are
// still none, so no code after the last pixel is counted from them. While
// pixels remain they are codes (index 0), as giflib and Wuffs read them.
bool OnlyPaddingLeft(Reader& r, const Io& io) {
    const int32_t bits = int32_t(8 * (r.nextLenPtr - r.readPtr)) - r.bitOffset; // left in the sub-block
    if (bits <= 0 || bits >= 8 || r.readPtr >= r.bufEnd || (*r.readPtr >> r.bitOffset) != 0) return false;
    // The sub-block's last byte; the length byte after it must be the terminator.
    if (r.nextLenPtr >= r.bufEnd && ReadMore(r, io) == 0) return false;
    return *r.nextLenPtr == 0;
}

// Empty, before the first length byte at the source's position; afterDataPos keeps the previous image's.
void ResetReader(Reader& r) {
    r.readPtr = r.nextLenPtr = r.bufEnd = r.safeEnd = r.blockBuf;
    r.blockBuf[0] = 0;
    r.bitOffset = 0;
    r.afterData = 0;
    r.terminatorMet = 0;
    r.ended = Result::kRowDone;
    r.lastLength = 0;
    r.dataFollows = 0;
    r.positionLost = 0;
}

} // namespace

void Prepare(CodeStream& c, uint8_t* blockBuf, uint8_t* stackBase, Entry* table, uint32_t tableEntries) {
    c = CodeStream{};
    c.reader.blockBuf = c.reader.readPtr = c.reader.bufEnd = c.reader.safeEnd = c.reader.nextLenPtr = blockBuf;
    c.decoder.stackBase = c.decoder.stackPtr = stackBase;
    c.decoder.table = table;
    c.decoder.tableEntries = uint16_t(tableEntries);
    // The table is not cleared: Start defines the single indices and the two
    // control codes, and no other entry is read before this image defines it.
}

Result Start(CodeStream& c, const Io& io) {
    uint8_t size = 0;
    const uint32_t got = io.read(io.context, &size, 1);
    return StartFrom(c, size, got == 1, io);
}

Result StartFrom(CodeStream& c, uint8_t size, bool got, const Io& io) {
    Decoder& d = c.decoder;
    d.minCodeSize = size;
    const bool bad = !got || !QuirkMinCodeSizeZeroToEleven(size);
    // A caller that goes on after the fault decodes at a size the tables can hold.
    if (bad) d.minCodeSize = kImpossibleMinCodeSize - 1;
    c.words.clearCode = uint16_t(1u << d.minCodeSize);
    c.words.endCode = uint16_t(c.words.clearCode + 1);
    c.words.firstFree = uint16_t(c.words.clearCode + 2);
    ResetCodeWords(c);
    // The data may begin without a clear code (QuirkNoLeadingClear): its first
    // code starts afresh, as after one.
    d.oldCode = kNoCode;
    d.firstChar = 0;
    d.stackPtr = d.stackBase;
    d.pendingPos = 0;
    const bool held = TableHolds(d, FirstSizeEntries(c), io.heap);
    // Definitions go at firstFree and above, so the entries below it stay as
    // set while images keep their clear code, as those of one file mostly do.
    if (held && d.tableClearCode != c.words.clearCode) {
        InitStringTable(d.table, c.words.clearCode);
        d.tableClearCode = c.words.clearCode;
    }

    ResetReader(c.reader);
    if (!held) c.reader.ended = Result::kTableRefused;
    if (bad) return Result::kBadMinCodeSize;
    return held ? Result::kRowDone : Result::kTableAllocation;
}

RefillResult Refill(Reader& r, uint32_t codeSize, const Io& io, bool pastLastPixel) {
    if (r.ended == Result::kDataCut) return kRefillCut;
    if (r.ended != Result::kRowDone) return kRefillEnded;
    for (;;) {
        if (pastLastPixel && OnlyPaddingLeft(r, io)) {
            NoteTerminator(r, io);
            r.ended = Result::kTerminator;
            r.safeEnd = r.readPtr;
            return kRefillEnded;
        }
        if (AvailableBits(r) >= int32_t(codeSize)) {
            uint8_t* const dataEnd = const_cast<uint8_t*>(DataEnd(r));
            r.safeEnd = r.readPtr + 2 <= dataEnd ? dataEnd - 2 : r.readPtr;
            return kRefillReady;
        }
        if (r.nextLenPtr >= r.bufEnd) {
            // The rest of the sub-block, or its next length byte, is not read yet.
            if (ReadMore(r, io) == 0) {
                r.ended = Result::kDataCut;
                r.safeEnd = r.readPtr; // no further code is taken
                return kRefillCut;
            }
            continue;
        }
        const uint32_t length = *r.nextLenPtr;
        if (length == 0) {
            // The terminator ends the code stream; bits before it too few for a code are dropped.
            NoteTerminator(r, io);
            r.ended = Result::kTerminator;
            r.safeEnd = r.readPtr;
            return kRefillEnded;
        }
        // Merge: move the unread bytes before the length byte up over it. Only a
        // one-byte sub-block leaves too few bits (at 9 to 12 bits a code); the
        // code then goes on in the sub-block after it.
        if (r.readPtr < r.nextLenPtr) {
            std::memmove(r.readPtr + 1, r.readPtr, size_t(r.nextLenPtr - r.readPtr));
            ++r.readPtr;
        } else {
            r.readPtr = r.nextLenPtr + 1;
        }
        r.nextLenPtr += length + 1;
        r.lastLength = uint8_t(length);
    }
}

Result RestartAfterClear(CodeStream& c, const ClearPoint& at, const Io& io) {
    Decoder& d = c.decoder;
    // A table the heap refused at Start stays refused: nothing is decoded.
    if (!TableHolds(d, FirstSizeEntries(c), io.heap)) {
        c.reader.ended = Result::kTableRefused;
        return c.reader.ended;
    }
    if (d.tableClearCode != c.words.clearCode) { // Start has set them; a caller that did not gets them here
        InitStringTable(d.table, c.words.clearCode);
        d.tableClearCode = c.words.clearCode;
    }
    ResetCodeWords(c);
    d.oldCode = kNoCode;
    d.stackPtr = d.stackBase;
    d.pendingPos = 0;
    Reader& r = c.reader;
    ResetReader(r);
    // The sub-block's bits before the point, a code's width at a time, merged as any code's are.
    for (uint32_t left = std::min<uint32_t>(at.bitInBlock, kMaxBitInBlock); left != 0;) {
        const uint32_t step = std::min<uint32_t>(left, kMaxCodeSize);
        if (Refill(r, step, io, false) != kRefillReady) return r.ended;
        const uint32_t t = r.bitOffset + step;
        r.readPtr += t >> 3;
        r.bitOffset = uint16_t(t & 7);
        left -= step;
    }
    r.safeEnd = r.readPtr; // the first code refills, which finds safeEnd for the place
    return Result::kRowDone;
}

namespace {

// Data follows when a byte of the sub-block from `from` to the next length
// byte was delivered: a sub-block the file ends in holds only what it delivered.
void NoteDataFrom(Reader& r, const uint8_t* from) {
    if (from < DataEnd(r)) r.dataFollows = 1;
}

Result StepToTerminator(Reader& r, const Io& io) {
    if (r.terminatorMet) return Result::kTerminator;
    // Bytes of the current sub-block past the one the last code ended in.
    NoteDataFrom(r, r.readPtr + (r.bitOffset != 0));
    r.readPtr = r.nextLenPtr; // the bits left before it are of no use now
    r.bitOffset = 0;
    for (;;) {
        if (r.nextLenPtr >= r.bufEnd) {
            // Nothing is kept: the bytes read now begin at blockBuf, those
            // before nextLenPtr the rest of the sub-block stepped over.
            if (ReadMore(r, io) == 0) return Result::kDataCut;
            NoteDataFrom(r, r.blockBuf);
            continue;
        }
        const uint32_t length = *r.nextLenPtr;
        if (length == 0) {
            NoteTerminator(r, io);
            return Result::kTerminator;
        }
        r.nextLenPtr += length + 1;
        NoteDataFrom(r, r.nextLenPtr - length);
        r.readPtr = r.nextLenPtr;
    }
}

} // namespace

Result SkipToTerminator(Reader& r, const Io& io) {
    const Result found = StepToTerminator(r, io);
    if (r.ended == Result::kRowDone) r.ended = found; // no code is read after a skip
    return found;
}

} // namespace lzw

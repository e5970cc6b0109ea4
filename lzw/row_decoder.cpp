// DecodeIndices: GIF's variable-width LZW, the next `count` indices per call
// (one row, or many back to back). A string that runs past them waits in the
// string stack and begins the next call.
//
// Strings are written forward from the string table, 8 indices per store, even
// past the indices asked for (the buffer has room): what lies past them is kept
// for the next call. Most codes take the common loop (RunCommon); the rest, and
// the first code after a refill, go the general way in DecodeIndices itself,
// which also ends the code stream at a code that names no string
// (QuirkCodeNamesNoString).
#include <algorithm>
#include <cstring>
#include <type_traits>

#include "lzw/lzw.h"
#include "lzw/reader_internal.h"
#include "lzw/string_table.h"

namespace lzw {

bool TableHolds(Decoder& d, uint32_t entries, const Heap* heap) {
    if (entries <= d.tableEntries) return true;
    if (heap == nullptr) return false;
    const uint32_t grown = std::clamp(entries, kLeastTableEntries, kTableSize);
    const size_t bytes = size_t(grown) * sizeof(Entry);
    void* block = d.table == nullptr ? heap->alloc(bytes) : heap->realloc(d.table, bytes);
    if (block == nullptr) return false;
    d.table = static_cast<Entry*>(block);
    d.tableEntries = uint16_t(grown);
    return true;
}

namespace {

// Ends the row early: what was not decoded is 0.
void ZeroRest(uint8_t* out, const uint8_t* rowEnd) {
    if (out < rowEnd) std::memset(out, 0, size_t(rowEnd - out));
}

// The indices written past the row's end wait for the next row.
void KeepPending(Decoder& d, const uint8_t* from, size_t count) {
    std::memcpy(d.stackBase, from, count);
    d.stackPtr = d.stackBase + count;
    d.pendingPos = 0;
}

// Copies waiting indices into the row; returns the new output position.
uint8_t* TakePending(Decoder& d, uint8_t* out, const uint8_t* rowEnd) {
    const uint8_t* from = d.stackBase + d.pendingPos;
    const size_t count = std::min(size_t(d.stackPtr - from), size_t(rowEnd - out));
    std::memcpy(out, from, count);
    d.pendingPos = uint16_t(d.pendingPos + count);
    if (d.stackBase + d.pendingPos == d.stackPtr) {
        d.stackPtr = d.stackBase;
        d.pendingPos = 0;
    }
    return out + count;
}

// The decoder's hot fields, held in locals: writes through the row pointer could
// otherwise alias them. Loaded at entry, stored before every call out and at return.
//
// The code size's limit is codeMask + 1, and oldCode's first index is in its
// info word when that is known.
struct Hot {
    uint8_t* readPtr;
    uint8_t* safeEnd;
    uint32_t bitOffset;
    uint32_t codeSize;
    uint32_t codeMask; // 1 << codeSize, less 1
    uint32_t nextCode;
    uint32_t limit; // codes below it take the common path: nextCode, or 0 while oldCode's string is not known
    uint32_t oldCode;
    uint32_t oldInfo; // oldCode's info word and last block, for the next definition
    uint64_t oldBlock;
    uint32_t firstChar; // oldCode's first index while oldInfo is not known sound
    // Minimum code sizes 9 to 11: every code goes the general way, which marks
    // and counts the indices above 255 (the common path keeps no marks).
    bool wideIndices;

    explicit Hot(const CodeStream& c)
        : readPtr(c.reader.readPtr), safeEnd(c.reader.safeEnd), bitOffset(c.reader.bitOffset),
          codeSize(c.words.codeSize), codeMask(kCodeMask[c.words.codeSize]), nextCode(c.words.nextCode), limit(0),
          oldCode(c.decoder.oldCode), firstChar(c.decoder.firstChar),
          wideIndices(c.decoder.minCodeSize > kWidestByteMinCodeSize) {
        LoadOld(StringTable(c.decoder.table));
    }

    uint32_t FirstChar() const { return oldInfo != kUnknownLength ? InfoFirst(oldInfo) : firstChar; }

    // The common path may run when oldCode's string is known.
    void SetLimit() { limit = oldInfo != kUnknownLength && !wideIndices ? nextCode : 0; }

    // oldCode's entry as the table holds it (not known sound when not yet defined).
    void LoadOld(const StringTable& table) {
        oldInfo = oldCode < nextCode ? table.Info(oldCode) : kUnknownLength;
        oldBlock = oldInfo != kUnknownLength ? table.Block(oldCode) : 0;
        SetLimit();
    }

    void Store(CodeStream& c) const {
        c.reader.readPtr = readPtr;
        c.reader.bitOffset = uint16_t(bitOffset);
        c.words.codeSize = uint16_t(codeSize);
        c.words.codeLimit = uint16_t(codeMask + 1);
        c.words.nextCode = uint16_t(nextCode);
        c.decoder.oldCode = uint16_t(oldCode);
        c.decoder.firstChar = uint16_t(FirstChar());
    }

    // After a call that may move the reader.
    void LoadReader(const Reader& r) {
        readPtr = r.readPtr;
        safeEnd = r.safeEnd;
        bitOffset = r.bitOffset;
    }

    uint32_t Read() {
        uint32_t w;
        std::memcpy(&w, readPtr, 4); // blockBuf has slack past every reader position (kReaderLimit)
        const uint32_t code = (w >> bitOffset) & codeMask;
        const uint32_t t = codeSize + bitOffset;
        readPtr += t >> 3;
        bitOffset = t & 7;
        return code;
    }

    // Adds the entry oldCode + first, and code becomes oldCode, its words read
    // back from the table (the entry just added may be code itself). With the
    // table full nothing changes. False when the code size must widen and the
    // heap refused the table the wider codes need (Grow).
    bool AddEntry(Decoder& d, const Io& io, uint32_t first, uint32_t code) {
        if (nextCode > codeMask) return true;
        StringTable(d.table).Define(nextCode, oldCode, oldInfo, oldBlock, first);
        firstChar = first;
        oldCode = code;
        ++nextCode;
        const bool grown = Grow(d, io);
        LoadOld(StringTable(d.table));
        return grown;
    }

    // A clear code: the table empty again, as at Start (ResetCodeWords).
    void Clear(CodeStream& c) {
        Store(c); // firstChar kept as it was until the next code
        ResetCodeWords(c);
        codeSize = c.words.codeSize;
        codeMask = kCodeMask[codeSize];
        nextCode = c.words.nextCode;
        oldCode = kNoCode;
        oldInfo = kUnknownLength;
        oldBlock = 0;
        SetLimit();
    }

    // The code size widens when the next entry needs it, up to 12 bits, once
    // the table holds every code of the wider size: the table grows with the
    // code sizes an image reaches. False when the heap refused; the size stays.
    bool Grow(Decoder& d, const Io& io) {
        if (nextCode > codeMask && codeSize < kMaxCodeSize) {
            if (!TableHolds(d, 2 * (codeMask + 1), io.heap)) [[unlikely]]
                return false;
            ++codeSize;
            codeMask = kCodeMask[codeSize];
        }
        return true;
    }
};

// Minimum code sizes 0 and 1 start with the table full at their first width
// (firstFree is 1 << codeSize): it widens after the first code, before the
// next, as encoders and giflib do.
bool QuirkWidenAfterFirstCode(Hot& h, Decoder& d, const Io& io) { return h.Grow(d, io); }

// What WalkString returns when its guard stops it: no index is this large.
constexpr uint32_t kChainGuardMet = 0x10000;

// A chain not known sound, walked as a stack: pushed last index first, then
// turned round so it waits in order. Returns the first index.
//
// A guard no input reaches. Every code the decoder takes as a string is below
// the next entry, or equal to it after a data code (QuirkCodeNamesNoString
// ends the stream at any other), so it names a single index or an entry
// defined since the last clear of this image. Such an entry was defined from
// the code before it, which was itself one of these: by induction every entry
// reached is known sound, its prefix a smaller code, and its length at most
// 4096 - firstFree + 1. A chain that loops, or one longer than the stack, would
// need a stale entry, which no code can name.
//
// Returns the first index, or kChainGuardMet when the guard stopped the walk.
uint32_t WalkString(CodeStream& c, Hot& h, uint32_t code) {
    Decoder& d = c.decoder;
    const StringTable table(d.table);
    uint32_t cur = code;
    if (code >= h.nextCode) {
        // Not yet defined: the string of oldCode followed by its own first index.
        *d.stackPtr++ = uint8_t(h.FirstChar());
        cur = h.oldCode;
    }
    while (cur >= c.words.firstFree) {
        *d.stackPtr++ = uint8_t(table.entries[cur].Suffix());
        if (d.stackPtr - d.stackBase >= kStackLimit) [[unlikely]] {
            d.stackPtr = d.stackBase;
            d.pendingPos = 0;
            return kChainGuardMet;
        }
        cur = table.entries[cur].Prefix();
    }
    const uint32_t first = QuirkWideIndex(cur);
    *d.stackPtr++ = uint8_t(first);
    std::reverse(d.stackBase, d.stackPtr);
    d.pendingPos = 0;
    return first;
}

// Minimum code sizes 9 to 11: the entry the code makes, as AddEntry makes it,
// marked for its indices above 255 (kWideMarks), and the code's own string's
// count of them: base's string, and its first index again when the code was
// the next entry. The code is kept: the end of its string may wait in the stack.
// `added` as AddEntry gives it.
uint32_t AddMarkedEntry(CodeStream& c, const Io& io, Hot& h, uint32_t code, uint32_t base, bool undefined,
                        uint32_t first, bool& added) {
    const uint64_t baseMeta = c.decoder.table[base].meta;
    const uint64_t oldMeta = c.decoder.table[h.oldCode].meta;
    const uint32_t entry = h.nextCode;
    added = h.AddEntry(c.decoder, io, first, code);
    Entry* const entries = c.decoder.table; // where the table stands now it may have grown
    if (h.nextCode != entry && entries[entry].Info() != kUnknownLength)
        entries[entry].meta |= WideAppended(oldMeta, baseMeta);
    c.decoder.pendingCode = uint16_t(code);
    return WideCount(baseMeta) + (undefined && (baseMeta & kWideFirst) != 0);
}

// Minimum code sizes 9 to 11: the indices above 255 among those waiting in the
// stack, the last of pendingCode's string, read from its entries' marks back
// along their prefixes.
uint32_t WideWaiting(const CodeStream& c) {
    const Decoder& d = c.decoder;
    if (d.minCodeSize <= kWidestByteMinCodeSize) return 0;
    const Entry* const entries = d.table;
    uint32_t wide = 0;
    uint32_t cur = d.pendingCode;
    for (size_t k = size_t(d.stackPtr - (d.stackBase + d.pendingPos)); k != 0; --k) {
        if (cur < c.words.firstFree) return wide + (cur > 0xFF); // the string's first index
        wide += (entries[cur].meta & kWideLast) != 0;
        cur = entries[cur].Prefix();
    }
    return wide;
}

// Clang leaves these lambdas out of line by itself, at half the speed; GCC
// inlines them and is slower when told to.
#if defined(__clang__)
#define GIFFILTER_INLINE_LAMBDA __attribute__((always_inline))
#else
#define GIFFILTER_INLINE_LAMBDA
#endif

// What RunCommon returns when it is not a code it leaves to the general path.
// Codes are below 4096, so these share the result word with them.
enum CommonExit : uint32_t {
    kNeedBits = 0x10000,  // the reader must refill before the next code
    kRowFilled = 0x10001, // the row is full (the string may run past it)
    kGoOn = 0x10002,      // within RunCommon: the next code
};
static_assert(kNeedBits > kTableSize);

// Code i of the bits at w, as a byte offset into the table: the code shifted
// up by 4 (an entry is 16 bytes). Code i starts at bit i * codeSize, so it is
// shifted down by that less 4, or up when that is below 4. The condition is
// repeated inside each shift so that the branch not taken, which the compiler
// still sees, never holds a negative shift count.
// RunCommon's instance for every size up to kWidestAnySize, the size read at run time.
constexpr uint32_t kAnySize = 0;
constexpr uint32_t kWidestAnySize = 8;

template <uint32_t codeSize, uint32_t i>
uint32_t CodeAt(uint64_t w, uint32_t size) {
    if constexpr (codeSize == kAnySize) return (uint32_t(w >> (i * size)) & ((1u << size) - 1)) << 4;
    constexpr uint32_t kAt = i * codeSize;
    const uint64_t at = kAt >= 4 ? w >> (kAt >= 4 ? kAt - 4 : 0) : w << (kAt < 4 ? 4 - kAt : 0);
    return uint32_t(at) & (((1u << codeSize) - 1) << 4);
}

// The common case, in a loop of its own so its words stay in registers, one
// instance per code size so the size and its mask are constants: a defined code
// of known string, or the entry about to be made, after a data code of known string. The entry is defined before
// the string is written, so oldCode's words are free by then. Returns the first
// code it does not take (read already), or a marker.
template <uint32_t codeSize>
[[gnu::noinline]] uint32_t RunCommon(Hot& h, StringTable table, uint8_t*& outRef, uint8_t* const rowEnd) {
    const uint32_t size = codeSize != kAnySize ? codeSize : h.codeSize;
    const uint32_t kMaskAt = ((1u << size) - 1) << 4; // the code size's last entry, as an offset
    // Codes and the next entry as byte offsets into the table: an entry is
    // addressed without a multiply.
    static_assert(sizeof(Entry) == 1u << 4);
    uint8_t* const base = reinterpret_cast<uint8_t*>(table.entries);
    uint8_t* out = outRef;
    // The reader as one bit position from where it stood at entry, so that
    // taking codes is one add and the next load one shift away; what it may
    // reach is worked out once, in bits.
    uint8_t* const origin = h.readPtr;
    uint64_t bitPos = h.bitOffset;
    const ptrdiff_t safeBytes = h.safeEnd - origin;
    const uint64_t groupLimit = safeBytes > 5 ? 8 * uint64_t(safeBytes - 5) : 0; // readPtr + 5 < safeEnd below it
    const uint64_t codeLimit = safeBytes > 0 ? 8 * uint64_t(safeBytes) : 0;      // readPtr < safeEnd below it
    uint32_t limitAt = h.limit << 4;
    uint64_t oldTag = StringTable::OldTag(h.oldCode, h.oldInfo);
    uint64_t oldBlock = h.oldBlock;
    uint32_t result;

    // One code: kGoOn, or RunCommon's result (the code itself when it leaves the common case).
    // nearLast: the next entry may be the code size's last, or the table full.
    auto step = [&](auto nearLast, uint32_t codeAt) GIFFILTER_INLINE_LAMBDA -> uint32_t {
        Entry& next = *reinterpret_cast<Entry*>(base + limitAt);
        uint32_t info;
        if (codeAt >= limitAt) [[unlikely]] {
            if (codeAt != limitAt) return codeAt >> 4;
            // The entry about to be made (runs make many): oldCode's string and its
            // own first index. Defined first, it is then written like any other.
            if (nearLast && limitAt >= kMaskAt) return codeAt >> 4;
            StringTable::DefineSound(next, oldTag, oldBlock, InfoFirst(uint32_t(oldTag)));
            info = next.Info();
        } else {
            const Entry& e = *reinterpret_cast<const Entry*>(base + codeAt);
            info = e.Info();
            if (info == kUnknownLength) [[unlikely]]
                return codeAt >> 4;
            if (nearLast && limitAt >= kMaskAt) [[unlikely]] {
                // The last entry of a code size (the size widens) goes the general way.
                if (limitAt == kMaskAt) return codeAt >> 4;
                // A full table defines nothing, and oldCode stays as it is.
                table.Write(out, e, info);
                out += InfoLength(info);
                if (out >= rowEnd) [[unlikely]]
                    return kRowFilled;
                return kGoOn;
            }
            StringTable::DefineSound(next, oldTag, oldBlock, InfoFirst(info));
        }
        limitAt += 1u << 4;
        oldBlock = table.Write(out, *reinterpret_cast<const Entry*>(base + codeAt), info);
        // OldTag(code, info): codeAt is the code shifted up by 4, so 28 more puts it at bit 32.
        oldTag = uint64_t(codeAt) << 28 | info;
        out += InfoLength(info);
        if (out >= rowEnd) [[unlikely]]
            return kRowFilled;
        return kGoOn;
    };
    auto consume = [&](uint32_t codes) { bitPos += codes * size; };

    // Four codes from the bits at w; consumes those it takes.
    auto group = [&](auto nearLast, uint64_t w) GIFFILTER_INLINE_LAMBDA -> uint32_t {
        uint32_t r;
        if ((r = step(nearLast, CodeAt<codeSize, 0>(w, size))) != kGoOn) [[unlikely]] {
            consume(1);
            return r;
        }
        if ((r = step(nearLast, CodeAt<codeSize, 1>(w, size))) != kGoOn) [[unlikely]] {
            consume(2);
            return r;
        }
        if ((r = step(nearLast, CodeAt<codeSize, 2>(w, size))) != kGoOn) [[unlikely]] {
            consume(3);
            return r;
        }
        consume(4);
        return step(nearLast, CodeAt<codeSize, 3>(w, size));
    };

    for (;;) {
        // Four codes from one 8-byte load while all four start before safeEnd:
        // a code is at most 12 bits and starts within 7 bits of a byte, so four
        // lie in bits 0 to 55 of the load (readPtr + 5 < safeEnd puts the fourth's
        // start inside data a whole code long); the load itself stays in blockBuf.
        if (bitPos < groupLimit) [[likely]] {
            uint64_t w;
            std::memcpy(&w, origin + (bitPos >> 3), 8);
            w >>= bitPos & 7;
            // Far from the code size's last entry, the four need not look for it.
            result = limitAt + (4u << 4) <= kMaskAt ? group(std::false_type{}, w) : group(std::true_type{}, w);
            if (result != kGoOn) [[unlikely]]
                break;
            continue;
        }
        if (bitPos >= codeLimit) {
            result = kNeedBits;
            break;
        }
        uint32_t w;
        std::memcpy(&w, origin + (bitPos >> 3), 4); // blockBuf has slack past every reader position (kReaderLimit)
        w >>= bitPos & 7;
        consume(1);
        if ((result = step(std::true_type{}, CodeAt<codeSize, 0>(w, size))) != kGoOn) break;
    }
    outRef = out;
    h.readPtr = origin + (bitPos >> 3);
    h.bitOffset = uint32_t(bitPos & 7);
    h.nextCode = h.limit = limitAt >> 4;
    h.oldCode = uint32_t(oldTag >> 32);
    h.oldInfo = uint32_t(oldTag);
    h.oldBlock = oldBlock;
    return result;
}

// RunCommon for the code size in effect: a size changes only outside it.
uint32_t RunCommonAtSize(Hot& h, StringTable table, uint8_t*& out, uint8_t* const rowEnd) {
    // Sizes up to 8 are met for a few hundred codes after each clear: one
    // instance for them all keeps the code a small image runs through few cache lines.
    if (h.codeSize <= kWidestAnySize) return RunCommon<kAnySize>(h, table, out, rowEnd);
    switch (h.codeSize) {
        case 9:
            return RunCommon<9>(h, table, out, rowEnd);
        case 10:
            return RunCommon<10>(h, table, out, rowEnd);
        case 11:
            return RunCommon<11>(h, table, out, rowEnd);
        default:
            return RunCommon<12>(h, table, out, rowEnd);
    }
}

// A clear code just read (the reader as Hot::Clear stored it): where the code
// after it begins, as RestartAfterClear finds it. That code begins in the data
// of the last sub-block merged, since a merge is made only for a code that
// reaches past the length byte; a place not known that way is not noted.
void NoteClear(const Reader& r, ClearSeen& seen, uint32_t indices, uint32_t wide) {
    if (r.positionLost || r.lastLength == 0) return;
    // Offsets from blockBuf: the sub-block's first data bytes may have left the buffer.
    const ptrdiff_t dataStart = (r.nextLenPtr - r.blockBuf) - r.lastLength;
    const ptrdiff_t next = r.readPtr - r.blockBuf;
    if (next < dataStart) return;
    seen.indices = indices;
    seen.wide = wide;
    seen.at.blockPos = uint32_t(int64_t(r.bufBasePos) + dataStart - 1);
    seen.at.bitInBlock = uint16_t(8 * (next - dataStart) + r.bitOffset);
}

} // namespace

Decoded DecodeIndices(CodeStream& c, uint8_t* row, uint32_t width, const Io& io) {
    Decoder& d = c.decoder;
    uint8_t* out = row;
    uint8_t* const rowEnd = row + width;

    // The rest of a string from the previous row comes first.
    if (d.stackPtr != d.stackBase) {
        out = TakePending(d, out, rowEnd);
        if (out == rowEnd) return {width, Result::kRowDone, 0};
    }

    uint32_t wide = 0; // indices above 255 in the strings read (Decoded::wide)
    ClearSeen clear;   // the last clear code read (Decoded::clear)
    // The code stream stopped: the rest is 0, for the reason it stopped.
    auto stopped = [&](Result why) {
        ZeroRest(out, rowEnd);
        return Decoded{uint32_t(out - row), why, wide, clear};
    };
    if (c.reader.ended != Result::kRowDone) return stopped(c.reader.ended);

    const uint32_t clearCode = c.words.clearCode;
    const uint32_t endCode = c.words.endCode;
    Hot h(c);
    // A string that ran past the row's end: what is past it waits for the next call.
    auto rowFilled = [&]() {
        if (out > rowEnd) KeepPending(d, rowEnd, size_t(out - rowEnd));
        h.Store(c);
        return Decoded{width, Result::kRowDone, wide, clear};
    };
    // The table could not grow for the wider codes: the stream ends after the
    // code whose string is written, and the refusal is told once.
    auto tableRefused = [&]() {
        const Decoded done = out >= rowEnd ? rowFilled() : (h.Store(c), stopped(Result::kTableRefused));
        c.reader.ended = Result::kTableRefused;
        return Decoded{done.indices, Result::kTableAllocation, wide, clear};
    };

    for (;;) {
        // The table may have grown (and moved) in the general path below.
        const StringTable table(d.table);
        uint32_t code = h.limit != 0 ? RunCommonAtSize(h, table, out, rowEnd) : kNeedBits;
        if (code == kRowFilled) return rowFilled();
        if (code == kNeedBits) {
            if (h.readPtr >= h.safeEnd) [[unlikely]] {
                h.Store(c);
                const RefillResult more = Refill(c.reader, h.codeSize, io, false);
                h.LoadReader(c.reader);
                if (more != kRefillReady) return stopped(c.reader.ended);
            }
            code = h.Read();
        }

        if (code == endCode || QuirkCodeNamesNoString(code, h.nextCode, h.oldCode == kNoCode)) {
            h.Store(c);
            c.reader.ended = code == endCode ? Result::kEndCode : Result::kInvalidCode;
            return stopped(c.reader.ended);
        } else if (code == clearCode) {
            h.Clear(c);
            NoteClear(c.reader, clear, uint32_t(out - row), wide);
            continue;
        } else if (h.oldCode == kNoCode) {
            // First code after a clear: a single index, no table entry.
            h.oldCode = code;
            h.firstChar = QuirkWideIndex(code);
            h.LoadOld(table);
            *out++ = uint8_t(h.firstChar);
            wide += code > 0xFF;
            if (!QuirkWidenAfterFirstCode(h, d, io)) [[unlikely]]
                return tableRefused();
            if (out == rowEnd) {
                h.Store(c);
                return {width, Result::kRowDone, wide, clear};
            }
            continue;
        } else {
            // Any other code: the entry about to be made (the string of oldCode and its own first index)
            // at a code size's last entry, or read after a refill.
            const bool undefined = code >= h.nextCode;
            const uint32_t base = undefined ? h.oldCode : code;
            const uint32_t baseInfo = base < h.nextCode ? table.Info(base) : kUnknownLength;
            uint32_t first; // first index of the code's string
            if (InfoLength(baseInfo) != kUnknownLength) {
                table.Write(out, base, baseInfo);
                out += InfoLength(baseInfo);
                if (undefined) *out++ = uint8_t(h.FirstChar());
                first = InfoFirst(baseInfo);
            } else {
                h.Store(c);
                first = WalkString(c, h, code);
                if (first == kChainGuardMet) [[unlikely]] {
                    // Ends as at an invalid code; the guard is the caller's to report, once.
                    c.reader.ended = Result::kInvalidCode;
                    return {stopped(Result::kInvalidCode).indices, Result::kChainTooLong, wide, clear};
                }
                out = TakePending(d, out, rowEnd);
            }
            bool added;
            if (h.wideIndices) [[unlikely]] {
                wide += AddMarkedEntry(c, io, h, code, base, undefined, first, added);
            } else {
                added = h.AddEntry(d, io, first, code);
            }
            if (!added) [[unlikely]]
                return tableRefused();
        }

        if (out >= rowEnd) [[unlikely]]
            return rowFilled();
    }
}

Decoded CountToEnd(CodeStream& c, const Io& io) {
    Decoder& d = c.decoder;
    // The rest of a string that ran past the last index asked for comes first.
    uint64_t count = uint64_t(d.stackPtr - (d.stackBase + d.pendingPos));
    const uint32_t wide = WideWaiting(c);
    d.stackPtr = d.stackBase;
    d.pendingPos = 0;
    auto ended = [&](Result why) { return Decoded{uint32_t(std::min<uint64_t>(count, UINT32_MAX)), why, wide}; };
    if (c.reader.ended != Result::kRowDone) return ended(c.reader.ended);

    // Each code as DecodeIndices takes it, its string's length counted instead
    // of written: every code it names is defined since the last clear, so its
    // length is known and no chain is walked (WalkString says why).
    const uint32_t clearCode = c.words.clearCode;
    const uint32_t endCode = c.words.endCode;
    Hot h(c);
    auto tableRefused = [&]() {
        h.Store(c);
        c.reader.ended = Result::kTableRefused;
        return ended(Result::kTableAllocation);
    };
    for (;;) {
        if (h.readPtr >= h.safeEnd) {
            h.Store(c);
            const RefillResult more = Refill(c.reader, h.codeSize, io, true);
            h.LoadReader(c.reader);
            if (more != kRefillReady) return ended(c.reader.ended);
        }
        const uint32_t code = h.Read();
        if (code == endCode || QuirkCodeNamesNoString(code, h.nextCode, h.oldCode == kNoCode)) {
            h.Store(c);
            c.reader.ended = code == endCode ? Result::kEndCode : Result::kInvalidCode;
            return ended(c.reader.ended);
        }
        if (code == clearCode) {
            h.Clear(c);
        } else if (h.oldCode == kNoCode) {
            h.oldCode = code;
            h.firstChar = QuirkWideIndex(code);
            h.LoadOld(StringTable(d.table));
            ++count;
            if (!QuirkWidenAfterFirstCode(h, d, io)) return tableRefused();
        } else {
            const bool undefined = code >= h.nextCode; // the string of oldCode and its own first index
            const uint32_t info = d.table[undefined ? h.oldCode : code].Info();
            count += InfoLength(info) + undefined;
            if (!h.AddEntry(d, io, InfoFirst(info), code)) return tableRefused();
        }
    }
}

} // namespace lzw

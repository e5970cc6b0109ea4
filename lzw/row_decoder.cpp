// LzwDecodeRow: GIF's variable-width LZW, one row of indices per call. A string
// that runs past the row's end waits in the string stack and begins the next row.
//
// Strings are written forward from the string table, 8 indices per store, even
// past the row's end (rowBuf has room): what lies past it is kept for the next
// row. Only entries whose chain is not known sound (corrupt data: a prefix not
// defined when the entry was made) are walked index by index through prefix and
// suffix, with the stack's limit guarding against a chain that loops.
#include <algorithm>
#include <cstring>

#include "frame/output_calls.h"
#include "lzw/lzw.h"
#include "lzw/string_table.h"

namespace lzw {

namespace {

using gif::GifState;

// Ends the row early: what was not decoded is 0.
void ZeroRest(uint8_t* out, const uint8_t* rowEnd) {
    if (out < rowEnd) std::memset(out, 0, size_t(rowEnd - out));
}

// The indices written past the row's end wait for the next row.
void KeepPending(GifState& s, const uint8_t* from, size_t count) {
    std::memcpy(s.stackBase, from, count);
    s.stackPtr = s.stackBase + count;
    s.pendingPos = 0;
}

// Copies waiting indices into the row; returns the new output position.
uint8_t* TakePending(GifState& s, uint8_t* out, const uint8_t* rowEnd) {
    const uint8_t* from = s.stackBase + s.pendingPos;
    const size_t count = std::min(size_t(s.stackPtr - from), size_t(rowEnd - out));
    std::memcpy(out, from, count);
    s.pendingPos = uint16_t(s.pendingPos + count);
    if (s.stackBase + s.pendingPos == s.stackPtr) {
        s.stackPtr = s.stackBase;
        s.pendingPos = 0;
    }
    return out + count;
}

// The decoder's hot fields, held in locals: writes through the row pointer could
// otherwise alias them. Loaded at entry, stored before every call out and at return.
struct Hot {
    uint8_t* readPtr;
    uint8_t* safeEnd;
    uint32_t bitOffset;
    uint32_t codeSize;
    uint32_t codeMask;
    uint32_t codeLimit;
    uint32_t nextCode;
    uint32_t oldCode;
    uint32_t firstChar;
    uint32_t fastLimit; // codes below it take the common path: nextCode after a data code, else 0
    uint32_t oldInfo;   // oldCode's info word and last block, for the next definition
    uint64_t oldBlock;

    explicit Hot(const GifState& s)
        : readPtr(s.readPtr), safeEnd(s.safeEnd), bitOffset(s.bitOffset), codeSize(s.codeSize),
          codeMask(kCodeMask[s.codeSize]), codeLimit(s.codeLimit), nextCode(s.nextCode), oldCode(s.oldCode),
          firstChar(s.firstChar), fastLimit(s.oldCode == kNoCode ? 0 : s.nextCode) {
        LoadOld(StringTable(s));
    }

    // oldCode's entry as the table holds it (not known sound when not yet defined).
    void LoadOld(const StringTable& table) {
        oldInfo = oldCode < nextCode ? table.Info(oldCode) : kUnknownLength;
        oldBlock = oldInfo != kUnknownLength ? table.Block(oldCode) : 0;
    }

    void Store(GifState& s) const {
        s.readPtr = readPtr;
        s.bitOffset = uint16_t(bitOffset);
        s.codeSize = uint16_t(codeSize);
        s.codeLimit = uint16_t(codeLimit);
        s.nextCode = uint16_t(nextCode);
        s.oldCode = uint16_t(oldCode);
        s.firstChar = uint16_t(firstChar);
    }

    // After a call that may move the reader.
    void LoadReader(const GifState& s) {
        readPtr = s.readPtr;
        safeEnd = s.safeEnd;
        bitOffset = s.bitOffset;
    }

    uint32_t Read() {
        uint32_t w;
        std::memcpy(&w, readPtr, 4); // blockBuf has slack past every reader position
        const uint32_t code = (w >> bitOffset) & codeMask;
        const uint32_t t = codeSize + bitOffset;
        readPtr += t >> 3;
        bitOffset = t & 7;
        return code;
    }

    // Adds the entry oldCode + first, and code (info word and last block as
    // given) becomes oldCode. With the table full nothing changes: false.
    bool AddEntry(StringTable& table, uint32_t first, uint32_t code, uint32_t info, uint64_t block) {
        if (nextCode >= codeLimit) return false;
        const uint32_t entry = nextCode;
        table.Define(entry, oldCode, oldInfo, oldBlock, first);
        firstChar = first;
        nextCode = entry + 1;
        oldCode = code;
        oldInfo = info;
        oldBlock = block;
        fastLimit = nextCode;
        Grow();
        return true;
    }

    void Grow() {
        if (nextCode >= codeLimit && codeSize < kMaxCodeSize) {
            codeLimit <<= 1;
            ++codeSize;
            codeMask = kCodeMask[codeSize];
        }
    }
};

// A chain not known sound, walked as a stack: pushed last index first, then
// turned round so it waits in order. Returns the first index. A chain longer
// than the stack aborts.
uint32_t WalkString(GifProc* p, Hot& h, uint32_t code) {
    GifState& s = p->state;
    const StringTable table(s);
    uint32_t cur = code;
    if (code >= h.nextCode) {
        // Not yet defined: the string of oldCode followed by its own first index.
        *s.stackPtr++ = uint8_t(h.firstChar);
        cur = h.oldCode;
    }
    // Entries this image has not defined read as 0.
    const uint32_t high = std::max<uint32_t>(s.tableHigh, h.nextCode - 1);
    while (cur >= s.firstFree) {
        *s.stackPtr++ = cur <= high ? table.entries[cur].suffix : 0;
        if (s.stackPtr - s.stackBase >= kStackLimit) {
            h.Store(s);
            out::Abort(p, GF_ABORT_BAD_DATA); // a prefix chain that loops
            break;
        }
        cur = cur <= high ? table.entries[cur].prefix : 0;
    }
    *s.stackPtr++ = uint8_t(cur);
    std::reverse(s.stackBase, s.stackPtr);
    s.pendingPos = 0;
    return cur;
}

} // namespace

uint16_t LzwDecodeRow(GifProc* p) {
    GifState& s = p->state;
    uint8_t* out = s.rowBuf;
    uint8_t* const rowEnd = s.rowBuf + s.width;

    // The rest of a string from the previous row comes first.
    if (s.stackPtr != s.stackBase) {
        out = TakePending(s, out, rowEnd);
        if (out == rowEnd) return 1;
    }

    StringTable table(s);
    const uint32_t firstFree = s.firstFree;
    const uint32_t clearCode = s.clearCode;
    const uint32_t endCode = s.endCode;
    Hot h(s);

    for (;;) {
        if (h.readPtr >= h.safeEnd) [[unlikely]] {
            h.Store(s);
            const uint16_t more = BlockReaderRefill(p);
            h.LoadReader(s);
            if (more == 0) {
                ZeroRest(out, rowEnd);
                return 0;
            }
        }
        const uint32_t code = h.Read();

        if (code < h.fastLimit && InfoLength(table.Info(code)) != kUnknownLength) [[likely]] {
            // The common case: a defined code of known length, after a data code.
            const uint32_t info = table.Info(code);
            const uint64_t block = table.Write(out, code, info);
            out += InfoLength(info);
            h.AddEntry(table, InfoFirst(info), code, info, block);
            // The row's end is tested here too, so the common case loops without a jump to the shared tail.
            if (out >= rowEnd) [[unlikely]] {
                if (out > rowEnd) KeepPending(s, rowEnd, size_t(out - rowEnd));
                h.Store(s);
                return 1;
            }
            continue;
        } else if (code == endCode) {
            h.Store(s);
            ZeroRest(out, rowEnd);
            return 1;
        } else if (code == clearCode) {
            s.tableHigh = uint16_t(std::max<uint32_t>(s.tableHigh, h.nextCode - 1));
            h.codeSize = s.minCodeSize + 1u;
            h.codeMask = kCodeMask[h.codeSize];
            h.codeLimit = 1u << h.codeSize;
            h.nextCode = firstFree;
            h.oldCode = kNoCode;
            h.fastLimit = 0;
            continue;
        } else if (h.oldCode == kNoCode) {
            // First code after a clear: a single index, no table entry. A code not
            // yet defined stands for index 0.
            const uint32_t first = code >= h.nextCode ? 0 : code;
            h.oldCode = h.firstChar = first;
            h.fastLimit = h.nextCode;
            h.LoadOld(table);
            *out++ = uint8_t(first);
            // With minimum code size 1 the table starts full at 2 bits; it widens
            // here, before the next code, as encoders do.
            h.Grow();
            if (out == rowEnd) {
                h.Store(s);
                return 1;
            }
            continue;
        } else {
            // Not yet defined (the string of oldCode and its own first index), or not known sound.
            const bool undefined = code >= h.nextCode;
            const uint32_t base = undefined ? h.oldCode : code;
            const uint32_t baseInfo = base < h.nextCode ? table.Info(base) : kUnknownLength;
            uint32_t first; // first index of the code's string
            if (InfoLength(baseInfo) != kUnknownLength) {
                table.Write(out, base, baseInfo);
                out += InfoLength(baseInfo);
                if (undefined) *out++ = uint8_t(h.firstChar);
                first = InfoFirst(baseInfo);
            } else {
                h.Store(s);
                first = WalkString(p, h, code);
                out = TakePending(s, out, rowEnd);
            }
            // The entry just added may be code itself: its words are read back.
            if (h.AddEntry(table, first, code, kUnknownLength, 0)) h.LoadOld(table);
        }

        if (out >= rowEnd) [[unlikely]] {
            if (out > rowEnd) KeepPending(s, rowEnd, size_t(out - rowEnd));
            h.Store(s);
            return 1;
        }
    }
}

} // namespace lzw

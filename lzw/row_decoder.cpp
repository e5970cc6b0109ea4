// LzwDecodeRow: GIF's variable-width LZW, one row of indices per call. A string
// that runs past the row's end stays on the stack and begins the next row.
#include <cstring>

#include "frame/output_calls.h"
#include "lzw/lzw.h"

namespace lzw {

namespace {

using gif::GifState;

// Ends the row early: what was not decoded is 0.
void ZeroRest(uint8_t* out, const uint8_t* rowEnd) {
    if (out < rowEnd) std::memset(out, 0, size_t(rowEnd - out));
}

void GrowCodeSize(GifState& s) {
    if (s.nextCode >= s.codeLimit && s.codeSize < kMaxCodeSize) {
        s.codeLimit = uint16_t(s.codeLimit << 1);
        ++s.codeSize;
    }
}

} // namespace

uint16_t LzwDecodeRow(GifProc* p) {
    GifState& s = p->state;
    uint8_t* out = s.rowBuf;
    uint8_t* const rowEnd = s.rowBuf + s.width;

    // The pending string from the previous row comes first.
    while (s.stackPtr > s.stackBase) {
        *out++ = *--s.stackPtr;
        if (out == rowEnd) return 1;
    }

    for (;;) {
        if (s.readPtr >= s.safeEnd && BlockReaderRefill(p) == 0) {
            ZeroRest(out, rowEnd);
            return 0;
        }
        const uint16_t code = ReadCode(s);
        if (code == s.endCode) {
            ZeroRest(out, rowEnd);
            return 1;
        }
        if (code == s.clearCode) {
            s.codeSize = uint16_t(s.minCodeSize + 1);
            s.codeLimit = uint16_t(1u << s.codeSize);
            s.nextCode = s.firstFree;
            s.oldCode = kNoCode;
            continue;
        }
        if (s.oldCode == kNoCode) {
            // First code after a clear: a single index, no table entry. A code not
            // yet defined stands for index 0.
            const uint16_t first = code >= s.nextCode ? 0 : code;
            s.oldCode = s.firstChar = first;
            *out++ = uint8_t(first);
            // With minimum code size 1 the table starts full at 2 bits; it widens
            // here, before the next code, as encoders do.
            GrowCodeSize(s);
            if (out == rowEnd) return 1;
            continue;
        }

        uint16_t cur = code;
        if (code >= s.nextCode) {
            // Not yet defined: the string of oldCode followed by its own first index.
            *s.stackPtr++ = uint8_t(s.firstChar);
            cur = s.oldCode;
        }
        while (cur >= s.firstFree) {
            *s.stackPtr++ = s.suffix[cur];
            if (s.stackPtr - s.stackBase >= kStackLimit) {
                out::Abort(p, GF_ABORT_BAD_DATA); // a prefix chain that loops
                break;
            }
            cur = s.prefix[cur];
        }
        *s.stackPtr++ = uint8_t(cur);

        if (s.nextCode < s.codeLimit) {
            s.firstChar = cur;
            s.suffix[s.nextCode] = uint8_t(cur);
            s.prefix[s.nextCode] = s.oldCode;
            ++s.nextCode;
            s.oldCode = code;
        }
        GrowCodeSize(s);

        while (s.stackPtr > s.stackBase) {
            *out++ = *--s.stackPtr;
            if (out == rowEnd) return 1;
        }
    }
}

} // namespace lzw

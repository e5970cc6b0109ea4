// The image data's code stream, on its own: sub-block bit reader, LZW row
// decoder, packing and the interlace store. This is the lowest layer: it knows
// nothing of GIF blocks, of the host or of the instance block. It is handed its
// state and a byte source, returns what happened (Result), and can be driven
// with no host at all (tests/code_stream_test.cpp does).
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

namespace lzw {

// Codes, strings and packed pixels are moved as little-endian words.
static_assert(std::endian::native == std::endian::little);

inline constexpr uint32_t kBlockBufSize = 4608;     // raw image data: one read and what a read keeps
inline constexpr uint32_t kReadChunk = 4096;        // bytes asked of the source per read
inline constexpr uint32_t kStackSize = 4096;        // the rest of a string that ran past a row's end
inline constexpr uint32_t kTableSize = 4096;        // codes 0..4095: the most the string table grows to
inline constexpr uint32_t kLeastTableEntries = 256; // the string table's first size: codes up to 8 bits
inline constexpr uint16_t kMaxCodeSize = 12;
// A minimum code size whose clear code a 12-bit code cannot hold.
inline constexpr uint16_t kImpossibleMinCodeSize = 12;
// Above it, single indices reach past 255, which no row byte holds (QuirkWideIndex).
inline constexpr uint16_t kWidestByteMinCodeSize = 8;
inline constexpr uint32_t kMaxRowWidth = 65535; // a descriptor's 16 bits
// Room a row buffer needs past its width: a string is written whole, up to a
// stack's worth past the row's end (the rest waits for the next row), with
// 8-byte stores that reach 7 bytes further.
inline constexpr uint32_t kRowSlack = kStackSize + 8;

// The longest string that can begin after `before` indices since the last
// clear code. A string of L indices is an entry made from a code of L - 1,
// which itself came after one of L - 2, and so on: codes of 1, 2, ..., L - 1
// indices, L (L - 1) / 2 in all, went before it. Codes only name entries made
// since the last clear of their image (QuirkCodeNamesNoString), so no string
// escapes this bound; the stack's size bounds it too.
constexpr uint32_t LongestStringAfter(uint64_t before) {
    if (before >= uint64_t(kStackSize) * (kStackSize - 1) / 2) return kStackSize;
    uint32_t lo = 1, hi = kStackSize; // lo (lo - 1) / 2 <= before < hi (hi - 1) / 2
    while (hi - lo > 1) {
        const uint32_t mid = (lo + hi) / 2;
        if (uint64_t(mid) * (mid - 1) / 2 <= before)
            lo = mid;
        else
            hi = mid;
    }
    return lo;
}
// Room past the last index of an output that holds `indices` (1..) indices of
// one image: every string written begins before its end, so none is longer
// than after indices - 1, with the 8-byte stores' reach of 7 further. kRowSlack
// for any image of more than about 8 million pixels.
constexpr uint32_t RowSlack(uint64_t indices) { return LongestStringAfter(indices - 1) + 8; }
static_assert(RowSlack(1) == 9 && RowSlack(2) == 10 && RowSlack(4) == 11 && RowSlack(1u << 30) == kRowSlack);

inline constexpr uint32_t kNoPosition = 0xFFFFFFFF; // a position the source could not tell

struct Entry; // string_table.h: one 16-byte slot per code

// The process heap, as the caller has it.
struct Heap {
    void* (*alloc)(size_t size);
    void* (*realloc)(void* block, size_t size); // keeps the contents
    void (*free)(void* block);
};

// Where the bytes come from, and the heap the string table grows on. Nothing
// here reports to anyone: every call returns what happened, and its caller
// decides what the host is told.
struct Io {
    void* context;
    uint32_t (*read)(void* context, uint8_t* buffer, uint32_t count); // bytes delivered, at most count
    uint32_t (*tell)(void* context);                                  // the position, or kNoPosition
    const Heap* heap = nullptr; // null: the table never grows past what Prepare gave
};

// What a call of this layer ends with. The five ends are kept in Reader::ended
// once met, and every later call gives them again. QuirkCodesEndAtEndCodeOrTerminator:
// the code stream ends at its end code or at its data's terminator, whichever
// comes first; no code is read after either, so the bytes that follow the
// image data never become pixels. Only a source that delivers nothing more cuts
// the data. Whether an end came before the image's last pixel is the caller's
// to tell: this layer knows no image.
enum class Result : uint8_t {
    kRowDone = 0,      // every index asked for is written; the code stream goes on (Start: it is ready)
    kEndCode = 1,      // ended at its end code: the rest is 0, the file goes on
    kTerminator = 2,   // ended at the data's terminator (SkipToTerminator: found it)
    kInvalidCode = 3,  // ended at a code that names no string (QuirkCodeNamesNoString)
    kDataCut = 4,      // the source ended inside the image data
    kTableRefused = 5, // ended where the heap refused the string table the next code size needs
    // Faults: decoding cannot go on as the data says, or as the heap allows. Returned once, never kept.
    kBadMinCodeSize = 6,  // Start: the minimum code size byte is missing or 12 and above; a size
                          // the tables hold is set, so decoding may go on
    kChainTooLong = 7,    // a string longer than the stack: a guard no input reaches (WalkString);
                          // the code stream ends there as at an invalid code
    kTableAllocation = 8, // the heap refused to grow the string table: the code stream ends
                          // there (kTableRefused), after the string of the code that met it
};
inline constexpr bool IsFault(Result r) { return r >= Result::kBadMinCodeSize; }

// The code words. Set by Start, a clear code resets the last four; nextCode and
// codeSize move as entries are defined.
struct CodeWords {
    uint16_t firstFree; // clearCode + 2: the first string code
    uint16_t codeLimit; // 1 << codeSize; written for the save record's layout, never read
    uint16_t nextCode;  // the next entry to define; 4096 when the table is full
    uint16_t codeSize;  // 1..12, bits per code now
    uint16_t clearCode; // 1 << minCodeSize
    uint16_t endCode;   // clearCode + 1
};

// The sub-block reader: the raw data in blockBuf, its length bytes merged out
// as reading reaches them, so a code's bits always lie contiguous.
struct Reader {
    uint32_t bufBasePos;   // source position of blockBuf[0], for the bytes from nextLenPtr on
    uint32_t afterDataPos; // source position of afterData; the previous image's until the terminator is met
    uint8_t* blockBuf;     // kBlockBufSize bytes, owned by the caller
    uint8_t* readPtr;      // the byte holding the next unread bit
    uint8_t* bufEnd;       // one past the last byte delivered
    uint8_t* safeEnd;      // below it a 12-bit code lies wholly in delivered data before nextLenPtr
    uint8_t* nextLenPtr;   // the next length byte not merged yet (may lie past bufEnd)
    uint16_t bitOffset;    // 0..7, bits of *readPtr consumed
    uint8_t afterData;     // the byte after the terminator (0 when the source ends there)
    uint8_t terminatorMet; // the terminator was found for this image: afterData, afterDataPos hold
    Result ended;          // kRowDone while the code stream goes on, else why it ended (no fault)
    uint8_t lastLength;    // length of the last sub-block merged, the one nextLenPtr ends; 0 before the first
    uint8_t dataFollows;   // SkipToTerminator stepped over bytes after the code stream's end
    uint8_t positionLost;  // the source could not tell a position since Start: bufBasePos is not known
};

// The decoder's state between rows.
struct Decoder {
    uint8_t* stackBase;      // kStackSize bytes, owned by the caller: the rest of a string, in order
    Entry* table;            // tableEntries entries, owned by the caller, grown on Io::heap
    uint8_t* stackPtr;       // one past the last waiting index; stackBase when none waits
    uint16_t oldCode;        // the code before, or kNoCode right after a clear
    uint16_t firstChar;      // the first index of oldCode's string
    uint16_t minCodeSize;    // 0..11
    uint16_t pendingPos;     // the next waiting index, as an offset in the stack
    uint16_t tableClearCode; // the clear code the single-index entries are set for; 0 until set
    uint16_t pendingCode;    // minimum code sizes 9 to 11: the code whose string's end waits in the stack
    uint16_t tableEntries;   // 0, or kLeastTableEntries..kTableSize: every code of codeSize bits at least
    uint16_t pad38;
};

// Everything of one image's code stream, in the order the instance block holds it.
struct CodeStream {
    CodeWords words;
    Reader reader;
    Decoder decoder;
};
static_assert(sizeof(CodeWords) == 12 && sizeof(Reader) == 56 && sizeof(Decoder) == 40);

// Once per stream: empty reader and stack over the caller's buffers, and the
// string table of `tableEntries` entries (none: null and 0) it grows from.
void Prepare(CodeStream& c, uint8_t* blockBuf, uint8_t* stackBase, Entry* table, uint32_t tableEntries);

// Per image: reads the minimum code size byte and resets the reader and the
// code words. kRowDone, or kBadMinCodeSize with a size the tables hold set,
// or kTableAllocation when the table could not grow to the first code size.
Result Start(CodeStream& c, const Io& io);
// The same with the byte already read (`got`: the source had it), the source
// standing after it.
Result StartFrom(CodeStream& c, uint8_t size, bool got, const Io& io);

// Where the code after a clear code begins, as a reader started afresh finds
// it: the length byte of the sub-block the code begins in, and the bits of that
// sub-block's data before it. A clear leaves nothing of the table before it in
// use, so this place is all the decoder needs to go on from there.
struct ClearPoint {
    uint32_t blockPos;   // source position of the length byte; 0 for none (a file begins with its header)
    uint16_t bitInBlock; // 0..kMaxBitInBlock
    uint16_t pad6;
};
inline constexpr uint32_t kMaxBitInBlock = 8 * 255; // a code that ends its sub-block
inline constexpr uint32_t kNoClear = 0xFFFFFFFF;

// The last clear code a decoding call read whose place the reader knew.
struct ClearSeen {
    uint32_t indices = kNoClear; // indices the call gave before it; kNoClear when there is none
    uint32_t wide = 0;           // of the wide ones the call counts (Decoded::wide), those before it
    ClearPoint at{};
};

// What a decoding call did: how many indices came from the data, and why it stopped.
struct Decoded {
    uint32_t indices; // count when result is kRowDone, else those before the end; the rest are 0
    Result result;
    // Indices above 255 (minimum code sizes 9 to 11), which go out as 0 (QuirkWideIndex) and
    // so are counted here: those in the strings of the codes the call read, the rest of the
    // last one that waits for the next call included. CountToEnd: those in that waiting rest,
    // which the call that read its code gave already.
    uint32_t wide;
    ClearSeen clear{}; // DecodeIndices alone: a string never runs across a clear code, so none waits there
};

// Decodes the next `count` indices (1..) into `out`, which has room for count
// + kRowSlack bytes, or + RowSlack(n) when the call's last index is at most
// the image's n-th. They may be one row or many back to back: rows are not
// seen by the code stream, so rows decoded many at a time decode exactly as
// row by row. Minimum code sizes 9 to 11 go the general way, code by code, so
// that their indices above 255 are counted. The string table grows on io.heap
// as the code size widens (kTableAllocation when refused).
Decoded DecodeIndices(CodeStream& c, uint8_t* out, uint32_t count, const Io& io);

// After the last index a caller wants: reads the codes that remain to the code
// stream's end and counts the indices they give, writing none (the rest of a
// string that ran past the last index included). Cheap whatever the tail: one
// table lookup and one definition a code, no string written. Gives the count
// (UINT32_MAX at most) and why the stream ended, never kRowDone; a fault only
// as kTableAllocation, when the table could not grow for the codes that follow.
Decoded CountToEnd(CodeStream& c, const Io& io);

// Goes on from a clear code of the current image, as its code stream stood
// right after it: the source stands at at.blockPos, and Start has run for the
// image. kRowDone, or why the code stream ended before the point was reached.
Result RestartAfterClear(CodeStream& c, const ClearPoint& at, const Io& io);

// Steps over what is left of the image data, unread, to its terminator:
// kTerminator when it was found (afterData and afterDataPos noted), kDataCut
// when the source ended first. A code stream still going on ends there, as
// that result says. dataFollows notes whether any byte was stepped over.
Result SkipToTerminator(Reader& r, const Io& io);

// The delivered depth for a colour table of 2^tableBits entries: 1, 4 or 8 bits.
inline uint32_t DepthFor(uint32_t tableBits) { return tableBits <= 1 ? 1 : tableBits <= 4 ? 4 : 8; }

// Packs a row of one index per byte in place to `depth` bits, first pixel in
// the high bits; pad bits are 0, and an index the depth cannot hold goes out as 0.
// `allFit`: the caller knows every index fits the depth (IndicesFitDepth), and
// none need be looked at; a row with one that does not then packs as garbage.
void PackRow(uint8_t* row, uint32_t width, uint32_t depth, bool allFit = false);
// The same from `in` to `out` (the same buffer, or apart): what follows the row in `in` is not read as pad.
void PackRowFrom(const uint8_t* in, uint8_t* out, uint32_t width, uint32_t depth, bool allFit = false);

// Every index of a code stream lies below its clear code (strings are made of
// single indices), so at a minimum code size up to the depth each one fits it.
inline bool IndicesFitDepth(uint32_t minCodeSize, uint32_t depth) { return minCodeSize <= depth; }

// How many of `count` indices are `bound` (1..255) or more: those past a colour table.
uint32_t CountAtOrAbove(const uint8_t* indices, uint32_t count, uint32_t bound);

// Packed rows kept back to back, in the order they were appended.
struct RowStore {
    uint8_t* rows;  // null until the first append
    uint32_t used;  // bytes in use
    uint32_t size;  // bytes allocated: 0, or 131072 plus a multiple of 65536
    uint8_t closed; // a row could not be kept, so no later one is: rows are found by their place
    uint8_t pad17[7];
};

// Appends `bytes` bytes (at most kMaxRowWidth). False when the heap refused,
// or the store was closed by an earlier refusal: the row is not kept.
bool StoreAppend(RowStore& store, const uint8_t* row, uint32_t bytes, const Heap& heap);
// True when the store holds the row that begins at `offset`.
inline bool StoreHolds(const RowStore& store, uint32_t offset, uint32_t bytes) {
    return uint64_t(offset) + bytes <= store.used;
}
void StoreFree(RowStore& store, const Heap& heap);

} // namespace lzw

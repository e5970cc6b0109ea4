// The decoder's string table: for every entry its prefix code and, when its
// chain is known sound, its length, its first index and its string in blocks of
// 8 indices, so a string is written forward with one 8-byte store per block
// instead of one load per index. The last index (suffix) is kept for entries not
// known sound; a sound entry's is the last index of its block.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "lzw/lzw.h"

namespace lzw {

// info word of an entry: length in bits 0-11 (0: not known sound, walk prefix and
// suffix instead), link in bits 12-23 (the code whose string is this one less
// its last block; 0 for none, as no single index is ever a link), first index in bits 24-31.
inline constexpr uint32_t kUnknownLength = 0;
inline constexpr uint32_t kLinkField = 0xFFF000;

// 1 << 8 * n: the weight of byte n of a block.
inline constexpr uint64_t kByteWeight[8] = {1ull,       1ull << 8,  1ull << 16, 1ull << 24,
                                            1ull << 32, 1ull << 40, 1ull << 48, 1ull << 56};

inline uint32_t InfoLength(uint32_t info) { return info & 0xFFF; }
inline uint32_t InfoFirst(uint32_t info) { return info >> 24; }

// One entry: everything a code needs in one 16-byte slot, so a lookup and a
// definition each touch one cache line, and a definition is two 8-byte stores.
struct Entry {
    uint64_t block; // the last (length - 1) % 8 + 1 indices of the string, first in the low byte
    uint64_t meta;  // info word in bits 0-31, prefix code in bits 32-47, last index in bits 48-55 when not
                    // known sound, else the marks of indices above 255 in bits 48-63 (kWideMarks)

    uint32_t Info() const { return uint32_t(meta); }
    uint32_t Prefix() const { return uint32_t(meta >> 32) & 0xFFFF; } // the code of the string without its last index
    // The string's last index: kept for an entry not known sound, else the last index of its block.
    uint32_t Suffix() const {
        const uint32_t info = Info();
        if (info == 0) return uint32_t(meta >> 48) & 0xFF;
        return uint32_t(block >> (8 * ((InfoLength(info) - 1) & 7))) & 0xFF;
    }
};
static_assert(sizeof(Entry) == 16);

inline uint64_t EntryMeta(uint32_t info, uint32_t prefix, uint32_t suffix) {
    return info | uint64_t(prefix) << 32 | uint64_t(suffix & 0xFF) << 48;
}

struct StringTable {
    Entry* entries;

    explicit StringTable(Entry* table) : entries(table) {}

    uint32_t Info(uint32_t code) const { return entries[code].Info(); }
    uint64_t Block(uint32_t code) const { return entries[code].block; }

    // Entry `entry` = the string of `old` and one more index, with old's info
    // word and last block as the decoder has them from the code before. An
    // `old` not known sound makes an entry not known sound (the decoder never
    // has one: see WalkString).
    void Define(uint32_t entry, uint32_t old, uint32_t oldInfo, uint64_t oldBlock, uint32_t index) const {
        if (oldInfo == kUnknownLength) {
            entries[entry].meta = EntryMeta(kUnknownLength, old, index);
            return;
        }
        DefineSound(entries[entry], OldTag(old, oldInfo), oldBlock, index);
    }

    // The code before as one word, laid out as an entry's meta with it as the prefix.
    static uint64_t OldTag(uint32_t old, uint32_t oldInfo) { return uint64_t(old) << 32 | oldInfo; }

    // Define for an `old` of known string, given as its tag.
    static void DefineSound(Entry& e, uint64_t oldTag, uint64_t oldBlock, uint32_t index) {
        // old's last block holds oldLength % 8 indices, or 8 when that is 0: then a
        // new block starts that links to old; else the block grows by one index,
        // and the info word by one in its length.
        // The tag is the new entry's meta less one: prefix old in bits 32-47, and
        // old's info word, whose length (bits 0-11, at most 4095) the + 1 grows
        // without a carry into the link. old's length % 8 is the tag's % 8.
        const uint32_t held = uint32_t(oldTag) % 8;
        if (held != 0) {
            e.block =
                oldBlock | uint64_t(index & 0xFF) * kByteWeight[held]; // a multiply leaves the shift register free
            e.meta = oldTag + 1;
        } else {
            e.block = index & 0xFF;
            e.meta = ((oldTag + 1) & ~uint64_t(kLinkField)) | (oldTag >> 32) << 12; // the link is old itself
        }
    }

    // Writes the string of a code of known length at out; may store up to 7
    // bytes past its end. Returns the code's last block.
    uint64_t Write(uint8_t* out, uint32_t code, uint32_t info) const { return Write(out, entries[code], info); }

    // The same for the code's entry at hand. A sound entry has a link exactly
    // when it is longer than one block, so a string without one is one store at out.
    uint64_t Write(uint8_t* out, const Entry& e, uint32_t info) const {
        const uint64_t last = e.block;
        if (!(info & kLinkField)) [[likely]] {
            std::memcpy(out, &last, 8);
            return last;
        }
        const uint32_t links = (InfoLength(info) - 1) / 8;
        uint8_t* pos = out + 8 * links;
        std::memcpy(pos, &last, 8);
        // The links are followed as byte offsets into the table, each taken
        // from its info word with one shift and one mask: the walk is a chain
        // of loads, and this is all that lies between two of them. Their count
        // is known from the length, so the loop's end does not wait for the chain.
        const auto* base = reinterpret_cast<const uint8_t*>(entries);
        uint32_t at = LinkOffset(info);
        uint32_t n = links; // at least one: the string is longer than a block
        do {
            pos -= 8;
            const Entry& link = *reinterpret_cast<const Entry*>(base + at);
            std::memcpy(pos, &link.block, 8);
            at = LinkOffset(link.Info());
        } while (--n != 0);
        return last;
    }

    // The link of an info word as a byte offset into the table: link * 16.
    static uint32_t LinkOffset(uint32_t info) {
        static_assert(sizeof(Entry) == 16 && kLinkField >> 8 == 0xFFF0);
        return (info >> 8) & (kLinkField >> 8);
    }
};

// A longer string means a prefix chain that loops: a valid stream's longest has
// 4093 indices, and no input reaches it (WalkString says why).
inline constexpr uint32_t kStackLimit = kStackSize - 1;

// Minimum code sizes 9 to 11 have single indices 256 and above, which no
// delivered depth holds: they decode as 0, never as their low byte (another colour).
constexpr uint32_t QuirkWideIndex(uint32_t code) { return code <= 0xFF ? code : 0; }

// A code that names no string ends the code stream as an early end code does,
// rather than decode from a table the data never built: a code above the next
// entry, or a string code as the first after a clear (or of the image), when
// the next entry is firstFree and no string is defined. The code equal to the
// next entry after a data code (the string of the code before and its own first
// index) is valid.
constexpr bool QuirkCodeNamesNoString(uint32_t code, uint32_t nextCode, bool afterClear) {
    return afterClear ? code >= nextCode : code > nextCode;
}

// Minimum code sizes 9 to 11: bits 48-63 of a sound entry's meta, which nothing
// else reads, mark its string's indices above 255, which QuirkWideIndex made 0:
// how many (bits 48-59), and whether its first (bit 62) and its last (bit 63)
// is one. The decoder keeps them only at those sizes, to count such indices.
inline constexpr uint64_t kWideOne = 1ull << 48;
inline constexpr uint64_t kWideCount = 0xFFFull << 48;
inline constexpr uint64_t kWideFirst = 1ull << 62;
inline constexpr uint64_t kWideLast = 1ull << 63;
inline constexpr uint64_t kWideMarks = kWideCount | kWideFirst | kWideLast;
// The longest string at those sizes (from firstFree 514 to a full table) fits the count.
static_assert(kTableSize - ((1u << (kWidestByteMinCodeSize + 1)) + 2) + 1 <= (kWideCount >> 48));

inline uint32_t WideCount(uint64_t meta) { return uint32_t((meta & kWideCount) >> 48); }

// The marks of old's string followed by the first index of a string marked `first`.
inline uint64_t WideAppended(uint64_t oldMeta, uint64_t firstMeta) {
    const uint64_t wide = (firstMeta & kWideFirst) != 0;
    return ((oldMeta & kWideCount) + wide * kWideOne) | (oldMeta & kWideFirst) | wide * kWideLast;
}

// The entry of single index c: length 1, first and only index c.
constexpr Entry SingleIndexEntry(uint32_t c) {
    const uint64_t marks = c > 0xFF ? kWideOne | kWideFirst | kWideLast : 0;
    return {QuirkWideIndex(c), 1 | uint64_t(QuirkWideIndex(c)) << 24 | marks};
}

// Those of indices 0 to 255, made at compile time, so a stream's first image
// sets its table with one copy instead of a loop of stores.
inline constexpr auto kSingleIndexEntries = [] {
    std::array<Entry, 256> entries{};
    for (uint32_t c = 0; c < 256; ++c) entries[c] = SingleIndexEntry(c);
    return entries;
}();

// Single indices are the table's first entries; the two control codes are
// never strings.
inline void InitStringTable(Entry* table, uint32_t clearCode) {
    const uint32_t copied = std::min<uint32_t>(clearCode, kSingleIndexEntries.size());
    std::memcpy(table, kSingleIndexEntries.data(), copied * sizeof(Entry));
    for (uint32_t c = copied; c < clearCode; ++c) table[c] = SingleIndexEntry(c);
    table[clearCode].meta = kUnknownLength;     // the clear code
    table[clearCode + 1].meta = kUnknownLength; // the end code
}

} // namespace lzw

// The decoder's string table: for every entry its prefix code and last index
// (suffix) and, when its chain is known sound, its length, its first index and
// its string in blocks of 8 indices, so a string is written forward with one
// 8-byte store per block instead of one load per index.
#pragma once

#include <cstdint>
#include <cstring>

#include "gif/gif_state.h"

namespace lzw {

// info word of an entry: length in bits 0-11 (0: not known sound, walk prefix and
// suffix instead), link in bits 12-23 (the code whose string is this one less
// its last block; 0 for none, as no single index is ever a link), first index in bits 24-31.
inline constexpr uint32_t kUnknownLength = 0;
inline constexpr uint32_t kNoLink = 0;

inline uint32_t InfoLength(uint32_t info) { return info & 0xFFF; }
inline uint32_t InfoLink(uint32_t info) { return (info >> 12) & 0xFFF; }
inline uint32_t InfoFirst(uint32_t info) { return info >> 24; }

// One entry: everything a code needs in one 16-byte slot, so a lookup and a
// definition each touch one cache line.
struct Entry {
    uint64_t block;  // the last (length - 1) % 8 + 1 indices of the string, first in the low byte
    uint32_t info;
    uint16_t prefix; // the code of the string without its last index
    uint8_t suffix;  // the string's last index
    uint8_t unused;
};
static_assert(sizeof(Entry) == 16);
static_assert(gif::kPrefixBlockSize >= gif::kTableSize * sizeof(Entry));

struct StringTable {
    Entry* entries;

    explicit StringTable(const gif::GifState& s) : entries(reinterpret_cast<Entry*>(s.prefix)) {}

    uint32_t Info(uint32_t code) const { return entries[code].info; }
    uint64_t Block(uint32_t code) const { return entries[code].block; }

    // Entry `entry` = the string of `old` and one more index, with old's info
    // word and last block as the decoder has them from the code before. An
    // `old` not yet defined (corrupt data) holds nothing this image wrote: the
    // entry is not known sound. Sets prefix and suffix too.
    void Define(uint32_t entry, uint32_t old, uint32_t oldInfo, uint64_t oldBlock, uint32_t index) {
        Entry& e = entries[entry];
        e.prefix = uint16_t(old);
        e.suffix = uint8_t(index);
        const uint32_t oldLength = InfoLength(oldInfo);
        if (oldLength == kUnknownLength) {
            e.info = kUnknownLength;
            return;
        }
        const uint32_t used = (oldLength - 1) & 7; // old's last block holds used + 1 indices
        const bool full = used == 7;
        // Either old's last block grows by one index, or a new block starts that links to old.
        e.block = full ? uint64_t(index) : oldBlock | uint64_t(index) << (8 * (used + 1));
        const uint32_t link = full ? old : InfoLink(oldInfo);
        e.info = (oldLength + 1) | link << 12 | (oldInfo & 0xFF000000u);
    }

    // Writes the string of a code of known length at out; may store up to 7
    // bytes past its end. Returns the code's last block.
    uint64_t Write(uint8_t* out, uint32_t code, uint32_t info) const {
        const uint32_t length = InfoLength(info);
        uint8_t* pos = out + length - ((length - 1) & 7) - 1;
        const uint64_t last = Block(code);
        std::memcpy(pos, &last, 8);
        for (uint32_t c = InfoLink(info); c != kNoLink; c = InfoLink(Info(c))) {
            pos -= 8;
            std::memcpy(pos, &entries[c].block, 8);
        }
        return last;
    }
};

// Single indices are the table's first entries; the two control codes are
// never strings.
inline void InitStringTable(const gif::GifState& s) {
    StringTable t(s);
    for (uint32_t c = 0; c < s.clearCode; ++c) {
        t.entries[c].info = 1 | (c & 0xFF) << 24;
        t.entries[c].block = c & 0xFF;
    }
    t.entries[s.clearCode].info = kUnknownLength;
    t.entries[s.endCode].info = kUnknownLength;
}

} // namespace lzw

// The decoder's string table beside prefix and suffix: for every entry defined
// since the last clear, its length, its first index and its string in blocks of
// 8 indices, so a string is written forward with one 8-byte store per block
// instead of one load per index. An entry fills 16 bytes, one load's worth.
#pragma once

#include <cstdint>
#include <cstring>

#include "gif/gif_state.h"

namespace lzw {

inline constexpr uint16_t kUnknownLength = 0; // chain not known sound: walk prefix and suffix
inline constexpr uint16_t kNoLink = 0;        // no single index is ever a link

struct StringEntry {
    uint64_t block;  // the last `last` indices of the string, first in the low byte
    uint16_t length; // indices in the string, or kUnknownLength
    uint16_t link;   // the code whose string is this one less its last block, or kNoLink
    uint8_t first;   // the string's first index
    uint8_t last;    // indices in the last block: 1..8
    uint16_t pad;
};
static_assert(sizeof(StringEntry) == 16);

struct StringTable {
    StringEntry* entries;

    explicit StringTable(const gif::GifState& s)
        : entries(reinterpret_cast<StringEntry*>(s.prefix + gif::kTableSize)) {}

    // Entry `entry` = the string of `old`, known sound, and one more index.
    void DefineFrom(uint32_t entry, uint32_t old, uint32_t index) {
        StringEntry& n = entries[entry];
        const StringEntry& o = entries[old];
        if (o.last == 8) {
            n.block = index;
            n.link = uint16_t(old);
            n.last = 1;
        } else {
            n.block = o.block | uint64_t(index) << (8 * o.last);
            n.link = o.link;
            n.last = uint8_t(o.last + 1);
        }
        n.length = uint16_t(o.length + 1);
        n.first = o.first;
    }

    // True when `code` is defined below `limit` with a known string.
    bool Sound(uint32_t code, uint32_t limit) const { return code < limit && entries[code].length != kUnknownLength; }

    // Entry `entry` = the string of `old` and one more index. An `old` not yet
    // defined (corrupt data) holds nothing this image wrote: the entry is not known sound.
    void Define(uint32_t entry, uint32_t old, uint32_t index) {
        if (Sound(old, entry)) DefineFrom(entry, old, index);
        else entries[entry].length = kUnknownLength;
    }

    // Writes the string of a code of known length at out; may store up to 7
    // bytes past its end.
    void Write(uint8_t* out, const StringEntry& e) const {
        uint8_t* pos = out + e.length - e.last;
        std::memcpy(pos, &e.block, 8);
        for (uint32_t c = e.link; c != kNoLink; c = entries[c].link) {
            pos -= 8;
            std::memcpy(pos, &entries[c].block, 8);
        }
    }
};

// Single indices are the table's first entries; the two control codes are
// never strings.
inline void InitStringTable(const gif::GifState& s) {
    StringTable t(s);
    for (uint32_t c = 0; c < s.clearCode; ++c) t.entries[c] = StringEntry{c & 0xFF, 1, kNoLink, uint8_t(c), 1, 0};
    t.entries[s.clearCode].length = kUnknownLength;
    t.entries[s.endCode].length = kUnknownLength;
}

} // namespace lzw

// The decoder's string table beside prefix and suffix: for every entry defined
// since the last clear, its length and its string in blocks of 8 bytes, so a
// string is written forward with one 8-byte store per block instead of one
// load per index.
#pragma once

#include <cstdint>
#include <cstring>

#include "gif/gif_state.h"

namespace lzw {

inline constexpr uint16_t kUnknownLength = 0; // chain not known sound: walk prefix and suffix
inline constexpr uint16_t kNoLink = 0xFFFF;   // the string is a single block

struct StringTable {
    uint16_t* lengths; // indices in the string of each code
    uint16_t* links;   // the code whose string is this one less its last block, or kNoLink
    uint64_t* blocks;  // the last block: (length - 1) % 8 + 1 indices, first in the low byte

    explicit StringTable(const gif::GifState& s)
        : lengths(s.prefix + gif::kTableSize), links(s.prefix + 2 * gif::kTableSize),
          blocks(reinterpret_cast<uint64_t*>(s.prefix + 3 * gif::kTableSize)) {}

    // Entry `entry` = the string of `old` (length oldLength, known) and one more index.
    void Define(uint32_t entry, uint32_t old, uint32_t oldLength, uint32_t index) {
        const uint32_t last = (oldLength - 1) % 8 + 1; // indices in old's last block
        if (last < 8) {
            blocks[entry] = blocks[old] | uint64_t(index) << (8 * last);
            links[entry] = links[old];
        } else {
            blocks[entry] = index;
            links[entry] = uint16_t(old);
        }
        lengths[entry] = uint16_t(oldLength + 1);
    }

    // Writes the string of `code` (length known) at out; may store up to 7 bytes past its end.
    // Returns its first index.
    uint32_t Write(uint8_t* out, uint32_t code, uint32_t length) const {
        uint8_t* pos = out + length - ((length - 1) % 8 + 1);
        uint64_t block = blocks[code];
        std::memcpy(pos, &block, 8);
        for (uint32_t c = links[code]; c != kNoLink; c = links[c]) {
            pos -= 8;
            block = blocks[c];
            std::memcpy(pos, &block, 8);
        }
        return uint32_t(block & 0xFF);
    }
};

// Single indices are the table's first entries.
inline void InitStringTable(const gif::GifState& s) {
    StringTable t(s);
    for (uint32_t c = 0; c < s.clearCode; ++c) {
        t.lengths[c] = 1;
        t.links[c] = kNoLink;
        t.blocks[c] = c & 0xFF;
    }
}

} // namespace lzw

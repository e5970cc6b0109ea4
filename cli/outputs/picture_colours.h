// The colours of an RGBA picture, when there are few enough for a palette PNG:
// most composed frames of a GIF keep to one table's 256.
#pragma once

#include <array>
#include <cstdint>

// At most this many colours make a palette; counting stops at the next one.
inline constexpr uint32_t kPaletteMaxColours = 256;

class PictureColours {
public:
    // Counts the distinct RGBA values of `pixels` (count * 4 bytes); false, and nothing
    // usable, as soon as there are more than kPaletteMaxColours.
    bool Collect(const uint8_t* pixels, uint64_t count);

    uint32_t size() const { return size_; }
    // Entries with alpha below 255: they come first, so that tRNS needs no more entries.
    uint32_t Translucent() const { return translucent_; }
    // Red, green, blue, alpha of entry `index`.
    std::array<uint8_t, 4> Entry(uint32_t index) const;

    // Each of `width` pixels (from a collected picture) as its entry's index, one byte each.
    void IndexRow(const uint8_t* pixels, uint32_t width, uint8_t* out) const;

private:
    // Open addressing at a quarter full at most, so probes stay short; small enough to clear per picture.
    static constexpr uint32_t kSlotBits = 10;
    static constexpr uint32_t kSlots = 1u << kSlotBits;
    static_assert(kSlots >= 4 * kPaletteMaxColours); // the 257th colour is never stored

    static uint32_t SlotOf(uint32_t rgba) { return (rgba * 0x9E3779B1u) >> (32 - kSlotBits); }
    // The slot holding `rgba`, or the empty one where it belongs.
    uint32_t Find(uint32_t rgba) const;

    std::array<uint32_t, kSlots> keys_{};                // RGBA as loaded from memory
    std::array<uint16_t, kSlots> values_{};              // 0: empty, else the entry's index + 1
    std::array<uint32_t, kPaletteMaxColours> entries_{}; // in index order
    uint32_t size_ = 0, translucent_ = 0;
};

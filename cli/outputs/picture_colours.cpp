#include "outputs/picture_colours.h"

#include <algorithm>
#include <cstring>

namespace {

uint32_t Load(const uint8_t* pixel) {
    uint32_t rgba = 0;
    std::memcpy(&rgba, pixel, 4);
    return rgba;
}

// Pixels taken a stretch at a time: a stretch all of the colour before it (a clear or flat
// area) skips the table whole, by a test that does not branch per pixel. A test per pixel
// mispredicts on dithered frames; none hashes every pixel of the corpus's mostly clear
// 1624x65312 canvases. CPU of render --coalesce of the whole corpus, those canvases included:
// 77 s by stretches, 96 s by pixels, 111 s with no test; of the made 1280x720 animation: 4.6 s,
// 5.0 s, 4.6 s.
constexpr uint32_t kStretch = 8;

bool SameStretch(const uint8_t* pixels, uint32_t rgba) {
    uint32_t differ = 0;
    for (uint32_t k = 0; k < kStretch; ++k) {
        differ |= Load(pixels + size_t{k} * 4) ^ rgba;
    }
    return differ == 0;
}

} // namespace

uint32_t PictureColours::Find(uint32_t rgba) const {
    uint32_t slot = SlotOf(rgba);
    while (values_[slot] != 0 && keys_[slot] != rgba) {
        slot = (slot + 1) & (kSlots - 1);
    }
    return slot;
}

bool PictureColours::Collect(const uint8_t* pixels, uint64_t count) {
    values_.fill(0);
    size_ = translucent_ = 0;
    uint32_t last = 0;
    for (uint64_t i = 0; i < count;) {
        if (i != 0 && i + kStretch <= count && SameStretch(pixels + i * 4, last)) {
            i += kStretch;
            continue;
        }
        const uint64_t end = std::min(count, i + kStretch);
        for (; i < end; ++i) {
            const uint32_t rgba = Load(pixels + i * 4);
            const uint32_t slot = Find(rgba);
            if (values_[slot] == 0) {
                if (size_ == kPaletteMaxColours) {
                    return false;
                }
                keys_[slot] = rgba;
                entries_[size_++] = rgba;
                values_[slot] = static_cast<uint16_t>(size_);
            }
            last = rgba;
        }
    }
    const auto isTranslucent = [](uint32_t rgba) {
        uint8_t bytes[4];
        std::memcpy(bytes, &rgba, 4);
        return bytes[3] != 255;
    };
    translucent_ = static_cast<uint32_t>(
        std::stable_partition(entries_.begin(), entries_.begin() + size_, isTranslucent) - entries_.begin());
    for (uint32_t index = 0; index < size_; ++index) {
        values_[Find(entries_[index])] = static_cast<uint16_t>(index + 1);
    }
    return true;
}

std::array<uint8_t, 4> PictureColours::Entry(uint32_t index) const {
    std::array<uint8_t, 4> rgba{};
    std::memcpy(rgba.data(), &entries_[index], 4);
    return rgba;
}

void PictureColours::IndexRow(const uint8_t* pixels, uint32_t width, uint8_t* out) const {
    uint32_t last = 0;
    uint8_t index = 0;
    for (uint32_t x = 0; x < width;) {
        if (x != 0 && x + kStretch <= width && SameStretch(pixels + size_t{x} * 4, last)) {
            std::fill_n(out + x, kStretch, index);
            x += kStretch;
            continue;
        }
        const uint32_t end = std::min(width, x + kStretch);
        for (; x < end; ++x) {
            last = Load(pixels + size_t{x} * 4);
            index = static_cast<uint8_t>(values_[Find(last)] - 1);
            out[x] = index;
        }
    }
}

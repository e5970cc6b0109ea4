#include "outputs/picture_colours.h"

#include <algorithm>
#include <cstring>

namespace {

uint32_t load(const uint8_t* pixel) {
    uint32_t rgba = 0;
    std::memcpy(&rgba, pixel, 4);
    return rgba;
}

} // namespace

uint32_t PictureColours::find(uint32_t rgba) const {
    uint32_t slot = slotOf(rgba);
    while (values_[slot] != 0 && keys_[slot] != rgba) {
        slot = (slot + 1) & (kSlots - 1);
    }
    return slot;
}

bool PictureColours::collect(const uint8_t* pixels, uint64_t count) {
    values_.fill(0);
    size_ = translucent_ = 0;
    // Every pixel goes to the table: a shortcut for runs of one colour mispredicts on dithered
    // frames and costs more than the first probe it saves (the made 1280x720 animation's
    // render: 5.0 s of CPU with it, 4.7 s without).
    for (uint64_t i = 0; i < count; ++i) {
        const uint32_t rgba = load(pixels + i * 4);
        const uint32_t slot = find(rgba);
        if (values_[slot] != 0) {
            continue;
        }
        if (size_ == kPaletteMaxColours) {
            return false;
        }
        keys_[slot] = rgba;
        entries_[size_++] = rgba;
        values_[slot] = static_cast<uint16_t>(size_);
    }
    const auto isTranslucent = [](uint32_t rgba) {
        uint8_t bytes[4];
        std::memcpy(bytes, &rgba, 4);
        return bytes[3] != 255;
    };
    translucent_ = static_cast<uint32_t>(
        std::stable_partition(entries_.begin(), entries_.begin() + size_, isTranslucent) - entries_.begin());
    for (uint32_t index = 0; index < size_; ++index) {
        values_[find(entries_[index])] = static_cast<uint16_t>(index + 1);
    }
    return true;
}

std::array<uint8_t, 4> PictureColours::entry(uint32_t index) const {
    std::array<uint8_t, 4> rgba{};
    std::memcpy(rgba.data(), &entries_[index], 4);
    return rgba;
}

void PictureColours::indexRow(const uint8_t* pixels, uint32_t width, uint8_t* out) const {
    for (uint32_t x = 0; x < width; ++x) {
        out[x] = static_cast<uint8_t>(values_[find(load(pixels + size_t{x} * 4))] - 1);
    }
}

// The script of an input: bytes read cyclically, each round shifted, wherever
// the host has a choice.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fz {

class Script {
public:
    Script(const uint8_t* bytes, size_t size) : bytes_(bytes), size_(size) {}
    uint8_t Next() {
        if (size_ == 0) return 0;
        const uint8_t b = uint8_t(bytes_[at_ % size_] + 31 * (at_ / size_));
        ++at_;
        return b;
    }

private:
    const uint8_t* bytes_;
    size_t size_;
    size_t at_ = 0;
};

} // namespace fz

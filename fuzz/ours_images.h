// Ours as the differential targets read it: a straight read through the host
// layer, every image's rows kept in display order while the total stays
// small, and each image's damage record once its section's last break went
// out. And the index ours must deliver where a peer decodes another.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/recording_host.h"
#include "giffilter/giffilter.h"

namespace fz {

struct Ours {
    std::vector<Picture> images;
    std::vector<GfDamage> damage; // by image, once its section's last break went out
    uint64_t keptBytes = 0;
    bool over = false; // an image too big to keep, or one section too many: it and the rest are left out
};

Ours ReadOurs(const uint8_t* gif, size_t size);

// What ours delivers where a peer decodes `theirs`: ours delivers at the
// depth of the image's table, an index it cannot hold (or above 255) as 0.
uint32_t DeliveredIndex(uint32_t theirs, uint32_t bitsPerPixel);

} // namespace fz

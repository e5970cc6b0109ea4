// The image descriptor as GIF87a and GIF89a lay it out: the 9 bytes after the
// "," introducer, read by the walk (to tell an image from none) and by set-up.
#pragma once

#include <cstdint>

#include "gif/gif_blocks.h"

namespace gif {

inline uint16_t Le16(const uint8_t* b) { return uint16_t(b[0] | b[1] << 8); }

inline uint16_t DescriptorWidth(const uint8_t* d) { return Le16(d + 4); }
inline uint16_t DescriptorHeight(const uint8_t* d) { return Le16(d + 6); }
inline uint8_t DescriptorFlags(const uint8_t* d) { return d[8]; }

// Size bits of the local colour table the flags give: 2^bits entries of 3 bytes.
inline uint16_t LocalTableBits(uint8_t flags) { return uint16_t((flags & kTableSizeMask) + 1); }
inline uint32_t LocalTableBytes(uint8_t flags) { return kColourEntrySize << LocalTableBits(flags); }

} // namespace gif

// The walk that open starts: from the bytes of its first read to the first image.
#pragma once

#include <cstdint>

#include "gif/gif_state.h"

namespace gif {

// The walk to the first image from `walkStart`, going on from the `got` bytes
// open read into the walk buffer at the stream's start; `at` is where the
// stream stands after them (StreamTell). 1 when an image was
// found (imagePos set), 0 when none follows. With XMP asked for and no packet
// known at the image, it looks on for the file's first packet
// (QuirkFirstXmpPacketFromLater). The stream is left after the image's minimum
// code size byte, as a walk byte by byte would leave it.
uint16_t WalkToFirstImage(GifProc* p, uint32_t walkStart, uint32_t got, uint32_t at);

} // namespace gif

// The walk over the blocks between images: extensions, transparency, the XMP
// packet, images stepped over, up to the next image descriptor.
#pragma once

#include <cstdint>

#include "gif/gif_state.h"

namespace gif {

// Walks the blocks from the current position to the next image descriptor.
// 1 when one was found (imagePos set), 0 when none follows.
uint16_t WalkBlocks(GifProc* p);

// The walk to the first image from `walkStart`, going on from the `got` bytes
// open read into the walk buffer at the stream's start; `at` is where the
// stream stands after them (StreamTell). 1 when an image was
// found (imagePos set), 0 when none follows. With XMP asked for and no packet
// known at the image, it looks on for the file's first packet
// (QuirkFirstXmpPacketFromLater). The stream is left after the image's minimum
// code size byte, as a walk byte by byte would leave it.
uint16_t WalkToFirstImage(GifProc* p, uint32_t walkStart, uint32_t got, uint32_t at);

// A record without the walk's findings for imagePos (walkKnown 0): walks the
// file from its first block to imagePos again to find them. The stream's
// position is left anywhere.
void EnsureWalkKnown(GifProc* p);

} // namespace gif

// The filter's walk over the blocks between images, by the block grammar
// (walk/): transparency, the XMP packet, images stepped over, up to the next
// image descriptor.
#pragma once

#include <cstdint>

#include "gif/gif_state.h"

namespace gif {

// Where the first block follows the header and the global colour table.
inline uint32_t BlocksStart(const GifState& s) {
    return walk::kGlobalTablePos + (s.hasGlobalTable ? walk::kColourEntrySize * s.globalEntries : 0);
}

// The walk from the stream's start, over the `got` bytes open read into the
// walk buffer, the stream standing at `at` after them (StreamTell): the screen
// descriptor into the stream state. False when they hold no GIF header.
bool WalkScreen(GifProc* p, uint32_t got, uint32_t at);

// The walk on from the screen to the first image: whether one was found
// (imagePos set). With XMP asked for and no packet known at the image, it
// looks on for the file's first packet (QuirkFirstXmpPacketFromLater). The
// stream is left after the image's minimum code size byte, as a walk byte by
// byte would leave it.
bool WalkToFirstImage(GifProc* p);

// Walks the blocks from the current position to the next image descriptor:
// whether one was found (imagePos set).
bool WalkBlocks(GifProc* p);

// A record without the walk's findings for imagePos (walkKnown 0): walks the
// file from its first block to imagePos again to find them. The stream's
// position is left anywhere.
void EnsureWalkKnown(GifProc* p);

} // namespace gif

// The steps of reading a stream that the entry points combine.
#pragma once

#include <cstdint>

#include "gif/gif_state.h"

namespace gif {

// Walks the blocks from the current position to the next image descriptor.
// 1 when one was found (imagePos set), 0 when none follows.
uint16_t WalkBlocks(GifProc* p);
// A record without the walk's findings for imagePos (walkKnown 0): walks the
// file from its first block to imagePos again to find them. The stream's
// position is left anywhere.
void EnsureWalkKnown(GifProc* p);

// Sets up the image at descPos: descriptor, colour table, header, reader, and
// its rows from the first (StartRows). 0 when the image is set up.
uint16_t ImageSetUp(GifProc* p);

void FillSave(GifProc* p);
// Brings the live state to the record's image and row; the live state counts
// only when `liveTrusted` (no call was left by SOAbort since it was saved).
// False when the record stands between sections or after a section's last
// break, where no row may follow until a section starts.
bool RestoreFromSave(GifProc* p, bool liveTrusted);

} // namespace gif

// The XMP packet a host asked for when none stands before the image a walk found.
#pragma once

#include "gif/gif_state.h"

namespace gif {

// QuirkFirstXmpPacketFromLater: with XMP asked for and no packet known at the
// image just found, the file's first packet a host can be given, wherever it
// stands, is taken as if it stood before that image, so metadata written after
// the images is not lost. The walk looks on once, seeking over image data; the
// stream position and every other field are left as they were. Nothing is
// read when no XMP was asked for.
void QuirkFirstXmpPacketFromLater(GifProc* p);

} // namespace gif

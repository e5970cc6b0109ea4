// Image set-up: the image at descPos made ready to go out as a section.
#pragma once

#include "gif/gif_state.h"

namespace gif {

// Sets up the image at descPos: descriptor, colour table, header, reader, and
// its rows from the first (StartRows). An image that cannot be decoded goes to
// the host as SOAbort, and the set-up goes on when SOAbort returns.
void ImageSetUp(GifProc* p);

} // namespace gif

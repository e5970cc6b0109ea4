// Image set-up: the image at descPos made ready to go out as a section.
#pragma once

#include <cstdint>

#include "gif/gif_state.h"

namespace gif {

// Sets up the image at descPos: descriptor, colour table, header, reader, and
// its rows from the first (StartRows). 0 when the image is set up.
uint16_t ImageSetUp(GifProc* p);

} // namespace gif

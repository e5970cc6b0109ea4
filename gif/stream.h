// The stream calls the entry points hand on: open, close, section start, rows.
#pragma once

#include <cstdint>

#include "giffilter/giffilter.h"

namespace gif {

// A GfOpenStatus; after any but GF_OPEN_OK nothing is held.
int16_t OpenStream(StreamHandle handle, int16_t fileType, OpenInfo* info, GifProc* proc);
// Frees the stream's buffers; a stream not open is left as it is.
void CloseStream(GifProc* proc);
// The image the save record names as one section, up to its palette and XMP packet.
int16_t StartSection(StreamHandle handle, GifProc* proc);
// Rows of the current section, each followed by a break, until the host's answer ends the call.
int16_t ReadRows(StreamHandle handle, GifProc* proc);

} // namespace gif

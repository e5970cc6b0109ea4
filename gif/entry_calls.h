// What the entry layer calls in gif/: one call for each stream entry point,
// defined by the file of that step (stream_open.cpp, section_start.cpp,
// row_delivery.cpp), and the instance's buffers freed with it.
#pragma once

#include <cstdint>

#include "gif/gif_state.h"
#include "giffilter/giffilter.h"

namespace gif {

// The one check at the top of a section start and a read: without an open stream they do nothing.
inline bool StreamIsOpen(const GifProc* proc) { return proc != nullptr && proc->state.phase != Phase::kClosed; }

// A GfOpenStatus; after any but GF_OPEN_OK nothing is held.
int16_t OpenStream(StreamHandle handle, int16_t fileType, OpenInfo* info, GifProc* proc);
// Ends the stream: frees its interlace store; the instance keeps its buffers for the next.
void CloseStream(GifProc* proc);
// Frees the buffers the instance keeps between streams, closing any stream first.
void FreeStreamBuffers(GifProc* proc);
// The image the save record names as one section, up to its palette and XMP packet.
// Any open phase: again over the same image, or after an abort, it starts afresh.
int16_t StartSection(StreamHandle handle, GifProc* proc);
// Rows of the current section, each followed by a break, until the host's answer ends the call.
// Any open phase: the save record put back says which rows, if any, follow.
int16_t ReadRows(StreamHandle handle, GifProc* proc);

} // namespace gif

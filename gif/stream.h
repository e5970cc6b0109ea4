// The stream calls the entry points hand on: open, close, section start, rows.
#pragma once

#include <cstdint>

#include "gif/gif_state.h"
#include "giffilter/giffilter.h"

namespace gif {

// A set of phases: what a stream call accepts.
using Phases = uint8_t;
constexpr Phases PhaseBit(Phase p) { return Phases(1u << uint8_t(p)); }
inline constexpr Phases kEveryOpenPhase = Phases(~PhaseBit(Phase::kClosed));
// The one check at the top of each call: a call in a phase it does not accept does nothing.
inline bool Accepts(const GifProc* proc, Phases accepted) {
    return proc != nullptr && (PhaseBit(proc->state.phase) & accepted) != 0;
}

// A GfOpenStatus; after any but GF_OPEN_OK nothing is held.
int16_t OpenStream(StreamHandle handle, int16_t fileType, OpenInfo* info, GifProc* proc);
// Ends the stream: frees its interlace store; the instance keeps its buffers for the next.
void CloseStream(GifProc* proc);
// Frees the buffers the instance keeps between streams, closing any stream first.
void FreeStreamBuffers(GifProc* proc);
// The image the save record names as one section, up to its palette and XMP packet.
// Any open phase: again over the same image, or after an abort, it starts afresh.
int16_t StartSection(StreamHandle handle, GifProc* proc);
inline constexpr Phases kStartSectionAccepts = kEveryOpenPhase;
// Rows of the current section, each followed by a break, until the host's answer ends the call.
// Any open phase: the save record put back says which rows, if any, follow.
int16_t ReadRows(StreamHandle handle, GifProc* proc);
inline constexpr Phases kReadRowsAccepts = kEveryOpenPhase;

} // namespace gif

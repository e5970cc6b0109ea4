// What the host is told of damage: the current image's code stream (GfDamage)
// and the walk's leniencies in the stream (GfNotes), both in GifProc at the
// public offsets.
#pragma once

#include <cstdint>

#include "gif/gif_state.h"

namespace gif {

// A new image: its record cleared.
void DamageStart(GifProc* p);
// `count` indices the code stream gave at `indices` for the current image.
void DamageCount(GifProc* p, const uint8_t* indices, uint32_t count);
// `count` indices the code stream gave after the image's last pixel.
void DamageCountPastLastPixel(GifProc* p, uint32_t count);
// The section's last break is going out: how the code stream ended, where, and what followed it.
void DamageFinish(GifProc* p);

// A leniency of the walk at `position`; one among the ring's last is not made again.
void Note(GifProc* p, GfNoteKind kind, uint32_t position);
// A looping extension at `position`: a note when it is not the stream's first.
void NoteLoopExtension(GifProc* p, uint32_t position);

} // namespace gif

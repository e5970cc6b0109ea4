// What the host is told of damage: the current image's code stream (GfDamage)
// and the walk's leniencies in the stream (GfNotes), both in GifProc at the
// public offsets.
#pragma once

#include <cstdint>

#include "gif/gif_state.h"
#include "lzw/lzw.h"

namespace gif {

// A new image: its record cleared.
void DamageStart(GifProc* p);
// The indices a decoding call gave at `indices` for the current image.
void DamageCount(GifProc* p, const uint8_t* indices, const lzw::Decoded& decoded);
// The indices the code stream gave after the image's last pixel (lzw::CountToEnd).
void DamageCountPastLastPixel(GifProc* p, const lzw::Decoded& tail);
// The section's last break is going out: how the code stream ended, where, and what followed it.
void DamageFinish(GifProc* p);

// A leniency of the walk or of an image's set-up at `position`; one among the
// ring's last is not made again.
void Note(GifProc* p, GfNoteKind kind, uint32_t position);

} // namespace gif

// What the host is told of damage: the current image's code stream (GfDamage)
// and the walk's leniencies in the stream (GfNotes), both in GifProc at the
// public offsets. Here each result of the code stream gets its meaning: an end
// for the record, or a fault for SOAbort.
#pragma once

#include <cstdint>

#include "gif/gif_state.h"
#include "lzw/lzw.h"

namespace gif {

// A new image whose code stream started so (lzw::Start): its record cleared,
// a minimum code size above 8 noted, and a fault reported.
void DamageStart(GifProc* p, lzw::Result started);
// The indices a decoding call gave at `indices` for the current image; a fault
// it ended with is reported.
void DamageCount(GifProc* p, const uint8_t* indices, const lzw::Decoded& decoded);
// The code stream is taken up again at a clear code: the counts as they stood there.
void DamageResumeAt(GifProc* p, const ClearMark& mark);
// The indices the code stream gave after the image's last pixel (lzw::CountToEnd).
void DamageCountPastLastPixel(GifProc* p, const lzw::Decoded& tail);
// The section's last break is going out: how the code stream ended, where, and what followed it.
void DamageFinish(GifProc* p);

// A leniency of the walk or of an image's set-up at `position`; one among the
// ring's last is not made again.
void Note(GifProc* p, GfNoteKind kind, uint32_t position);
// A looping extension at `position`: a note when it is not the stream's first.
void NoteLoopExtension(GifProc* p, uint32_t position);

} // namespace gif

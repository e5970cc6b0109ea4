// The save record against the live state: filled at the end of every section
// start and read, put back at the start of every read.
#pragma once

#include "gif/gif_state.h"

namespace gif {

void FillSave(GifProc* p);
// Brings the live state to the record's image and row; the live state counts
// only when `liveTrusted` (no call was left by SOAbort since it was saved).
// False when the record stands between sections or after a section's last
// break, where no row may follow until a section starts.
bool RestoreFromSave(GifProc* p, bool liveTrusted);

} // namespace gif

// The save record against the live state: filled at the end of every section
// start and read, put back at the start of every read.
#pragma once

#include "gif/gif_state.h"

namespace gif {

// Where the stream stands among sections and rows, read from the record alone.
// Rows follow only in kInRows; a section start starts imagePos from any place.
enum class Place : uint8_t {
    kBetweenSections, // imagePos names the first image, no section started yet (or one is starting)
    kInRows,          // the section of imagePos is under way, rowsDone of its rows delivered
    kSectionEnded,    // a section's last break went out; imagePos names the next image after a break 3,
                      // else the finished image or where the walk after it stopped
};
inline Place PlaceOf(const GifSave& v) {
    if (v.sectionEnded) return Place::kSectionEnded;
    if (v.betweenSections) return Place::kBetweenSections;
    return Place::kInRows;
}

// The place's bytes are written here and in FillSave alone, each as soon as it
// holds: a host may take the record from inside any call.
inline void MarkOpened(GifSave& v) { v.betweenSections = 1; }       // imagePos names the first image
inline void MarkSectionStarting(GifSave& v) { v.sectionEnded = 0; } // and FillSave, at its end, kInRows
inline void MarkSectionEnded(GifSave& v) { v.sectionEnded = 1; }    // its last break is going out

void FillSave(GifProc* p);
// Brings the live state to the record's image and row; the live state counts
// only when `liveTrusted` (no call was left by SOAbort since it was saved).
// False when the record stands between sections or after a section's last
// break, where no row may follow until a section starts.
bool RestoreFromSave(GifProc* p, bool liveTrusted);

} // namespace gif

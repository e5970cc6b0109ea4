// The image data through the code-stream layer (lzw/): the stream of the
// current call as its byte source, the process heap for its store, and the one
// table of what its results mean for the host (the damage record, SOAbort).
#pragma once

#include <cstdint>

#include "gif/gif_state.h"
#include "lzw/lzw.h"

namespace gif {

// The damage record's end for a code stream that ended so, before or after the image's last pixel.
GfCodeEnd CodeEndOf(lzw::Result ended, bool wholeImage);

// Reads the minimum code size byte at the stream's position and resets the reader.
void LzwInit(GifProc* p);
// The next row of the current image into rowBuf, one index a byte.
void LzwDecodeRow(GifProc* p);
// After the image's last pixel: reads on to the code stream's end, so the
// damage record can tell what followed it (rowBuf is the scratch).
void LzwDecodeTail(GifProc* p);

inline constexpr uint32_t kNoCutRow = 0xFFFFFFFF;

// Rows decoded ahead lie in the row buffer's second half, past any row the
// first half delivers while they are used (a narrow one) and past its slack.
inline constexpr uint32_t kAheadOffset = 65536;

// DecodeLiveRow when the next row is not one decoded ahead.
const uint8_t* DecodeLiveRowSlow(GifProc* p);

// Decodes the next live row (rowIndex, not from the interlace store), one index
// a byte, and says where its indices lie: rowBuf, or further on in it; when the
// data was cut in it or before, cutRow says where. Narrow rows are decoded many
// at a time, so that the decoder's set-up and its words are paid once for them,
// not per row: they decode exactly as row by row. Most rows are one decoded
// ahead, handed out here without a call.
inline const uint8_t* DecodeLiveRow(GifProc* p) {
    GifState& s = p->state;
    if (s.aheadNext < s.aheadRows) [[likely]]
        return s.rowBuf + kAheadOffset + uint32_t(s.aheadNext++) * s.width;
    return DecodeLiveRowSlow(p);
}
// Forgets the rows decoded ahead, for an image set up afresh.
void ResetLiveRows(GifState& s);
// Packs rowBuf in place to the header's depth.
void PackRow(GifState& s);
// Packs the indices at `indices` into rowBuf to the header's depth.
inline void PackRowFrom(GifState& s, const uint8_t* indices) {
    lzw::PackRowFrom(indices, s.rowBuf, s.width, s.header.bitsPerPixel);
}
// Keeps the packed row in the interlace store; a row it cannot keep is 0 when delivered.
void InterlaceStoreAppend(GifProc* p);
void InterlaceStoreFree(GifState& s);
// Skips the rest of the image data. True when its terminator was found.
bool SkipImageData(GifProc* p);

} // namespace gif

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
// Decodes `count` indices into `out` (room for count + lzw::kRowSlack), counts
// them for the damage record, and hands a fault to the host.
lzw::Decoded Decode(GifProc* p, uint8_t* out, uint32_t count);
// After the image's last pixel: reads on to the code stream's end, so the
// damage record can tell what followed it (rowBuf is the scratch).
void LzwDecodeTail(GifProc* p);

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

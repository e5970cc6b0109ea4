// The image data through the code-stream layer (lzw/): the stream of the
// current call as its byte source, SOAbort as its fatal report, the process
// heap for its store. The steps keep the names the rest of gif/ knows them by.
#pragma once

#include <cstdint>

#include "gif/gif_state.h"

namespace gif {

// Reads the minimum code size byte at the stream's position and resets the reader.
void LzwInit(GifProc* p);
// The next row of the current image into rowBuf, one index a byte. 0 when the data was cut.
uint16_t LzwDecodeRow(GifProc* p);

inline constexpr uint32_t kNoCutRow = 0xFFFFFFFF;

// Decodes the next live row (rowIndex, not from the interlace store), one index
// a byte, and says where its indices lie: rowBuf, or further on in it; when the
// data was cut in it or before, cutRow says where. Narrow rows are decoded many
// at a time, so that the decoder's set-up and its words are paid once for them,
// not per row: they decode exactly as row by row.
const uint8_t* DecodeLiveRow(GifProc* p);
// Forgets the rows decoded ahead, for an image set up afresh.
void ResetLiveRows(GifState& s);
// Packs rowBuf in place to the header's depth.
void PackRow(GifState& s);
// Packs the indices at `indices` into rowBuf to the header's depth.
void PackRowFrom(GifState& s, const uint8_t* indices);
// Keeps the packed row in the interlace store; a row it cannot keep is 0 when delivered.
void InterlaceStoreAppend(GifProc* p);
void InterlaceStoreFree(GifState& s);
// Skips the rest of the image data. 1 when its terminator was found.
uint16_t SkipImageData(GifProc* p);

} // namespace gif

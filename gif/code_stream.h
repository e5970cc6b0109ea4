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
// Packs rowBuf in place to the header's depth.
void PackRow(GifState& s);
// Keeps the packed row in the interlace store; a row it cannot keep is 0 when delivered.
void InterlaceStoreAppend(GifProc* p);
void InterlaceStoreFree(GifState& s);
// Skips the rest of the image data. 1 when its terminator was found.
uint16_t SkipImageData(GifProc* p);

} // namespace gif

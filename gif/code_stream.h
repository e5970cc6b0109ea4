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

// Each call below is the lzw/ call of the same name on the stream of the
// current call, its result heeded: a fault goes to the host (SOAbort).

// lzw::Start: reads the minimum code size byte at the stream's position and resets the reader.
void StartCodeStream(GifProc* p);
// lzw::StartFrom: the same with the byte the walk read, the stream standing after it.
void StartCodeStreamFrom(GifProc* p, uint8_t minCodeSize);
// lzw::DecodeIndices: `count` indices into `out` (room for count + lzw::kRowSlack),
// counted for the damage record; a clear code among them is kept in GifProc::clears.
lzw::Decoded Decode(GifProc* p, uint8_t* out, uint32_t count);
// lzw::RestartAfterClear at a clear code of the current image, which becomes
// the last one met; the damage record as it stood there.
void RestartCodeStream(GifProc* p, const ClearMark& mark);
// lzw::CountToEnd after the image's last pixel: reads on to the code stream's
// end, so the damage record can tell what followed it and how it ended.
void DecodeTail(GifProc* p);
// lzw::SkipToTerminator: the rest of the image data, unread. True when its terminator was found.
bool SkipToTerminator(GifProc* p);

// lzw::StoreAppend with the process heap: keeps the packed row in rowBuf in the
// interlace store; a row it cannot keep is 0 when delivered.
void StoreAppend(GifProc* p);
// lzw::StoreFree with the process heap.
void StoreFree(GifState& s);

} // namespace gif

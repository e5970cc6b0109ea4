// The image data through the code-stream layer (lzw/): the stream of the
// current call as its byte source and the process heap for its string table
// and store. Results come back as lzw/ gives them; what they mean for the host
// is damage.h's to say.
#pragma once

#include <cstdint>

#include "gif/gif_state.h"
#include "lzw/lzw.h"

namespace gif {

// Each call below is the lzw/ call it names on the stream of the current call.

// lzw::Start: reads the minimum code size byte at the stream's position and resets the reader.
lzw::Result StartCodeStream(GifProc* p);
// lzw::StartFrom: the same with the byte the walk read, the stream standing after it.
lzw::Result StartCodeStreamFrom(GifProc* p, uint8_t minCodeSize);
// lzw::DecodeIndices: `count` indices into `out` (room for count + lzw::RowSlack
// of the image's pixels); the last clear code among them, if any, in the result.
lzw::Decoded Decode(GifProc* p, uint8_t* out, uint32_t count);
// lzw::RestartAfterClear at a clear code of the current image, the stream sought to it.
void RestartCodeStream(GifProc* p, const lzw::ClearPoint& at);
// lzw::CountToEnd after the image's last pixel: reads on to the code stream's
// end, so the damage record can tell what followed it and how it ended.
lzw::Decoded DecodeTail(GifProc* p);
// lzw::SkipToTerminator: the rest of the image data, unread. True when its terminator was found.
bool SkipToTerminator(GifProc* p);

// lzw::StoreAppend with the process heap: keeps the packed row in rowBuf in the
// interlace store; a row it cannot keep is 0 when delivered, and the heap's
// refusal goes to the host (SOAbort) once.
void StoreAppend(GifProc* p);
// lzw::StoreFree with the process heap.
void StoreFree(GifState& s);

} // namespace gif

#include "gif/code_stream.h"

#include "gif/fatal.h"
#include "gif/stream_io.h"
#include "giffilter/platform_imports.h"

namespace gif {

namespace {

uint32_t ReadFromStream(void* context, uint8_t* buffer, uint32_t count) {
    return StreamRead(static_cast<GifProc*>(context)->state, buffer, count);
}

uint32_t TellStream(void* context) { return StreamTell(static_cast<GifProc*>(context)->state); }

constexpr lzw::Heap kProcessHeap = {&OSHeapAlloc, &OSHeapRealloc, &OSHeapFree};

// The stream of the current call, and the process heap for the string table.
lzw::Io IoOf(GifProc* p) { return {p, &ReadFromStream, &TellStream, &kProcessHeap}; }

} // namespace

lzw::Result StartCodeStream(GifProc* p) { return lzw::Start(p->state.code, IoOf(p)); }

lzw::Result StartCodeStreamFrom(GifProc* p, uint8_t minCodeSize) {
    return lzw::StartFrom(p->state.code, minCodeSize, true, IoOf(p));
}

lzw::Decoded Decode(GifProc* p, uint8_t* out, uint32_t count) {
    return lzw::DecodeIndices(p->state.code, out, count, IoOf(p));
}

// To the code stream's real end, however far: only a damaged file has codes
// past its last pixel, and counting them costs a lookup a code.
lzw::Decoded DecodeTail(GifProc* p) { return lzw::CountToEnd(p->state.code, IoOf(p)); }

void RestartCodeStream(GifProc* p, const lzw::ClearPoint& at) {
    StreamSeek(p->state, at.blockPos);
    lzw::RestartAfterClear(p->state.code, at, IoOf(p));
}

bool SkipToTerminator(GifProc* p) {
    return lzw::SkipToTerminator(p->state.code.reader, IoOf(p)) == lzw::Result::kTerminator;
}

void StoreAppend(GifProc* p) {
    GifState& s = p->state;
    if (s.store.closed) return; // the refusal was reported once
    if (!lzw::StoreAppend(s.store, s.rowBuf, s.rowBytes, kProcessHeap)) ReportFatal(p, FatalCause::kStoreAllocation);
}

void StoreFree(GifState& s) { lzw::StoreFree(s.store, kProcessHeap); }

} // namespace gif

#include "gif/code_stream.h"

#include "frame/host_imports.h"
#include "frame/output_calls.h"
#include "gif/fatal.h"
#include "gif/stream_io.h"

namespace gif {

namespace {

uint32_t ReadFromStream(void* context, uint8_t* buffer, uint32_t count) {
    return StreamRead(static_cast<GifProc*>(context)->state, buffer, count);
}

uint32_t TellStream(void* context) { return StreamTell(static_cast<GifProc*>(context)->state); }

void FatalFromCodeStream(void* context, lzw::Fatal cause) {
    ReportFatal(static_cast<GifProc*>(context),
                cause == lzw::Fatal::kBadMinCodeSize ? FatalCause::kBadMinCodeSize : FatalCause::kChainTooLong);
}

lzw::Io IoOf(GifProc* p) { return {p, &ReadFromStream, &TellStream, &FatalFromCodeStream}; }

constexpr lzw::Heap kProcessHeap = {&OSHeapAlloc, &OSHeapRealloc, &OSHeapFree};

} // namespace

void ReportFatal(GifProc* p, FatalCause cause) {
    p->state.fatalCause = uint8_t(cause);
    // A fault of the data met again while a record's rows are decoded anew was
    // reported when the straight read met it (QuirkReplayIsSilent); the heap's is new.
    if (p->state.replaying && cause != FatalCause::kStoreAllocation) return;
    out::Abort(p, GF_ABORT_BAD_DATA);
}

void LzwInit(GifProc* p) { lzw::Start(p->state.code, IoOf(p)); }

uint16_t LzwDecodeRow(GifProc* p) {
    GifState& s = p->state;
    return lzw::DecodeRow(s.code, s.rowBuf, s.width, IoOf(p));
}

void PackRow(GifState& s) { lzw::PackRow(s.rowBuf, s.width, s.header.bitsPerPixel); }

void InterlaceStoreAppend(GifProc* p) {
    GifState& s = p->state;
    if (s.store.closed) return; // the refusal was reported once
    if (!lzw::StoreAppend(s.store, s.rowBuf, s.rowBytes, kProcessHeap)) ReportFatal(p, FatalCause::kStoreAllocation);
}

void InterlaceStoreFree(GifState& s) { lzw::StoreFree(s.store, kProcessHeap); }

uint16_t SkipImageData(GifProc* p) { return lzw::SkipToTerminator(p->state.code.reader, IoOf(p)); }

} // namespace gif

#include "gif/code_stream.h"

#include "gif/damage.h"
#include "gif/fatal.h"
#include "gif/stream_io.h"
#include "giffilter/platform_imports.h"

namespace gif {

namespace {

uint32_t ReadFromStream(void* context, uint8_t* buffer, uint32_t count) {
    return StreamRead(static_cast<GifProc*>(context)->state, buffer, count);
}

uint32_t TellStream(void* context) { return StreamTell(static_cast<GifProc*>(context)->state); }

lzw::Io IoOf(GifProc* p) { return {p, &ReadFromStream, &TellStream}; }

// What each result of the code stream means for the host: the damage record's
// end when the image's pixels were all given before it or not, and for a fault
// the SOAbort cause. A switch with no default: a new lzw::Result is named here
// or the build fails (-Wswitch).
struct ResultMeaning {
    GfCodeEnd whole, early;
    FatalCause fatal; // kNone for no fault
};

ResultMeaning MeaningOf(lzw::Result result) {
    switch (result) {
        case lzw::Result::kRowDone:
            return {GF_END_NONE, GF_END_NONE, FatalCause::kNone};
        case lzw::Result::kEndCode:
            return {GF_END_CODE, GF_END_EARLY_CODE, FatalCause::kNone};
        case lzw::Result::kTerminator:
            return {GF_END_TERMINATOR, GF_END_EARLY_TERMINATOR, FatalCause::kNone};
        case lzw::Result::kInvalidCode:
            return {GF_END_INVALID_CODE, GF_END_INVALID_CODE, FatalCause::kNone};
        case lzw::Result::kDataCut:
            return {GF_END_DATA_CUT, GF_END_DATA_CUT, FatalCause::kNone};
        case lzw::Result::kBadMinCodeSize:
            return {GF_END_IMPOSSIBLE_CODE_SIZE, GF_END_IMPOSSIBLE_CODE_SIZE, FatalCause::kBadMinCodeSize};
        case lzw::Result::kChainTooLong:
            return {GF_END_INVALID_CODE, GF_END_INVALID_CODE, FatalCause::kChainTooLong};
    }
    return {GF_END_NONE, GF_END_NONE, FatalCause::kNone}; // no lzw/ call returns another value
}

// A fault goes to the host as SOAbort. A bad minimum code size is also the
// image's damage end, told now: the section's last break may never come (the
// chain guard's end is kept in the reader, as an invalid code's). When SOAbort
// returns, decoding goes on.
void Heed(GifProc* p, lzw::Result result) {
    if (!lzw::IsFault(result)) [[likely]]
        return;
    const ResultMeaning m = MeaningOf(result);
    if (m.fatal == FatalCause::kBadMinCodeSize) p->damage.end = m.whole;
    ReportFatal(p, m.fatal);
}

constexpr lzw::Heap kProcessHeap = {&OSHeapAlloc, &OSHeapRealloc, &OSHeapFree};

} // namespace

lzw::Decoded Decode(GifProc* p, uint8_t* out, uint32_t count) {
    const lzw::Decoded d = lzw::DecodeIndices(p->state.code, out, count, IoOf(p));
    DamageCount(p, out, d);
    Heed(p, d.result);
    return d;
}

GfCodeEnd CodeEndOf(lzw::Result ended, bool wholeImage) {
    const ResultMeaning m = MeaningOf(ended);
    return wholeImage ? m.whole : m.early;
}

namespace {

// A code stream started: a fault goes to the host, and a minimum code size
// above 8, which other readers refuse, is noted at the image's descriptor.
void Started(GifProc* p, lzw::Result result) {
    if (result == lzw::Result::kRowDone && p->state.code.decoder.minCodeSize > lzw::kWidestByteMinCodeSize)
        Note(p, GF_NOTE_WIDE_CODE_SIZE, p->state.descPos);
    Heed(p, result);
}

} // namespace

void StartCodeStream(GifProc* p) { Started(p, lzw::Start(p->state.code, IoOf(p))); }

void StartCodeStreamFrom(GifProc* p, uint8_t minCodeSize) {
    Started(p, lzw::StartFrom(p->state.code, minCodeSize, true));
}

void DecodeTail(GifProc* p) {
    // To the code stream's real end, however far: only a damaged file has
    // codes past its last pixel, and counting them costs a lookup a code.
    DamageCountPastLastPixel(p, lzw::CountToEnd(p->state.code, IoOf(p)));
}

void StoreAppend(GifProc* p) {
    GifState& s = p->state;
    if (s.store.closed) return; // the refusal was reported once
    if (!lzw::StoreAppend(s.store, s.rowBuf, s.rowBytes, kProcessHeap)) ReportFatal(p, FatalCause::kStoreAllocation);
}

void StoreFree(GifState& s) { lzw::StoreFree(s.store, kProcessHeap); }

bool SkipToTerminator(GifProc* p) {
    return lzw::SkipToTerminator(p->state.code.reader, IoOf(p)) == lzw::Result::kTerminator;
}

} // namespace gif

#include "gif/code_stream.h"

#include <cstddef>
#include <iterator>

#include "gif/damage.h"
#include "gif/fatal.h"
#include "gif/stream_io.h"
#include "giffilter/platform_imports.h"
#include "sink/output_calls.h"

namespace gif {

namespace {

uint32_t ReadFromStream(void* context, uint8_t* buffer, uint32_t count) {
    return StreamRead(static_cast<GifProc*>(context)->state, buffer, count);
}

uint32_t TellStream(void* context) { return StreamTell(static_cast<GifProc*>(context)->state); }

lzw::Io IoOf(GifProc* p) { return {p, &ReadFromStream, &TellStream}; }

// What each result of the code stream means for the host: the damage record's
// end when the image's pixels were all given before it or not, and for a fault
// the SOAbort cause. Indexed by lzw::Result.
struct ResultMeaning {
    GfCodeEnd whole, early;
    FatalCause fatal; // kNone for no fault
};
constexpr ResultMeaning kMeaningOf[] = {
    /* kRowDone */ {GF_END_NONE, GF_END_NONE, FatalCause::kNone},
    /* kEndCode */ {GF_END_CODE, GF_END_EARLY_CODE, FatalCause::kNone},
    /* kTerminator */ {GF_END_TERMINATOR, GF_END_EARLY_TERMINATOR, FatalCause::kNone},
    /* kInvalidCode */ {GF_END_INVALID_CODE, GF_END_INVALID_CODE, FatalCause::kNone},
    /* kDataCut */ {GF_END_DATA_CUT, GF_END_DATA_CUT, FatalCause::kNone},
    /* kBadMinCodeSize */
    {GF_END_IMPOSSIBLE_CODE_SIZE, GF_END_IMPOSSIBLE_CODE_SIZE, FatalCause::kBadMinCodeSize},
    /* kChainTooLong */ {GF_END_INVALID_CODE, GF_END_INVALID_CODE, FatalCause::kChainTooLong},
};
static_assert(std::size(kMeaningOf) == size_t(lzw::Result::kChainTooLong) + 1);

const ResultMeaning& MeaningOf(lzw::Result result) { return kMeaningOf[size_t(result)]; }

// A fault goes to the host as SOAbort. A bad minimum code size is also the
// image's damage end, told now: the section's last break may never come (the
// chain guard's end is kept in the reader, as an invalid code's). When SOAbort
// returns, decoding goes on.
void Heed(GifProc* p, lzw::Result result) {
    if (!lzw::IsFault(result)) [[likely]]
        return;
    const ResultMeaning& m = MeaningOf(result);
    if (m.fatal == FatalCause::kBadMinCodeSize) p->damage.end = m.whole;
    ReportFatal(p, m.fatal);
}

constexpr lzw::Heap kProcessHeap = {&OSHeapAlloc, &OSHeapRealloc, &OSHeapFree};

} // namespace

void ReportFatal(GifProc* p, FatalCause cause) {
    p->state.fatalCause = uint8_t(cause);
    // A fault of the data met again while a record's rows are decoded anew was
    // reported when the straight read met it (QuirkReplayIsSilent); the heap's is new.
    if (p->state.phase == Phase::kReplaying && cause != FatalCause::kStoreAllocation) return;
    out::Abort(p->host, GF_ABORT_BAD_DATA);
}

lzw::Decoded Decode(GifProc* p, uint8_t* out, uint32_t count) {
    const lzw::Decoded d = lzw::DecodeIndices(p->state.code, out, count, IoOf(p));
    if (d.clear.indices == lzw::kNoClear) [[likely]] {
        DamageCount(p, out, d);
    } else {
        // Counted in two parts, so that the damage record as it stood at the
        // call's last clear code is known: a read may later take up the code stream there.
        const uint32_t k = d.clear.indices;
        DamageCount(p, out, {k, lzw::Result::kRowDone, d.clear.wide});
        ClearMarks& m = p->clears;
        m.beforeCall = m.last;
        m.last = {d.clear.at, p->damage.endPixel, p->damage.beyondTable};
        DamageCount(p, out + k, {d.indices - k, d.result, d.wide - d.clear.wide});
    }
    Heed(p, d.result);
    return d;
}

void RestartCodeStream(GifProc* p, const ClearMark& mark) {
    StreamSeek(p->state, mark.at.blockPos);
    lzw::RestartAfterClear(p->state.code, mark.at, IoOf(p));
    DamageResumeAt(p, mark);
    p->clears = {mark, mark};
}

GfCodeEnd CodeEndOf(lzw::Result ended, bool wholeImage) {
    const ResultMeaning& m = MeaningOf(ended);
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

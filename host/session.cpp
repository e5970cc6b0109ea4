// One filter instance driven in the host's calling order. Every stream call
// goes through CallLeavable, which sets the session's jump target so that
// SOAbort can leave the call.
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

#include "export.h"
#include "session.h"

namespace {

// Entry positions the session calls; a table missing any of them is unusable.
constexpr int kRequiredEntries[] = {
    VW_STREAM_OPEN, VW_STREAM_SECTION, VW_STREAM_READ, VW_GET_DATA, VW_SET_DATA,   VW_LOCAL_UP,
    VW_LOCAL_DOWN,  VW_ALLOC_PROC,     VW_FREE_PROC,   VW_SET_USER, VW_SET_SO_RTN, VW_STREAM_CLOSE,
};

template <class Fn>
Fn Entry(const FhSession* s, int position) {
    return reinterpret_cast<Fn>(s->routines.entry[position]);
}

uint64_t AddressOf(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// Calls entry point `fn` with `args`, a call SOAbort may leave by longjmp:
// FH_CALL_OK once it returned (its result in *result, when that is not null),
// FH_CALL_ABORTED once SOAbort left it. setjmp is the whole condition of the
// if, and the entry point is called from this frame, which is still live when
// SOAbort jumps back to it. Nothing here has a destructor, and nothing changed
// after setjmp is read after the jump, so no local needs to be volatile.
template <class Result, class... Params>
int CallLeavable(FhSession* s, std::type_identity_t<Result>* result, Result (*fn)(Params...),
                 std::type_identity_t<Params>... args) {
    s->inCall = 1;
    if (setjmp(s->jmp) != 0) {
        s->inCall = 0;
        return FH_CALL_ABORTED;
    }
    if constexpr (std::is_void_v<Result>) {
        fn(args...);
    } else {
        const Result r = fn(args...);
        if (result != nullptr) *result = r;
    }
    s->inCall = 0;
    return FH_CALL_OK;
}

// Takes the notes the last call made from the filter's ring: those it still
// holds, each not already taken.
void CollectNotes(FhSession* s) {
    const GfNotes ring = gfProcNotes(s->proc);
    const uint32_t kept = ring.count < uint32_t(GF_NOTE_RING) ? ring.count : uint32_t(GF_NOTE_RING);
    uint32_t from = ring.count - kept;
    if (from < s->notesRead) from = s->notesRead;
    for (uint32_t i = from; i < ring.count; ++i) {
        const GfNote note = ring.ring[i % GF_NOTE_RING];
        bool known = false;
        for (uint32_t k = 0; k < s->noteCount && !known; ++k)
            known = s->notes[k].kind == note.kind && s->notes[k].position == note.position;
        if (known) continue;
        if (s->noteCount == s->noteCapacity) {
            const uint32_t grown = s->noteCapacity != 0 ? 2 * s->noteCapacity : 8;
            void* more = std::realloc(s->notes, size_t(grown) * sizeof(GfNote));
            if (more == nullptr) break; // the rest is lost, as a ring overrun loses them
            s->notes = static_cast<GfNote*>(more);
            s->noteCapacity = grown;
        }
        s->notes[s->noteCount++] = note;
    }
    s->notesRead = ring.count;
}

} // namespace

FH_EXPORT FhSession* fhSessionBegin(const FhFilter* filter, const FhParams* params) {
    const VwRtns* routines = fhFilterRoutines(filter);
    if (routines == nullptr) return nullptr;
    for (int position : kRequiredEntries)
        if (routines->entry[position] == nullptr) return nullptr;

    auto* s = new (std::nothrow) FhSession{};
    if (s == nullptr) return nullptr;
    s->routines = *routines;
    if (params != nullptr) s->params = *params;
    s->streamOptions = fhOptionsNew();
    s->proc = s->streamOptions != nullptr ? Entry<VwAllocProcFn>(s, VW_ALLOC_PROC)() : nullptr;
    if (s->proc == nullptr) {
        fhOptionsFree(s->streamOptions);
        delete s;
        return nullptr;
    }
    // The host value is ours to choose; the filter only hands it back at VwLocalDown.
    // A null GifLocal leaves the instance usable: nothing of ours reads it.
    Entry<VwLocalUpFn>(s, VW_LOCAL_UP)(AddressOf(s), &s->local, s->proc);
    fh::RegisterOutputRoutines(s);
    Entry<VwSetUserFn>(s, VW_SET_USER)(AddressOf(s), 0, s->proc);
    return s;
}

FH_EXPORT int fhSessionOpen(FhSession* s, HostStream* stream, int16_t fileType, int16_t* status) {
    if (status != nullptr) *status = GF_OPEN_WRONG_TYPE_OR_NO_MEMORY; // what an aborted open leaves
    if (s->params.headerOnly)
        fhOptionsSet(s->streamOptions, GF_OPTION_HEADER_ONLY, 1);
    else
        fhOptionsUnset(s->streamOptions, GF_OPTION_HEADER_ONLY);
    std::memset(&s->handle, 0, sizeof s->handle);
    s->handle.stream = stream;
    std::memset(&s->openInfo, 0, sizeof s->openInfo);
    s->openInfo.flags = s->params.openFlags;
    s->openWords[0] = s->openWords[1] = s->openWords[2] = 0;
    s->openWords[3] = AddressOf(s->streamOptions);
    s->openInfo.openWords = s->params.noOpenWords ? nullptr : s->openWords;

    s->noteCount = 0;
    s->notesRead = 0;
    int16_t result = GF_OPEN_WRONG_TYPE_OR_NO_MEMORY;
    const int call = CallLeavable(s, &result, Entry<VwStreamOpenFn>(s, VW_STREAM_OPEN), &s->handle, fileType, nullptr,
                                  &s->openInfo, s->proc);
    CollectNotes(s);
    if (call != FH_CALL_OK) {
        s->streamOpen = 1; // whatever open had allocated is freed by the close to come
        return FH_CALL_ABORTED;
    }
    s->streamOpen = result == GF_OPEN_OK;
    if (status != nullptr) *status = result;
    return FH_CALL_OK;
}

// Both always answer 0; how the call went is in the break codes and SOAbort.
FH_EXPORT int fhSessionSection(FhSession* s) {
    const int call = CallLeavable(s, nullptr, Entry<VwStreamSectionFn>(s, VW_STREAM_SECTION), &s->handle, s->proc);
    CollectNotes(s);
    return call;
}

FH_EXPORT int fhSessionRead(FhSession* s) {
    const int call = CallLeavable(s, nullptr, Entry<VwStreamReadFn>(s, VW_STREAM_READ), &s->handle, s->proc);
    CollectNotes(s);
    return call;
}

FH_EXPORT void fhSessionClose(FhSession* s) {
    s->streamOpen = 0;
    CallLeavable(s, nullptr, Entry<VwStreamCloseFn>(s, VW_STREAM_CLOSE), &s->handle, s->proc);
}

FH_EXPORT void fhSessionGetData(FhSession* s, void* save96) { Entry<VwGetDataFn>(s, VW_GET_DATA)(save96, s->proc); }

FH_EXPORT void fhSessionSetData(FhSession* s, const void* save96) {
    Entry<VwSetDataFn>(s, VW_SET_DATA)(save96, s->proc);
}

FH_EXPORT void fhSessionEnd(FhSession* s) {
    if (s == nullptr) return;
    if (s->streamOpen) fhSessionClose(s); // the filter's stream buffers go with the stream
    if (s->local != nullptr) {
        uint64_t hostValue = 0;
        Entry<VwLocalDownFn>(s, VW_LOCAL_DOWN)(s->local, &hostValue);
    }
    Entry<VwFreeProcFn>(s, VW_FREE_PROC)(s->proc);
    fhOptionsFree(s->streamOptions);
    std::free(s->notes);
    delete s;
}

FH_EXPORT uint16_t fhSessionLastBreak(const FhSession* s) { return s->lastBreak; }

FH_EXPORT uint32_t fhSessionAbortCode(const FhSession* s) { return s->abortCode; }

FH_EXPORT GifProc* fhSessionProc(const FhSession* s) { return s->proc; }

FH_EXPORT uint32_t fhSessionFatalCause(const FhSession* s) { return gfProcFatalCause(s->proc); }

FH_EXPORT GfDamage fhSessionDamage(const FhSession* s) { return gfProcDamage(s->proc); }

FH_EXPORT const GfNote* fhSessionNotes(const FhSession* s, uint32_t* count) {
    if (count != nullptr) *count = s->noteCount;
    return s->notes;
}

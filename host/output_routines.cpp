// The host's output routines: one trampoline per routine id, of exactly the
// signature the filter calls it with. Each turns its call into an FhCall for
// the session's onCall; SOBreak answers by the break policy, SOEmbedOpen hands
// out ids, SOAbort leaves the entry call in progress.
#include <csetjmp>

#include "session.h"

namespace {

// user1 is the session's address carried as an integer; 0 becomes null, which the trampolines test
// before they use it.
FhSession* SessionOf(uint64_t user1) { return reinterpret_cast<FhSession*>(static_cast<uintptr_t>(user1)); }

uint64_t AddressOf(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// Arguments not given stay 0, and argCount tells onCall how many are meant; the two trailing user
// values are left out. The FhCall is a temporary that ends once Report returns, so onCall must
// copy what it wants to keep.
FhCall MakeCall(uint16_t id, const char* name, const void* data, uint32_t argCount, uint64_t a0 = 0, uint64_t a1 = 0,
                uint64_t a2 = 0, uint64_t a3 = 0) {
    FhCall c{};
    c.id = id;
    c.name = name;
    c.argCount = argCount;
    c.args[0] = a0;
    c.args[1] = a1;
    c.args[2] = a2;
    c.args[3] = a3;
    c.data = data;
    return c;
}

// onCall's answer, or the policy's when there is no onCall.
int16_t Report(FhSession* s, const FhCall& call, int16_t policyAnswer) {
    if (s->params.onCall == nullptr) return policyAnswer;
    return s->params.onCall(s->params.ctx, &call, policyAnswer);
}

// An answer of 1 ends the filter's call, 0 lets it go on. A row break gives 1 under
// FH_BREAKS_STOP_EACH and 0 otherwise, so one read can then deliver several rows.
int16_t PolicyAnswer(int policy, uint16_t code) {
    if (policy == FH_BREAKS_STOP_EACH) return 1;
    return code == GF_BREAK_ROW ? 0 : 1; // codes 2, 3 and any unknown one end the call
}

// The answer is dropped here, as in the other void routines except SoAbort, so the 0 is only a
// filler.
void SoPutCode(uint16_t code, uint64_t user1, uint64_t) {
    if (FhSession* s = SessionOf(user1)) Report(s, MakeCall(SO_PUT_CODE, "SOPutCode", nullptr, 1, code), 0);
}

// Without a session the answer is 1, which ends the call. lastBreak is stored before onCall runs
// and keeps the code whatever onCall answers.
int16_t SoBreak(uint16_t breakCode, uint32_t zero, uint64_t user1, uint64_t) {
    FhSession* s = SessionOf(user1);
    if (s == nullptr) return 1;
    s->lastBreak = breakCode;
    return Report(s, MakeCall(SO_BREAK, "SOBreak", nullptr, 2, breakCode, zero),
                  PolicyAnswer(s->params.breakPolicy, breakCode));
}

void SoSectionInfo(uint32_t sectionInfo, uint32_t zero1, uint32_t zero2, uint64_t user1, uint64_t) {
    if (FhSession* s = SessionOf(user1))
        Report(s, MakeCall(SO_SECTION_INFO, "SOSectionInfo", nullptr, 3, sectionInfo, zero1, zero2), 0);
}

// The code is stored and onCall has run before any jump, so both the session and the host know of
// the abort once the entry call is left. With abortReturns set, an answer of 0 returns to the
// filter and 1 jumps; without it, both jump.
void SoAbort(uint32_t code, uint64_t user1, uint64_t) {
    FhSession* s = SessionOf(user1);
    if (s == nullptr) return;
    s->abortCode = code;
    // A non-zero answer leaves the call even when aborts return: a host that gives up.
    const int16_t leave = Report(s, MakeCall(SO_ABORT, "SOAbort", nullptr, 1, code), 0);
    // s->jmp can be used only while the call that set it is still running, hence the inCall test.
    // The jump skips the frames in between, so no code left in them runs.
    if ((!s->params.abortReturns || leave != 0) && s->inCall) std::longjmp(s->jmp, 1);
}

// The pointer goes out twice: as data, ready to read, and as args[0], the argument as the filter
// passed it. The other routines that carry a pointer do the same.
void SoImageHeader(const GifBitmapHeader* header, uint64_t user1, uint64_t) {
    if (FhSession* s = SessionOf(user1))
        Report(s, MakeCall(SO_IMAGE_HEADER, "SOImageHeader", header, 1, AddressOf(header)), 0);
}

void SoPaletteBegin(uint64_t user1, uint64_t) {
    if (FhSession* s = SessionOf(user1)) Report(s, MakeCall(SO_PALETTE_BEGIN, "SOPaletteBegin", nullptr, 0), 0);
}

void SoPaletteEntry(uint32_t red, uint32_t green, uint32_t blue, uint64_t user1, uint64_t) {
    if (FhSession* s = SessionOf(user1))
        Report(s, MakeCall(SO_PALETTE_ENTRY, "SOPaletteEntry", nullptr, 3, red, green, blue), 0);
}

void SoPaletteEnd(uint64_t user1, uint64_t) {
    if (FhSession* s = SessionOf(user1)) Report(s, MakeCall(SO_PALETTE_END, "SOPaletteEnd", nullptr, 0), 0);
}

void SoRowData(const uint8_t* row, uint64_t user1, uint64_t) {
    if (FhSession* s = SessionOf(user1)) Report(s, MakeCall(SO_ROW_DATA, "SORowData", row, 1, AddressOf(row)), 0);
}

void SoMarkBegin(uint32_t kind, uint32_t id, const void* data, uint64_t user1, uint64_t) {
    if (FhSession* s = SessionOf(user1))
        Report(s, MakeCall(SO_MARK_BEGIN, "SOMarkBegin", data, 3, kind, id, AddressOf(data)), 0);
}

void SoMarkEnd(uint32_t kind, uint32_t id, uint64_t user1, uint64_t) {
    if (FhSession* s = SessionOf(user1)) Report(s, MakeCall(SO_MARK_END, "SOMarkEnd", nullptr, 2, kind, id), 0);
}

void SoValueKind(uint32_t valueKind, uint32_t zero, uint32_t propertyId, uint64_t user1, uint64_t) {
    if (FhSession* s = SessionOf(user1))
        Report(s, MakeCall(SO_VALUE_KIND, "SOValueKind", nullptr, 3, valueKind, zero, propertyId), 0);
}

void SoValueData(uint32_t count, uint32_t zero, const void* data, uint64_t user1, uint64_t) {
    if (FhSession* s = SessionOf(user1))
        Report(s, MakeCall(SO_VALUE_DATA, "SOValueData", data, 3, count, zero, AddressOf(data)), 0);
}

void SoEmbedOpen(uint32_t* id, uint64_t user1, uint64_t) {
    FhSession* s = SessionOf(user1);
    if (s == nullptr) return;
    // Counting up before use turns a counter of 0 into id 1. The counter moves on even when the
    // filter gives no place for the id.
    const uint32_t next = ++s->nextEmbedId;
    if (id != nullptr) *id = next; // stored before onCall, so it can see the id
    Report(s, MakeCall(SO_EMBED_OPEN, "SOEmbedOpen", id, 1, AddressOf(id)), 0);
}

void SoEmbedAttr(uint32_t attribute, uint32_t valueKind, uint32_t position, uint32_t length, uint64_t user1, uint64_t) {
    if (FhSession* s = SessionOf(user1))
        Report(s, MakeCall(SO_EMBED_ATTR, "SOEmbedAttr", nullptr, 4, attribute, valueKind, position, length), 0);
}

void SoEmbedPut(uint32_t id, uint32_t zero, uint64_t user1, uint64_t) {
    if (FhSession* s = SessionOf(user1)) Report(s, MakeCall(SO_EMBED_PUT, "SOEmbedPut", nullptr, 2, id, zero), 0);
}

void SoSectionKind(uint32_t kind, uint64_t user1, uint64_t) {
    if (FhSession* s = SessionOf(user1)) Report(s, MakeCall(SO_SECTION_KIND, "SOSectionKind", nullptr, 1, kind), 0);
}

// Fn is named at the call, so a trampoline whose signature differs from that type fails to
// compile; a bare reinterpret_cast would accept it and the filter would call it with the wrong
// arguments.
template <class Fn>
SORoutine AsRoutine(Fn fn) {
    return reinterpret_cast<SORoutine>(fn);
}

} // namespace

namespace fh {

// Needs s->routines filled in and s->proc set first, as the filter's registration entry and its
// last argument come from there.
void RegisterOutputRoutines(FhSession* s) {
    struct Entry {
        GfRoutineId id;
        SORoutine routine;
    };
    // A trampoline is reached only through its row here. The compiler checks it against the type
    // beside it but not against the id, so those two must be paired by hand.
    const Entry entries[] = {
        {SO_PUT_CODE, AsRoutine<SOPutCodeFn>(SoPutCode)},
        {SO_BREAK, AsRoutine<SOBreakFn>(SoBreak)},
        {SO_SECTION_INFO, AsRoutine<SOSectionInfoFn>(SoSectionInfo)},
        {SO_ABORT, AsRoutine<SOAbortFn>(SoAbort)},
        {SO_IMAGE_HEADER, AsRoutine<SOImageHeaderFn>(SoImageHeader)},
        {SO_PALETTE_BEGIN, AsRoutine<SOPaletteBeginFn>(SoPaletteBegin)},
        {SO_PALETTE_ENTRY, AsRoutine<SOPaletteEntryFn>(SoPaletteEntry)},
        {SO_PALETTE_END, AsRoutine<SOPaletteEndFn>(SoPaletteEnd)},
        {SO_ROW_DATA, AsRoutine<SORowDataFn>(SoRowData)},
        {SO_MARK_BEGIN, AsRoutine<SOMarkBeginFn>(SoMarkBegin)},
        {SO_MARK_END, AsRoutine<SOMarkEndFn>(SoMarkEnd)},
        {SO_VALUE_KIND, AsRoutine<SOValueKindFn>(SoValueKind)},
        {SO_VALUE_DATA, AsRoutine<SOValueDataFn>(SoValueData)},
        {SO_EMBED_OPEN, AsRoutine<SOEmbedOpenFn>(SoEmbedOpen)},
        {SO_EMBED_ATTR, AsRoutine<SOEmbedAttrFn>(SoEmbedAttr)},
        {SO_EMBED_PUT, AsRoutine<SOEmbedPutFn>(SoEmbedPut)},
        {SO_SECTION_KIND, AsRoutine<SOSectionKindFn>(SoSectionKind)},
    };
    auto setSoRtn = reinterpret_cast<VwSetSoRtnFn>(s->routines.entry[VW_SET_SO_RTN]);
    for (const Entry& e : entries) setSoRtn(int16_t(e.id), e.routine, s->proc);
}

} // namespace fh

// A filter for the tool's tests of the abort path: the real filter, except that
// the section named by GIFFILTER_TEST_ABORT_SECTION (0 = the first) calls SOAbort
// with the cause GIFFILTER_TEST_ABORT_CAUSE (default: the interlace store could
// not be allocated): at its start, or with GIFFILTER_TEST_ABORT_AFTER_ROWS=N
// after its N-th row. No file makes the real filter abort any more
// but for the heap refusing memory, which a tool's run cannot provoke.
// One instance at a time: the tests run the tool with -j 1.
#include <dlfcn.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "giffilter/giffilter.h"

namespace {

VwRtns real;           // the real filter's table
SORoutine hostAbort;   // what the host registered as SOAbort
SORoutine hostRowData; // and as SORowData
uint64_t user1, user2;
int sectionsStarted;
int rowsInSection;

int EnvNumber(const char* name, int fallback) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? std::atoi(value) : fallback;
}

template <typename Fn>
Fn Real(int position) {
    Fn fn = nullptr;
    gfToFunction(&fn, real.entry[position]);
    return fn;
}

bool AbortsAtThisSection() { return sectionsStarted - 1 == EnvNumber("GIFFILTER_TEST_ABORT_SECTION", 0); }

// Leaves the filter by the host's longjmp, the cause where the filter keeps it.
void Abort(GifProc* proc) {
    reinterpret_cast<uint8_t*>(proc)[GF_PROC_FATAL_CAUSE_OFFSET] =
        uint8_t(EnvNumber("GIFFILTER_TEST_ABORT_CAUSE", GF_FATAL_STORE_ALLOCATION));
    reinterpret_cast<SOAbortFn>(hostAbort)(GF_ABORT_BAD_DATA, user1, user2);
}

GifProc* current; // the instance whose rows RowData sees

void RowData(const uint8_t* row, uint64_t first, uint64_t second) {
    reinterpret_cast<SORowDataFn>(hostRowData)(row, first, second);
    if (AbortsAtThisSection() && ++rowsInSection == EnvNumber("GIFFILTER_TEST_ABORT_AFTER_ROWS", -1)) Abort(current);
}

void SetSoRtn(int16_t id, SORoutine routine, GifProc* proc) {
    if (id == SO_ABORT) hostAbort = routine;
    if (id == SO_ROW_DATA && routine != nullptr) {
        hostRowData = routine;
        current = proc;
        routine = reinterpret_cast<SORoutine>(&RowData);
    }
    Real<VwSetSoRtnFn>(VW_SET_SO_RTN)(id, routine, proc);
}

void SetUser(uint64_t first, uint64_t second, GifProc* proc) {
    user1 = first;
    user2 = second;
    Real<VwSetUserFn>(VW_SET_USER)(first, second, proc);
}

int16_t StreamOpen(StreamHandle handle, int16_t fileType, void* unused, OpenInfo* info, GifProc* proc) {
    sectionsStarted = 0;
    return Real<VwStreamOpenFn>(VW_STREAM_OPEN)(handle, fileType, unused, info, proc);
}

int16_t StreamSection(StreamHandle handle, GifProc* proc) {
    ++sectionsStarted;
    rowsInSection = 0;
    if (AbortsAtThisSection() && EnvNumber("GIFFILTER_TEST_ABORT_AFTER_ROWS", -1) < 0 && hostAbort != nullptr) {
        Abort(proc);
        return 0;
    }
    return Real<VwStreamSectionFn>(VW_STREAM_SECTION)(handle, proc);
}

template <typename Fn>
void Replace(VwRtns* table, int position, Fn fn) {
    std::memcpy(&table->entry[position], &fn, sizeof fn);
}

} // namespace

extern "C" __attribute__((visibility("default"))) void VwGetRtns(VwRtns* table, uint16_t version) {
    void* library = dlopen(GIFFILTER_REAL_FILTER, RTLD_NOW | RTLD_LOCAL);
    VwGetRtnsFn getRtns = nullptr;
    if (library != nullptr) gfToFunction(&getRtns, dlsym(library, "VwGetRtns"));
    if (getRtns == nullptr) return; // the table stays empty: the host says it cannot load
    getRtns(&real, version);
    std::memcpy(table, &real, sizeof real);
    Replace(table, VW_SET_SO_RTN, &SetSoRtn);
    Replace(table, VW_SET_USER, &SetUser);
    Replace(table, VW_STREAM_OPEN, &StreamOpen);
    Replace(table, VW_STREAM_SECTION, &StreamSection);
}

/* The public headers, and the host layer's testing hooks, as a C11 host sees
 * them: built with -std=c11 -pedantic and every warning an error
 * (tests/install/CMakeLists.txt), the layouts the filter relies on asserted
 * at compile time, and the facts handed to header_cxx_test.cpp, which checks
 * that C++ lays every record out alike. */
#include <giffilter/document.h>
#include <giffilter/filterhost.h>
#include <giffilter/filterhost_testing.h>
#include <giffilter/frames.h>
#include <giffilter/giffilter.h>

#include <stddef.h>

_Static_assert(sizeof(GifBitmapHeader) == 52, "GifBitmapHeader is 13 words");
_Static_assert(offsetof(GifBitmapHeader, flags) == 40, "flags word");
_Static_assert(offsetof(GifBitmapHeader, transparentIndex) == 48, "transparentIndex word");
_Static_assert(offsetof(OpenInfo, openWords) == 16, "open-word block pointer");
_Static_assert(offsetof(OpenInfo, typeName) == 24, "type name");
_Static_assert(sizeof(StreamHandleBlock) == 32, "stream handle: four words");
_Static_assert(offsetof(StreamHandleBlock, stream) == 24, "the filter's word is the fourth");
_Static_assert(offsetof(HostStream, Close) == 0, "Close is word 0");
_Static_assert(offsetof(HostStream, Read) == 8, "Read is word 1");
_Static_assert(offsetof(HostStream, Seek) == 24, "Seek is word 3");
_Static_assert(offsetof(HostStream, Tell) == 32, "Tell is word 4");
_Static_assert(offsetof(HostStream, OpenRange) == 48, "OpenRange is word 6");
_Static_assert(offsetof(StreamRange, start) == 8 && offsetof(StreamRange, end) == 16, "range words");
_Static_assert(sizeof(VwRtns) == 36 * sizeof(void*), "36 positions");

typedef struct GfFactC {
    const char* name;
    size_t value;
} GfFactC;

#define FACT_SIZE(T)                                                                                                   \
    { "sizeof " #T, sizeof(T) }
#define FACT_AT(T, m)                                                                                                  \
    { #T "." #m, offsetof(T, m) }

static const GfFactC facts[] = {
    FACT_SIZE(GifBitmapHeader),
    FACT_SIZE(OpenInfo),
    FACT_AT(OpenInfo, result),
    FACT_AT(OpenInfo, unused),
    FACT_AT(OpenInfo, openWords),
    FACT_AT(OpenInfo, typeName),
    FACT_SIZE(StreamRange),
    FACT_SIZE(HostStream),
    FACT_SIZE(StreamHandleBlock),
    FACT_SIZE(VwRtns),
    FACT_SIZE(FhHeapStats),
    FACT_SIZE(FhStreamStats),
    FACT_SIZE(FhCall),
    FACT_AT(FhCall, argCount),
    FACT_AT(FhCall, args),
    FACT_AT(FhCall, data),
    FACT_SIZE(FhParams),
    FACT_AT(FhParams, onCall),
    FACT_AT(FhParams, ctx),
    FACT_AT(FhParams, discardRows),
    FACT_SIZE(FhImage),
    FACT_AT(FhImage, palette),
    FACT_AT(FhImage, rowBytes),
    FACT_AT(FhImage, rows),
    FACT_AT(FhImage, endBreak),
    FACT_AT(FhImage, xmpLen),
    FACT_SIZE(FhDocument),
    FACT_AT(FhDocument, images),
    FACT_AT(FhDocument, abortCode),
    FACT_SIZE(GfdError),
    FACT_SIZE(GfdOptions),
    FACT_SIZE(GfdInfo),
    FACT_AT(GfdInfo, globalTable),
    FACT_AT(GfdInfo, notes),
    FACT_SIZE(GfdExtension),
    FACT_AT(GfdExtension, data),
    FACT_AT(GfdExtension, delay),
    FACT_SIZE(GfdImage),
    FACT_AT(GfdImage, palette),
    FACT_AT(GfdImage, damage),
    {"sizeof enum GfBreakCode", sizeof(enum GfBreakCode)},
    {0, 0},
};

const GfFactC* gfHeaderFactsC(void);
const GfFactC* gfHeaderFactsC(void) { return facts; }

/* Calls the routines that take any arguments with none, some, and many, as
 * C without prototypes allows; the sum of VwDoSpecial's results (all 0). */
int32_t gfCallAnyArgsFromC(const VwRtns* table);
int32_t gfCallAnyArgsFromC(const VwRtns* table) {
    VwDoSpecialFn special;
    SODummyFn dummy;
    int32_t sum = 0;
    gfToFunction(&special, table->entry[VW_DO_SPECIAL_3]);
    gfToFunction(&dummy, table->entry[VW_SO_DUMMY]);
    sum += special();
    sum += special(1, (void*)table, 3.5);
    gfToFunction(&special, table->entry[VW_DO_SPECIAL_18]);
    sum += special((uint64_t)1, 2, 3, 4, 5, 6, 7, 8, 9, "ten");
    dummy();
    dummy(GF_BREAK_ROW, 0, (uint64_t)0, (uint64_t)0);
    return sum;
}

/* The records of an instance and the word of a save record, read from C
 * through the accessors, which take the block's bytes by a cast of C's own. */
void gfReadRecordsFromC(const GifProc* proc, const void* save, uint32_t* cause, GfDamage* damage, GfNotes* notes,
                        uint32_t* imagePos);
void gfReadRecordsFromC(const GifProc* proc, const void* save, uint32_t* cause, GfDamage* damage, GfNotes* notes,
                        uint32_t* imagePos) {
    *cause = gfProcFatalCause(proc);
    *damage = gfProcDamage(proc);
    *notes = gfProcNotes(proc);
    *imagePos = gfSaveImagePos(save);
}

// The public headers as a C++ host sees them, held against what the same
// headers give a C11 host (header_c_test.c, linked in): a record laid out
// differently in the two languages would corrupt every call across the line.
#include <gtest/gtest.h>

#include <cstddef>
#include <map>
#include <string>

#include "giffilter/filterhost.h"
#include "giffilter/filterhost_testing.h"
#include "giffilter/giffilter.h"
#include "support/filter_fixture.h"

static_assert(sizeof(GifBitmapHeader) == 52);
static_assert(offsetof(GifBitmapHeader, flags) == 40);
static_assert(offsetof(GifBitmapHeader, transparentIndex) == 48);
static_assert(offsetof(OpenInfo, openWords) == 16);
static_assert(offsetof(OpenInfo, typeName) == 24);
static_assert(sizeof(StreamHandleBlock) == 32);
static_assert(offsetof(StreamHandleBlock, stream) == 24);
static_assert(offsetof(HostStream, Close) == 0);
static_assert(offsetof(HostStream, Read) == 8);
static_assert(offsetof(HostStream, Seek) == 24);
static_assert(offsetof(HostStream, Tell) == 32);
static_assert(offsetof(HostStream, OpenRange) == 48);
static_assert(offsetof(StreamRange, start) == 8 && offsetof(StreamRange, end) == 16);
static_assert(sizeof(VwRtns) == 36 * sizeof(void*));

extern "C" {
struct GfFactC {
    const char* name;
    size_t value;
};
const GfFactC* gfHeaderFactsC(void);
int32_t gfCallAnyArgsFromC(const VwRtns* table);
}

namespace {

#define FACT_SIZE(T)                                                                                                   \
    { "sizeof " #T, sizeof(T) }
#define FACT_AT(T, m)                                                                                                  \
    { #T "." #m, offsetof(T, m) }

const std::map<std::string, size_t> kCxxFacts = {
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
    {"sizeof enum GfBreakCode", sizeof(GfBreakCode)},
};

TEST(PublicHeader, CAndCxxLayEveryRecordOutAlike) {
    std::map<std::string, size_t> cFacts;
    for (const GfFactC* f = gfHeaderFactsC(); f->name != nullptr; ++f) cFacts[f->name] = f->value;
    EXPECT_EQ(cFacts, kCxxFacts);
}

TEST(PublicHeader, RoutinesTakingAnyArgumentsAreCallableFromCAndCxx) {
    const FhFilter* filter = fx::filter();
    ASSERT_NE(filter, nullptr);
    const VwRtns* table = fhFilterRoutines(filter);
    EXPECT_EQ(gfCallAnyArgsFromC(table), 0);

    VwDoSpecialFn special = nullptr;
    gfToFunction(&special, table->entry[VW_DO_SPECIAL_4]);
    ASSERT_NE(special, nullptr);
    EXPECT_EQ(special(), 0);
    EXPECT_EQ(special(1, table, 2.5, "three", uint64_t{4}), 0);
    SODummyFn dummy = nullptr;
    gfToFunction(&dummy, table->entry[VW_SO_DUMMY]);
    ASSERT_NE(dummy, nullptr);
    dummy(GF_BREAK_ROW, 0, uint64_t{0}, uint64_t{0});
}

} // namespace

// The public headers as a C++ host sees them, held against what the same
// headers give a C11 host (header_c_test.c, linked in): a record laid out
// differently in the two languages would corrupt every call across the line.
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstring>
#include <map>
#include <string>

#include "giffilter/document.h"
#include "giffilter/filterhost.h"
#include "giffilter/filterhost_testing.h"
#include "giffilter/giffilter.h"
#include "support/filter_fixture.h"

// Fixes the layouts the two languages must share, first by compile-time assertions and then by
// tests that call functions compiled as C. One test gathers the sizes and offsets measured by C
// into a map and compares it with the map built here. Another passes the filter's routine table to
// C and then calls through it from C++. The last drives a session to its end, reads its records
// through both languages, then restores an altered save record and reads the resulting cause of
// failure.
static_assert(sizeof(GifBitmapHeader) == 52);
static_assert(offsetof(GifBitmapHeader, flags) == 40);
static_assert(offsetof(GifBitmapHeader, transparentIndex) == 48);
static_assert(offsetof(OpenInfo, openWords) == 16);
static_assert(offsetof(OpenInfo, typeName) == 24);
static_assert(sizeof(StreamHandleBlock) == 32);
// The word at offset 24 takes 8 bytes and so ends the 32-byte block exactly; a field added before
// or after it would break one of these two assertions.
static_assert(offsetof(StreamHandleBlock, stream) == 24);
static_assert(offsetof(HostStream, Close) == 0);
static_assert(offsetof(HostStream, Read) == 8);
static_assert(offsetof(HostStream, Seek) == 24);
static_assert(offsetof(HostStream, Tell) == 32);
static_assert(offsetof(HostStream, OpenRange) == 48);
static_assert(offsetof(StreamRange, start) == 8 && offsetof(StreamRange, end) == 16);
static_assert(sizeof(VwRtns) == 36 * sizeof(void*));

extern "C" {
// Must keep the same members in the same order as the C definition, because the test walks an
// array that C laid out.
struct GfFactC {
    const char* name;
    size_t value;
};
const GfFactC* gfHeaderFactsC(void);
int32_t gfCallAnyArgsFromC(const VwRtns* table);
void gfReadRecordsFromC(const GifProc* proc, const void* save, uint32_t* cause, GfDamage* damage, GfNotes* notes,
                        uint32_t* imagePos);
}

namespace {

// The key is the spelling of the arguments, so C and C++ produce equal keys only if both lists
// name a type and member identically: FhCall and args give "FhCall.args" in each.
#define FACT_SIZE(T)                                                                                                   \
    { "sizeof " #T, sizeof(T) }
#define FACT_AT(T, m)                                                                                                  \
    { #T "." #m, offsetof(T, m) }

// Needs the same entries as the C list, less its null terminator. An entry added to one list alone
// makes the maps differ, even if the layouts agree.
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
    {"sizeof enum GfBreakCode", sizeof(GfBreakCode)},
};

TEST(PublicHeader, CAndCxxLayEveryRecordOutAlike) {
    std::map<std::string, size_t> cFacts;
    // The null name ends the walk and is tested before it could be used as a string key.
    for (const GfFactC* f = gfHeaderFactsC(); f->name != nullptr; ++f) cFacts[f->name] = f->value;
    EXPECT_EQ(cFacts, kCxxFacts);
}

// C calls through entries 3 and 18, and this side through entry 4, so both compilers' calling
// sequences for variable arguments are exercised.
TEST(PublicHeader, RoutinesTakingAnyArgumentsAreCallableFromCAndCxx) {
    const FhFilter* filter = fx::Filter();
    ASSERT_NE(filter, nullptr);
    const VwRtns* table = fhFilterRoutines(filter);
    EXPECT_EQ(gfCallAnyArgsFromC(table), 0);

    VwDoSpecialFn special = nullptr;
    gfToFunction(&special, table->entry[VW_DO_SPECIAL_4]);
    ASSERT_NE(special, nullptr);
    EXPECT_EQ(special(), 0);
    // Mixes an int, a pointer, a double, a string and a 64-bit integer, so arguments of different
    // kinds are passed in one call.
    EXPECT_EQ(special(1, table, 2.5, "three", uint64_t{4}), 0);
    SODummyFn dummy = nullptr;
    gfToFunction(&dummy, table->entry[VW_SO_DUMMY]);
    ASSERT_NE(dummy, nullptr);
    dummy(GF_BREAK_ROW, 0, uint64_t{0}, uint64_t{0});
}

// The accessors read a real instance's records alike from C and C++: a file
// whose second image is stepped over (width 0), whose third ends at an early
// end code and which has no trailer; then a record naming the stepped image
// is put back, which aborts.
TEST(PublicHeader, RecordAccessorsReadTheInstanceAlikeFromCAndCxx) {
    gifw::Image whole;
    whole.width = whole.height = 2;
    whole.pixels = {0, 1, 1, 0};
    gifw::Image empty = whole;
    empty.width = 0;
    empty.pixels.clear();
    // Replaces the pixels with explicit codes, as an image of width 0 has none to encode.
    empty.codes = {{0, 8}};
    gifw::Image early = whole;
    // At minimum code size 2, code 4 clears, 1 gives one pixel and 5 ends the data, so one of the
    // 2 x 2 pixels comes from the file.
    early.codes = gifw::WithWidths(2, {4, 1, 5});
    gifw::GifWriter w;
    // No Trailer() call follows, which is what later raises the second note.
    w.Screen(2, 2, gifw::Palette(4)).WriteImage(whole).WriteImage(empty).WriteImage(early);
    const uint32_t emptyPos = uint32_t(w.Images()[1].descPos), earlyPos = uint32_t(w.Images()[2].descPos);

    fx::Session s(w.GetBytes());
    ASSERT_EQ(s.Open(), GF_OPEN_OK);
    ASSERT_EQ(s.Section(), FH_CALL_OK);
    ASSERT_EQ(s.Read(), FH_CALL_OK);
    // The stepped-over image gets no section of its own, so this second section is the third
    // image, as the saved position confirms below.
    ASSERT_EQ(s.Section(), FH_CALL_OK);
    std::array<uint8_t, GF_SAVE_SIZE> record = s.Save(); // names the section's image
    ASSERT_EQ(s.Read(), FH_CALL_OK);
    ASSERT_EQ(s.LastBreak(), GF_BREAK_END_OF_FILE);

    uint32_t cause = 0, imagePos = 0;
    GfDamage damage{};
    GfNotes notes{};
    gfReadRecordsFromC(s.Proc(), record.data(), &cause, &damage, &notes, &imagePos);
    EXPECT_EQ(imagePos, earlyPos);
    EXPECT_EQ(gfSaveImagePos(record.data()), imagePos);
    EXPECT_EQ(damage.end, uint32_t(GF_END_EARLY_CODE));
    EXPECT_EQ(damage.pixelsFromData, 1u);
    const GfDamage cxxDamage = gfProcDamage(s.Proc());
    // Compares the whole record, so fields not checked by name must agree too.
    EXPECT_EQ(std::memcmp(&cxxDamage, &damage, sizeof damage), 0);
    ASSERT_EQ(notes.count, 2u);
    // Each kind sets the bit of its own number, while the ring keeps the notes in the order they
    // arose: the empty image, then the missing trailer.
    EXPECT_EQ(notes.kinds, 1u << GF_NOTE_NO_PIXELS | 1u << GF_NOTE_NO_TRAILER);
    EXPECT_EQ(notes.ring[0].kind, uint32_t(GF_NOTE_NO_PIXELS));
    EXPECT_EQ(notes.ring[0].position, emptyPos);
    EXPECT_EQ(notes.ring[1].kind, uint32_t(GF_NOTE_NO_TRAILER));
    const GfNotes cxxNotes = gfProcNotes(s.Proc());
    EXPECT_EQ(std::memcmp(&cxxNotes, &notes, sizeof notes), 0);
    EXPECT_EQ(cause, uint32_t(GF_FATAL_NONE));

    // Overwrites only the position inside the saved bytes; memcpy avoids relying on the alignment
    // of a byte array.
    std::memcpy(record.data() + GF_SAVE_IMAGE_POS_OFFSET, &emptyPos, sizeof emptyPos);
    s.Restore(record);
    // The altered position shows its effect here, when the next section is asked for, and the
    // cause changes from none to the empty image.
    ASSERT_EQ(s.Section(), FH_CALL_ABORTED);
    gfReadRecordsFromC(s.Proc(), record.data(), &cause, &damage, &notes, &imagePos);
    EXPECT_EQ(cause, uint32_t(GF_FATAL_EMPTY_IMAGE));
    EXPECT_EQ(gfProcFatalCause(s.Proc()), cause);
    EXPECT_EQ(imagePos, emptyPos);
}

} // namespace

// The frame around the GIF reading: the entry table by interface version,
// the information items, output routine registration, the instance and
// per-host blocks, the save record exchange and the exported names.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "gif/gif_state.h"
#include "giffilter/filterhost.h"
#include "giffilter/filterhost_testing.h"
#include "support/filter_fixture.h"
#include "support/gif_writer.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Distinct bodies keep the linker from folding them into one address.
volatile int gFakeCalled = -1;
// Writing N through a volatile gives each instantiation a different store, so two values of N
// cannot end up with identical machine code.
template <int N>
void FakeRoutine() {
    gFakeCalled = N;
}
// Expands the sequence 0, 1, 2, ... into &FakeRoutine<0>, &FakeRoutine<1>, ..., so the index into
// the array is also the template argument.
template <int... N>
constexpr std::array<SORoutine, sizeof...(N)> MakeFakes(std::integer_sequence<int, N...>) {
    return {&FakeRoutine<N>...};
}
// fakes[i] is a routine of our own, a different address for each i.
const auto fakes = MakeFakes(std::make_integer_sequence<int, 146>());

// Looks a name up and gives it the wanted function type. A name the library lacks comes back as a
// null pointer, since dlsym returns null for it and the bits are copied unchanged.
template <class Fn>
Fn Symbol(void* lib, const char* name) {
    void* address = dlsym(lib, name);
    Fn fn = nullptr;
    // The copy below is only meaningful when an object pointer and a function pointer have the
    // same size.
    static_assert(sizeof fn == sizeof address);
    // Copies the bits because C++ gives no unconditional cast from void* to a function pointer.
    std::memcpy(&fn, &address, sizeof fn);
    return fn;
}

// The library's entry points, looked up by name.
struct Library {
    // Null until SetUpTestSuite has loaded the library; SetUp takes a null handle as a failed
    // load.
    void* handle = nullptr;
    VwGetRtnsFn getRtns = nullptr;
    VwAllocProcFn allocProc = nullptr;
    VwFreeProcFn freeProc = nullptr;
    VwLocalUpFn localUp = nullptr;
    VwLocalDownFn localDown = nullptr;
    VwSetSoRtnFn setSoRtn = nullptr;
    VwSetUserFn setUser = nullptr;
    VwGetDataFn getData = nullptr;
    VwSetDataFn setData = nullptr;
    VwGetInfoFn getInfo = nullptr;
    VwDoSpecialFn doSpecial = nullptr;
    SODummyFn soDummy = nullptr;

    // The raw address, for comparison with table entries, which are void* and not typed functions.
    void* Address(const char* name) const { return dlsym(handle, name); }
    // The cast serves comparison with slot contents, which have type SORoutine; nothing here calls
    // the dummy through the cast type.
    SORoutine Dummy() const { return reinterpret_cast<SORoutine>(soDummy); }
};

// Copies the raw bytes, so a comparison covers padding and unnamed regions as well as the fields a
// test knows about.
Bytes BytesOf(const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    return Bytes(b, b + n);
}
// A snapshot of a whole instance. The tests take one before a call, patch in the bytes that should
// change and compare it with a second snapshot, which also catches stray writes.
Bytes ProcBytes(const GifProc* proc) { return BytesOf(proc, sizeof(GifProc)); }

// Reads a field of a block by byte offset, without needing its type to be defined here. The memcpy
// avoids alignment and aliasing trouble; the caller must know that offset + sizeof(T) lies inside
// the block.
template <class T>
T ReadAt(const void* block, size_t offset) {
    T value;
    std::memcpy(&value, static_cast<const uint8_t*>(block) + offset, sizeof value);
    return value;
}

// GifLocal, as the host may rely on it.
constexpr size_t kLocalHostValue = 24;
constexpr size_t kLocalSelf = 32;
constexpr size_t kLocalBuf = 40;
constexpr size_t kLocalBufSize = 48;
// The end of the last field known here, 48 + 4. It is a lower bound for the size of the block,
// which may be larger.
constexpr size_t kLocalMinSize = 52;

// Ids 1..144 to slots, in runs of consecutive ids; 119 and 120 are ignored.
struct SlotRun {
    // An id in firstId..lastId, both included, goes to firstSlot + (id - firstId). In the run {2,
    // 26, 6}, id 5 goes to 6 + 3 = slot 9.
    int firstId, lastId, firstSlot;
};
// Together the runs hold 142 ids and fill slots 0..143 except 126 and 127. When changing a run,
// keep both the ids and the slots free of overlaps; EveryIdLandsInItsOwnSlot checks the slots
// before it uses the table.
constexpr SlotRun kSlotRuns[] = {
    {1, 1, 0},       {2, 26, 6},      {27, 30, 33},    {31, 35, 42},    {36, 69, 48},   {70, 75, 83},
    {76, 103, 90},   {104, 104, 47},  {105, 108, 118}, {109, 112, 38},  {113, 113, 37}, {114, 114, 89},
    {115, 118, 122}, {121, 121, 128}, {122, 122, 82},  {123, 128, 129}, {129, 129, 3},  {130, 130, 135},
    {131, 132, 4},   {133, 134, 136}, {135, 136, 31},  {137, 137, 138}, {138, 139, 1},  {140, 140, 139},
    {141, 142, 141}, {143, 143, 140}, {144, 144, 143},
};
// Negative, so it cannot be mistaken for a slot, as slots count from 0.
constexpr int kIgnored = -1;

// slotOf[id] for ids 0..144; kIgnored where no slot takes the id.
std::array<int, GF_ROUTINE_ID_MAX + 1> SlotTable() {
    std::array<int, GF_ROUTINE_ID_MAX + 1> slotOf;
    // A local std::array of int starts with indeterminate values, so the fill must come first. Ids
    // outside the runs, which are 0, 119 and 120, keep this value.
    slotOf.fill(kIgnored);
    for (const SlotRun& run : kSlotRuns)
        for (int id = run.firstId; id <= run.lastId; ++id) slotOf[id] = run.firstSlot + (id - run.firstId);
    return slotOf;
}

// Byte position of a slot counted from the start of GifProc, which is where a ProcBytes snapshot
// starts too, so it can be used directly as an index into one.
size_t SlotOffset(int slot) { return offsetof(GifProc, host.slots) + sizeof(SORoutine) * static_cast<size_t>(slot); }

// The heap's count of blocks still allocated. Tests read it before and after a call: an equal
// count means that whatever was allocated in between was given back.
uint64_t LiveBlocks() {
    FhHeapStats stats;
    fhHeapStats(&stats);
    return stats.liveBlocks;
}

// Shares one loaded library among the tests, while proc_ and local_ belong to a single test. A
// test that stores its blocks in these two members leaves their release to TearDown; one that
// keeps them in local variables must release them itself.
class Frame : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // RTLD_NOW resolves the undefined symbols during the load, so a missing import fails here
        // and not at a later call. RTLD_LOCAL keeps the library's names out of the lookup of
        // libraries loaded afterwards.
        lib_.handle = dlopen(GIFFILTER_LIB_PATH, RTLD_NOW | RTLD_LOCAL);
        // Only prints and leaves the handle null. The failure is reported by the assertion in
        // SetUp, which stops each test before its body runs.
        if (lib_.handle == nullptr) {
            std::fprintf(stderr, "dlopen %s: %s\n", GIFFILTER_LIB_PATH, dlerror());
            return;
        }
        lib_.getRtns = Symbol<VwGetRtnsFn>(lib_.handle, "VwGetRtns");
        lib_.allocProc = Symbol<VwAllocProcFn>(lib_.handle, "VwAllocProc");
        lib_.freeProc = Symbol<VwFreeProcFn>(lib_.handle, "VwFreeProc");
        lib_.localUp = Symbol<VwLocalUpFn>(lib_.handle, "VwLocalUp");
        lib_.localDown = Symbol<VwLocalDownFn>(lib_.handle, "VwLocalDown");
        lib_.setSoRtn = Symbol<VwSetSoRtnFn>(lib_.handle, "VwSetSoRtn");
        lib_.setUser = Symbol<VwSetUserFn>(lib_.handle, "VwSetUser");
        lib_.getData = Symbol<VwGetDataFn>(lib_.handle, "VwGetData");
        lib_.setData = Symbol<VwSetDataFn>(lib_.handle, "VwSetData");
        lib_.getInfo = Symbol<VwGetInfoFn>(lib_.handle, "VwGetInfo");
        lib_.doSpecial = Symbol<VwDoSpecialFn>(lib_.handle, "VwDoSpecial");
        lib_.soDummy = Symbol<SODummyFn>(lib_.handle, "SODummy");
    }

    void SetUp() override {
        ASSERT_NE(lib_.handle, nullptr) << "the filter library did not load";
        // The options are global to the process, so a buffer size set elsewhere would otherwise
        // change what VwLocalUp allocates here.
        fhOptionsUnset(fhGlobalOptions(), GF_OPTION_LOCAL_BUF_KIB);
    }
    void TearDown() override {
        // Cancels a failure that a test armed, as AllocProcGivesNullWhenTheHeapRefuses does, so
        // that it cannot carry over into the next test.
        fhHeapFailNth(0);
        fhOptionsUnset(fhGlobalOptions(), GF_OPTION_LOCAL_BUF_KIB);
        if (local_ != nullptr) {
            // VwLocalDown hands the host value back through its second argument; the value is of
            // no use during cleanup but needs somewhere to go.
            uint64_t ignored = 0;
            lib_.localDown(local_, &ignored);
        }
        if (proc_ != nullptr) lib_.freeProc(proc_);
    }

    // A GifProc after VwAllocProc and VwLocalUp, as a host sets one up.
    GifProc* Instance() {
        // Both results go into members, so TearDown releases them even when the test stops at a
        // failed assertion. VwLocalUp has to come second because it fills the slots of the
        // instance it is given.
        proc_ = lib_.allocProc();
        // EXPECT and not ASSERT, because a fatal assertion can only be used in a function
        // returning void. The callers therefore check the returned pointer again with ASSERT_NE.
        EXPECT_NE(proc_, nullptr);
        if (proc_ != nullptr) lib_.localUp(0, &local_, proc_);
        return proc_;
    }

    // Static because SetUpTestSuite runs before a fixture object exists and its result has to
    // outlast the individual tests.
    static Library lib_;
    GifProc* proc_ = nullptr;
    GifLocal* local_ = nullptr;
};
Library Frame::lib_;

// A recognisable non-null value placed where the library may write. Afterwards it tells a position
// that was left alone from one that was set to null.
void* const kHostMarker = reinterpret_cast<void*>(uintptr_t{0xA5A5A5A5A5A5A5A5});

// Builds the expected table from the flags of a case and compares position by position. For
// version 23, positions 0..18 are filled, 19..22 are null, 23..33 keep the marker, and 34 and 35
// are null.
TEST_F(Frame, EntryTableIsFilledByInterfaceVersion) {
    struct Case {
        uint16_t version;
        bool writesEntries; // positions 0..17
        bool writes18;
        bool nulls19to22;
        bool nulls23to33;
    };
    // The versions stand on both sides of each threshold: 0 and 1, 18 and 19, 22 and 23, 29 and
    // 30, with 65535 as the largest value a uint16_t holds.
    const Case cases[] = {
        {0, false, false, false, false}, {1, true, false, false, false}, {18, true, false, false, false},
        {19, true, true, false, false},  {22, true, true, false, false}, {23, true, true, true, false},
        {29, true, true, true, false},   {30, true, true, true, true},   {65535, true, true, true, true},
    };
    // Names for positions 0..14 in table order. VwDoSpecial stands at both 3 and 4, and from
    // version 19 on at 18 as well.
    const char* const entries[15] = {
        "VwStreamOpen", "VwStreamSection", "VwStreamRead", "VwDoSpecial", "VwDoSpecial",
        "VwGetInfo",    "VwGetData",       "VwSetData",    "VwLocalUp",   "VwLocalDown",
        "VwAllocProc",  "VwFreeProc",      "VwSetUser",    "VwSetSoRtn",  "VwStreamClose",
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("version " + std::to_string(c.version));
        std::array<void*, VW_RTNS_COUNT> expected;
        // Starts from "nothing written"; each flag below then overrides only its own range of
        // positions.
        expected.fill(kHostMarker);
        if (c.writesEntries) {
            for (int p = 0; p < 15; ++p) expected[p] = lib_.Address(entries[p]);
            expected[15] = expected[16] = nullptr;
            expected[17] = lib_.Address("SODummy");
        }
        if (c.writes18) expected[18] = lib_.Address("VwDoSpecial");
        if (c.nulls19to22)
            for (int p = 19; p <= 22; ++p) expected[p] = nullptr;
        if (c.nulls23to33)
            for (int p = 23; p <= 33; ++p) expected[p] = nullptr;
        // These two are expected to be null whatever the version, even for version 0, which leaves
        // the rest of the table alone.
        expected[34] = expected[35] = nullptr;

        VwRtns table;
        // Filled in before the call, so that a position the library skips can be told from one it
        // sets to null.
        for (void*& e : table.entry) e = kHostMarker;
        lib_.getRtns(&table, c.version);
        for (int p = 0; p < VW_RTNS_COUNT; ++p) EXPECT_EQ(table.entry[p], expected[p]) << "position " << p;
    }
}

TEST_F(Frame, InformationItemsWriteExactlyTheirBytes) {
    // Low byte first: 472 is 0x01D8 and becomes D8 01.
    const auto u16 = [](uint16_t v) { return Bytes{static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}; };
    // The + 1 includes the terminating zero, so the item must write that byte too.
    const auto text = [](const char* s) { return Bytes(s, s + std::strlen(s) + 1); };
    struct Case {
        uint16_t item;
        int32_t result;
        Bytes written;
    };
    // Items 1 to 13 are answered with 1; item 0 and the two items past 13 give 0 and must leave
    // the buffer untouched. Item 12 is the value 0x12345678 with its low byte first.
    const Case cases[] = {
        {0, 0, {}},
        {1, 1, u16(96)},
        {2, 1, u16(472)},
        {3, 1, u16(52)},
        {4, 1, u16(400)},
        {5, 1, u16(440)},
        {6, 1, u16(1)},
        {7, 1, u16(1503)},
        {8, 1, text("Jun 13 2015")},
        {9, 1, text("19:51:00")},
        {10, 1, u16(0)},
        {11, 1, u16(0)},
        {12, 1, {0x78, 0x56, 0x34, 0x12}},
        {13, 1, {0, 0, 0, 0}},
        {14, 0, {}},
        {65535, 0, {}},
    };
    constexpr uint8_t kMarker = 0xCD;
    for (const Case& c : cases) {
        SCOPED_TRACE("item " + std::to_string(c.item));
        // Longer than the longest answer, the 11 characters and terminator of item 8. The marker
        // differs from zero, so the four zero bytes of item 13 are seen to be written.
        Bytes buffer(32, kMarker);
        EXPECT_EQ(lib_.getInfo(buffer.data(), c.item), c.result);
        Bytes expected = c.written;
        // Extends the expected answer with marker bytes to the full buffer length, which makes an
        // answer that is too long fail just like one that is too short.
        expected.resize(buffer.size(), kMarker);
        EXPECT_EQ(buffer, expected);
    }
}

TEST_F(Frame, AllocProcClearsAllButTheSelfPointer) {
    proc_ = lib_.allocProc();
    ASSERT_NE(proc_, nullptr);
    Bytes expected(sizeof(GifProc), 0);
    // The one non-zero part: the block's own address, stored in its self field. VwFreeProc relies
    // on it.
    std::memcpy(expected.data() + offsetof(GifProc, self), &proc_, sizeof proc_);
    EXPECT_EQ(ProcBytes(proc_), expected);
}

TEST_F(Frame, AllocProcGivesNullWhenTheHeapRefuses) {
    const uint64_t before = LiveBlocks();
    // Makes the next allocation fail, which is the one VwAllocProc needs for its block.
    fhHeapFailNth(1);
    EXPECT_EQ(lib_.allocProc(), nullptr);
    EXPECT_EQ(LiveBlocks(), before);
}

TEST_F(Frame, FreeProcFreesThroughTheSelfPointer) {
    const uint64_t before = LiveBlocks();
    // Kept out of proc_ on purpose: the block is freed through the copy below, and TearDown would
    // otherwise free it a second time.
    GifProc* proc = lib_.allocProc();
    ASSERT_NE(proc, nullptr);
    // A copy elsewhere carries the same self pointer: freeing it frees the original.
    auto copy = std::make_unique<GifProc>();
    std::memcpy(static_cast<void*>(copy.get()), proc, sizeof(GifProc));
    lib_.freeProc(copy.get());
    EXPECT_EQ(LiveBlocks(), before);
}

TEST_F(Frame, LocalUpDefaultsEverySlotButTwo) {
    proc_ = lib_.allocProc();
    ASSERT_NE(proc_, nullptr);
    // Shows the order a host has to keep: VwLocalUp first, registrations after it.
    lib_.setSoRtn(1, fakes[1], proc_); // registered too early: overwritten
    lib_.localUp(0, &local_, proc_);
    ASSERT_NE(local_, nullptr);
    for (int slot = 0; slot < GF_SLOT_COUNT; ++slot) {
        // Slots 126 and 127 are the two that no routine id reaches in kSlotRuns; they are set to
        // null and not to the dummy.
        const SORoutine expected = (slot == 126 || slot == 127) ? nullptr : lib_.Dummy();
        EXPECT_EQ(proc_->host.slots[slot], expected) << "slot " << slot;
    }
    // The bytes ahead of the slots were zeroed by VwAllocProc and have to be zero still.
    const Bytes state = BytesOf(proc_, offsetof(GifProc, host.slots));
    EXPECT_EQ(state, Bytes(state.size(), 0)) << "VwLocalUp touches only the slots";
    EXPECT_EQ(proc_->host.user1, 0u);
    EXPECT_EQ(proc_->host.user2, 0u);
    EXPECT_EQ(proc_->self, proc_);
}

TEST_F(Frame, LocalUpSizesItsBufferFromOption112) {
    struct Case {
        bool readable;
        uint32_t kib;
        uint32_t bufSize;
    };
    // The option counts in units of 1024 bytes, so 5 gives 5120. When it cannot be read the buffer
    // has 2048 bytes.
    const Case cases[] = {{false, 0, 2048}, {true, 5, 5120}, {true, 1, 1024}, {true, 64, 65536}};
    proc_ = lib_.allocProc();
    ASSERT_NE(proc_, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.readable ? "option 112 = " + std::to_string(c.kib) : std::string("option 112 unreadable"));
        if (c.readable)
            fhOptionsSet(fhGlobalOptions(), GF_OPTION_LOCAL_BUF_KIB, c.kib);
        else
            fhOptionsUnset(fhGlobalOptions(), GF_OPTION_LOCAL_BUF_KIB);
        // Taken after the option has been changed, so the difference to the second reading belongs
        // to VwLocalUp alone.
        FhHeapStats before;
        fhHeapStats(&before);
        const uint64_t hostValue = 0x0123456789ABCDEF;
        GifLocal* local = nullptr;
        lib_.localUp(hostValue, &local, proc_);
        ASSERT_NE(local, nullptr);
        FhHeapStats after;
        fhHeapStats(&after);

        EXPECT_EQ(ReadAt<uint32_t>(local, 0), 0u);
        EXPECT_EQ(ReadAt<uint32_t>(local, 4), 0u);
        EXPECT_EQ(ReadAt<uint64_t>(local, 8), 0u);
        EXPECT_EQ(ReadAt<uint64_t>(local, kLocalHostValue), hostValue);
        EXPECT_EQ(ReadAt<void*>(local, kLocalSelf), static_cast<void*>(local));
        EXPECT_NE(ReadAt<void*>(local, kLocalBuf), nullptr);
        EXPECT_EQ(ReadAt<uint32_t>(local, kLocalBufSize), c.bufSize);
        EXPECT_EQ(after.liveBlocks, before.liveBlocks + 2) << "the block and its buffer";
        // At least the buffer plus the known part of the block, for example 5120 + 52 = 5172
        // bytes. An inequality, since the block may extend past its last known field.
        EXPECT_GE(after.liveBytes - before.liveBytes, c.bufSize + kLocalMinSize);

        uint64_t back = 0;
        lib_.localDown(local, &back);
        EXPECT_EQ(back, hostValue);
        FhHeapStats down;
        fhHeapStats(&down);
        // Blocks and bytes are both back at the earlier figures, so the buffer was released along
        // with the block that points to it.
        EXPECT_EQ(down.liveBlocks, before.liveBlocks);
        EXPECT_EQ(down.liveBytes, before.liveBytes);
    }
}

TEST_F(Frame, LocalUpLeavesNothingAllocatedWhenTheHeapRefuses) {
    // 1: the GifLocal itself; 2: its buffer.
    for (uint64_t failing : {1u, 2u}) {
        SCOPED_TRACE("allocation " + std::to_string(failing) + " fails");
        GifProc* proc = lib_.allocProc();
        ASSERT_NE(proc, nullptr);
        // Counted after the instance is allocated, so an unchanged figure means that just the
        // instance is left.
        const uint64_t before = LiveBlocks();
        // Not null beforehand, so the null expected below must have been written by the failing
        // VwLocalUp.
        GifLocal* local = static_cast<GifLocal*>(kHostMarker);
        fhHeapFailNth(failing);
        lib_.localUp(7, &local, proc);
        // Disarmed before the checks and the next round, whose VwAllocProc must succeed.
        fhHeapFailNth(0);
        EXPECT_EQ(local, nullptr);
        EXPECT_EQ(LiveBlocks(), before);
        // The slots are filled even when VwLocalUp fails to allocate, so a failed call still
        // changes the instance.
        for (int slot = 0; slot < GF_SLOT_COUNT; ++slot) {
            const SORoutine expected = (slot == 126 || slot == 127) ? nullptr : lib_.Dummy();
            EXPECT_EQ(proc->host.slots[slot], expected) << "slot " << slot;
        }
        lib_.freeProc(proc);
    }
}

TEST_F(Frame, LocalDownGivesBackTheHostValue) {
    proc_ = lib_.allocProc();
    ASSERT_NE(proc_, nullptr);
    const uint64_t before = LiveBlocks();
    // Zero, one, a value using both the highest and the lowest bit, and all bits set. Passing the
    // value through 32 bits would lose the top bit of the third.
    for (uint64_t value : {uint64_t{0}, uint64_t{1}, uint64_t{0x8000000000000001}, ~uint64_t{0}}) {
        GifLocal* local = nullptr;
        lib_.localUp(value, &local, proc_);
        ASSERT_NE(local, nullptr);
        // Differs from the values tried, so even a returned 0 has to be written by the call.
        uint64_t back = 0x5555;
        lib_.localDown(local, &back);
        EXPECT_EQ(back, value);
        EXPECT_EQ(LiveBlocks(), before);
    }
}

TEST_F(Frame, EveryIdLandsInItsOwnSlot) {
    const auto slotOf = SlotTable();
    // The runs must cover 142 distinct slots, none of them 126 or 127.
    std::set<int> used;
    // Collecting into a set drops duplicates, so two ids sharing a slot would make the count fall
    // below 142. This checks the table itself before the library is measured against it.
    for (int id = 1; id <= GF_ROUTINE_ID_MAX; ++id)
        if (slotOf[id] != kIgnored) used.insert(slotOf[id]);
    ASSERT_EQ(used.size(), 142u);
    ASSERT_FALSE(used.count(126) || used.count(127));

    GifProc* proc = Instance();
    ASSERT_NE(proc, nullptr);
    for (int id = 1; id <= GF_ROUTINE_ID_MAX; ++id) {
        SCOPED_TRACE("id " + std::to_string(id));
        // Taken anew for each id, so routines registered in earlier rounds are part of the
        // expectation and must survive the later calls.
        Bytes expected = ProcBytes(proc);
        if (slotOf[id] != kIgnored)
            std::memcpy(expected.data() + SlotOffset(slotOf[id]), &fakes[id], sizeof(SORoutine));
        // Called for the ignored ids as well; their expectation was not patched, so the instance
        // has to stay as it was.
        lib_.setSoRtn(static_cast<int16_t>(id), fakes[id], proc);
        EXPECT_EQ(ProcBytes(proc), expected);
    }
}

TEST_F(Frame, IdsOutOfRangeChangeNothing) {
    GifProc* proc = Instance();
    ASSERT_NE(proc, nullptr);
    const Bytes before = ProcBytes(proc);
    // Both neighbours of the valid range, 0 and 145, a negative id, the limits of int16_t, and the
    // two ids inside the range that have no slot.
    for (int16_t id :
         {int16_t{0}, int16_t{-1}, int16_t{145}, int16_t{32767}, int16_t{-32768}, int16_t{119}, int16_t{120}}) {
        // The null routine is tried too, because for a valid id null means "store the dummy"; for
        // these ids even that must not happen.
        for (SORoutine routine : {fakes[0], SORoutine{nullptr}}) {
            lib_.setSoRtn(id, routine, proc);
            EXPECT_EQ(ProcBytes(proc), before) << "id " << id << (routine ? "" : " with a null routine");
        }
    }
}

TEST_F(Frame, NullRoutineStoresTheDummy) {
    GifProc* proc = Instance();
    ASSERT_NE(proc, nullptr);
    lib_.setSoRtn(SO_BREAK, fakes[SO_BREAK], proc);
    // Confirms that the routine really sits in slot 9 first; otherwise the dummy left by VwLocalUp
    // would satisfy the final check.
    ASSERT_EQ(proc->host.slots[9], fakes[SO_BREAK]);
    lib_.setSoRtn(SO_BREAK, nullptr, proc);
    EXPECT_EQ(proc->host.slots[9], lib_.Dummy());
}

TEST_F(Frame, RegisteringAgainReplaces) {
    GifProc* proc = Instance();
    ASSERT_NE(proc, nullptr);
    // Id 138 opens the run {138, 139, 1}, so it lands in slot 1.
    lib_.setSoRtn(138, fakes[1], proc);
    lib_.setSoRtn(138, fakes[2], proc);
    EXPECT_EQ(proc->host.slots[1], fakes[2]);
}

TEST_F(Frame, SetUserStoresBothWords) {
    GifProc* proc = Instance();
    ASSERT_NE(proc, nullptr);
    Bytes expected = ProcBytes(proc);
    const uint64_t user1 = 0x1122334455667788, user2 = 0xFFEEDDCCBBAA9900;
    // Both values are patched into a snapshot of the whole instance, so swapped words or a write
    // beyond them would show.
    std::memcpy(expected.data() + offsetof(GifProc, host.user1), &user1, sizeof user1);
    std::memcpy(expected.data() + offsetof(GifProc, host.user2), &user2, sizeof user2);
    lib_.setUser(user1, user2, proc);
    EXPECT_EQ(ProcBytes(proc), expected);
}

TEST_F(Frame, SaveRecordExchangeTouchesExactly96Bytes) {
    GifProc* proc = Instance();
    ASSERT_NE(proc, nullptr);
    constexpr size_t kGuard = 16;
    constexpr uint8_t kMarker = 0xEE;
    Bytes record(GF_SAVE_SIZE);
    // Multiplying by the odd number 7 makes the 96 bytes all different: 1, 8, 15, ..., 154. None
    // equals the marker 0xEE, so a shifted or short copy cannot go unnoticed.
    for (size_t i = 0; i < record.size(); ++i) record[i] = static_cast<uint8_t>(i * 7 + 1);

    // The record sits between two guards of 16 marker bytes. If VwSetData copied past the record,
    // marker bytes would turn up in the instance.
    Bytes in(GF_SAVE_SIZE + 2 * kGuard, kMarker);
    std::copy(record.begin(), record.end(), in.begin() + kGuard);
    Bytes expected = ProcBytes(proc);
    // The save record is the first 96 bytes of GifProc itself, so the expected instance differs
    // only there.
    std::copy(record.begin(), record.end(), expected.begin());
    lib_.setData(in.data() + kGuard, proc);
    EXPECT_EQ(ProcBytes(proc), expected) << "VwSetData writes the first 96 bytes and nothing else";

    Bytes out(GF_SAVE_SIZE + 2 * kGuard, kMarker);
    lib_.getData(out.data() + kGuard, proc);
    // Comparing whole buffers covers the guards as well, so a write before or after the 96 bytes
    // fails too.
    EXPECT_EQ(out, in) << "VwGetData gives back the 96 bytes and writes no more";
    EXPECT_EQ(ProcBytes(proc), expected) << "VwGetData leaves the instance alone";
}

TEST_F(Frame, DoSpecialAnswersZeroToAnything) {
    EXPECT_EQ(lib_.doSpecial(), 0);
    EXPECT_EQ(lib_.doSpecial(1), 0);
    // Mixes pointers, a negative number, a double and a 64-bit value: the answer must not depend
    // on the number or the types of the arguments.
    EXPECT_EQ(lib_.doSpecial(nullptr, -1, 2.5, ~uint64_t{0}, "text"), 0);
    // With the dummy there is no result to compare; the calls only have to return, with or without
    // arguments.
    lib_.soDummy();
    lib_.soDummy(1, 2, 3, 4, 5, 6, 7, 8);
}

TEST_F(Frame, AliasesShareTheirRoutines) {
    const std::pair<const char*, const char*> aliases[] = {
        {"VwStreamSeek", "VwDoSpecial"}, {"VwStreamTell", "VwDoSpecial"}, {"VwStreamReadRecord", "SODummy"},
        {"VwGetSectionData", "SODummy"}, {"VwSetSectionData", "SODummy"},
    };
    for (const auto& [alias, routine] : aliases) {
        // Checked first, because two names that are both missing would be null and so compare as
        // equal.
        ASSERT_NE(lib_.Address(alias), nullptr) << alias;
        EXPECT_EQ(lib_.Address(alias), lib_.Address(routine)) << alias;
    }
}

// Output lines of a command; empty when it cannot run.
std::vector<std::string> LinesOf(const std::string& command) {
    std::vector<std::string> lines;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return lines;
    char line[1024];
    // fgets stops at a full buffer, so a line of 1024 characters or more arrives as several
    // entries.
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::string s(line);
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
        lines.push_back(s);
    }
    pclose(pipe);
    return lines;
}

struct DynamicSymbol {
    std::string type, name;
};

// `nm -D` lines: "[address] type name[@version]".
std::vector<DynamicSymbol> DynamicSymbols(const char* which) {
    std::vector<DynamicSymbol> symbols;
    for (const std::string& line : LinesOf(std::string("nm -D ") + which + " '" + GIFFILTER_LIB_PATH + "'")) {
        std::istringstream fields(line);
        std::vector<std::string> words;
        for (std::string w; fields >> w;) words.push_back(w);
        // Blank lines and single words do not describe a symbol.
        if (words.size() < 2) continue;
        std::string name = words.back();
        // Cuts off a version suffix, so "Name@@V" becomes "Name". Without an '@', find returns
        // npos and substr keeps the whole name.
        name = name.substr(0, name.find('@'));
        // Counts from the end because undefined symbols have no address: "U name" has its type
        // first, "address T name" second.
        symbols.push_back({words[words.size() - 2], name});
    }
    return symbols;
}

TEST_F(Frame, ExportsExactlyTheEntryPointNames) {
    const std::set<std::string> expected = {
        "SODummy",         "VwAllocProc",      "VwDoSpecial",   "VwFreeProc",   "VwGetData",    "VwGetInfo",
        "VwGetRtns",       "VwGetSectionData", "VwLocalDown",   "VwLocalUp",    "VwSetData",    "VwSetSectionData",
        "VwSetSoRtn",      "VwSetUser",        "VwStreamClose", "VwStreamOpen", "VwStreamRead", "VwStreamReadRecord",
        "VwStreamSection", "VwStreamSeek",     "VwStreamTell",
    };
    std::set<std::string> defined;
    for (const DynamicSymbol& s : DynamicSymbols("--defined-only")) {
        if (s.type == "A") continue; // a version node, not code
        // In nm's letters T is code, W a weak symbol and i an indirect function. An exported
        // variable would show another letter and fail here.
        EXPECT_TRUE(s.type == "T" || s.type == "W" || s.type == "i") << s.name << " is of type " << s.type;
        defined.insert(s.name);
    }
    // Separates "nm produced no output" from a wrong set of names, which the comparison below
    // reports.
    ASSERT_FALSE(defined.empty()) << "nm -D gave nothing for " << GIFFILTER_LIB_PATH;
    // Equality works in both directions: a missing entry point fails, and so does an extra
    // exported helper.
    EXPECT_EQ(defined, expected);
}

TEST_F(Frame, ImportsTheHostServicesFromTheHostLayer) {
    std::set<std::string> undefined;
    for (const DynamicSymbol& s : DynamicSymbols("--undefined-only")) undefined.insert(s.name);
    // Only these three have to be present; other undefined symbols are accepted.
    for (const char* name : {"UTGetGlobalOption", "UTGetOption", "XMPSPutDocPropsImp"})
        EXPECT_TRUE(undefined.count(name)) << name << " is not an undefined import";

    bool needsHostLayer = false;
    // Looks for the name with its brackets, as readelf prints it, so a longer library name that
    // merely contains it does not count.
    for (const std::string& line : LinesOf(std::string("readelf -d '") + GIFFILTER_LIB_PATH + "'"))
        if (line.find("(NEEDED)") != std::string::npos && line.find("[" GIFFILTER_HOST_SONAME "]") != std::string::npos)
            needsHostLayer = true;
    EXPECT_TRUE(needsHostLayer) << GIFFILTER_HOST_SONAME " is not a NEEDED entry";
}

// What a host sees of the cause: the byte at GF_PROC_FATAL_CAUSE_OFFSET, read
// through the session while SOAbort runs, as the trace reads it, and after.
struct AbortWatch {
    // Filled in after fhSessionBegin returns, since the parameters that carry the address of this
    // watch are needed for that call.
    FhSession* session = nullptr;
    uint32_t causeDuringAbort = 0;
    // Called for the host calls of the session with the answer the policy chose. It returns that
    // answer unchanged, so watching does not alter the course of the decode.
    static int16_t OnCall(void* ctx, const FhCall* call, int16_t policyAnswer) {
        auto* watch = static_cast<AbortWatch*>(ctx);
        if (call->id == SO_ABORT) watch->causeDuringAbort = fhSessionFatalCause(watch->session);
        return policyAnswer;
    }
};

TEST_F(Frame, FatalCauseIsReadableAtItsPublicOffsetWhileSOAbortRunsAndAfter) {
    using gifw::Image;
    // Damaged data does not abort; a record that names an image the walk
    // steps over does, at the section start.
    Image shown;
    shown.width = shown.height = 2;
    shown.pixels = {0, 1, 1, 0};
    Image sizeTwelve = shown;
    // The image is described by its codes from here on and not by pixels.
    sizeTwelve.pixels.clear();
    sizeTwelve.minCodeSize = 12;
    sizeTwelve.codes = {{0, 8}};
    Image empty = sizeTwelve;
    empty.width = 0;
    // Brings the code size back to a valid 2, which leaves the width of 0 as the single reason for
    // the abort.
    empty.minCodeSize = 2;
    const gifw::Palette palette(4);
    const struct {
        const char* name;
        const Image& image;
        uint32_t cause;
    } cases[] = {
        {"minimum code size 12", sizeTwelve, GF_FATAL_BAD_MIN_CODE_SIZE},
        {"width 0", empty, GF_FATAL_EMPTY_IMAGE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        gifw::GifWriter w;
        // The good image comes first and the bad one second, so opening succeeds and the bad one
        // is reached only through the patched record.
        w.Screen(2, 2, palette).WriteImage(shown).WriteImage(c.image).Trailer();
        const Bytes gif = w.GetBytes();
        AbortWatch watch;
        FhParams params{};
        params.onCall = &AbortWatch::OnCall;
        params.ctx = &watch;
        watch.session = fhSessionBegin(fx::Filter(), &params);
        ASSERT_NE(watch.session, nullptr);
        HostStream* stream = fhStreamFromMemory(gif.data(), gif.size());
        // Preset to a failure value, so GF_OPEN_OK must come from the call.
        int16_t status = GF_OPEN_WRONG_TYPE_OR_NO_MEMORY;
        ASSERT_EQ(fhSessionOpen(watch.session, stream, GF_FILTER_ID, &status), FH_CALL_OK);
        EXPECT_EQ(status, GF_OPEN_OK);
        EXPECT_EQ(fhSessionFatalCause(watch.session), uint32_t(GF_FATAL_NONE));

        uint8_t record[GF_SAVE_SIZE];
        fhSessionGetData(watch.session, record);
        // Images()[1] is the second image written, the bad one; this is the position of its
        // descriptor in the file.
        const uint32_t stepped = uint32_t(w.Images()[1].descPos);
        // Takes the session's own save record and replaces only the image position, so the rest
        // stays consistent with the opened file.
        std::memcpy(record + GF_SAVE_IMAGE_POS_OFFSET, &stepped, 4);
        fhSessionSetData(watch.session, record);
        EXPECT_EQ(fhSessionSection(watch.session), FH_CALL_ABORTED);
        EXPECT_EQ(fhSessionAbortCode(watch.session), uint32_t(GF_ABORT_BAD_DATA));
        // Compared separately from the value read afterwards: the cause must already be in place
        // when the host gets the SOAbort call.
        EXPECT_EQ(watch.causeDuringAbort, c.cause);
        EXPECT_EQ(fhSessionFatalCause(watch.session), c.cause);
        // The session ends before the stream it was opened on is closed.
        fhSessionEnd(watch.session);
        stream->Close(stream);
    }
}

} // namespace

// The host layer on its own: streams, option stores, the heap, loading, and
// the session and decode driver run against a scripted stand-in filter, so
// none of it needs libgiffilter.so.
#include <dlfcn.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "giffilter/filterhost.h"
#include "giffilter/filterhost_testing.h"

namespace {

// ---- streams --------------------------------------------------------------

constexpr uint32_t kDataSize = 100000; // more than one 64 KiB file buffer

// Since 256 * 131 is a multiple of 256, i * 131 alone would repeat every 256 bytes. The i / 256
// term shifts each block by one, so byte 0 is 0 and byte 256 is 1, and a read from the
// neighbouring block shows as a mismatch.
std::vector<uint8_t> PatternBytes() {
    std::vector<uint8_t> bytes(kDataSize);
    for (uint32_t i = 0; i < kDataSize; ++i) bytes[i] = uint8_t(i * 131 + i / 256); // no 256-byte period
    return bytes;
}

// mkstemp replaces the six X characters in place, so the string returned names the file really
// created. The caller has to remove it. The checks are EXPECT, not ASSERT, because a fatal
// assertion needs a function that returns void.
std::string WriteTempFile(const std::vector<uint8_t>& bytes) {
    std::string path = ::testing::TempDir() + "host_layer_XXXXXX";
    const int fd = mkstemp(path.data());
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    close(fd);
    return path;
}

enum class Kind { Memory, File };
// GoogleTest finds this by argument-dependent lookup when it prints the test parameter, so it has
// to stay in the same namespace as Kind.
void PrintTo(Kind kind, std::ostream* os) { *os << (kind == Kind::Memory ? "memory" : "file"); }

// The count starts at 0xDEAD, so a Read that reports success without setting it gives a number the
// callers' checks do not expect.
uint32_t ReadInto(HostStream* s, uint8_t* buffer, uint32_t count) {
    uint32_t delivered = 0xDEAD;
    EXPECT_EQ(s->Read(s, buffer, count, &delivered), 0);
    return delivered;
}

uint32_t TellOf(HostStream* s) {
    uint32_t position = 0xDEAD;
    EXPECT_EQ(s->Tell(s, &position), 0);
    return position;
}

// Bounds are 64-bit offsets in the parent, with the end exclusive. sub starts as null, so a
// failing call that writes nothing returns null, and the reason is in result. The caller closes
// the stream it gets.
HostStream* OpenRange(HostStream* parent, uint64_t start, uint64_t end, int32_t* result) {
    HostStream* sub = nullptr;
    const StreamRange range{parent, start, end};
    *result = parent->OpenRange(&sub, GF_RANGE_KIND, &range, GF_RANGE_FLAG);
    return sub;
}

// Runs each TEST_P once over memory and once over a file holding the same bytes, so both stream
// kinds are held to one behaviour. The fixture owns stream_ and the temporary file; data_ is the
// reference that Expected cuts from.
class StreamTest : public ::testing::TestWithParam<Kind> {
protected:
    void SetUp() override {
        data_ = PatternBytes();
        if (GetParam() == Kind::Memory) {
            stream_ = fhStreamFromMemory(data_.data(), data_.size());
        } else {
            path_ = WriteTempFile(data_);
            stream_ = fhStreamFromFile(path_.c_str());
        }
        // A fatal failure here skips the test body, but GoogleTest still runs TearDown, which is
        // why TearDown checks for null.
        ASSERT_NE(stream_, nullptr);
    }
    // The stream is closed before its file is removed. An empty path_ means the memory kind, which
    // has no file to remove.
    void TearDown() override {
        if (stream_ != nullptr) stream_->Close(stream_);
        if (!path_.empty()) std::remove(path_.c_str());
    }

    // The bytes [at, at + n) of the data, or fewer at its end.
    std::vector<uint8_t> Expected(uint64_t at, uint32_t n) const {
        // Some steps seek beyond the data, for example to kDataSize + 1000; forming an iterator
        // there would be undefined behaviour, so those positions expect no bytes.
        if (at >= data_.size()) return {};
        // at is 64 bits wide, so at + n does not wrap. For at = 99997 and n = 10 the end is cut
        // from 100007 to 100000, which leaves three bytes.
        const uint64_t end = std::min<uint64_t>(at + n, data_.size());
        return {data_.begin() + long(at), data_.begin() + long(end)};
    }

    std::vector<uint8_t> data_;
    std::string path_;
    HostStream* stream_ = nullptr;
};

// Must differ from the GF_SEEK modes used in the steps, or a step with that mode would skip its
// seek.
constexpr int16_t kNoSeek = -1;

// Steps run in order on one stream and a kNoSeek or forward step starts where the one before it
// ended, so inserting or moving a row changes the positions expected after it.
struct ReadStep {
    const char* what;
    int16_t seekMode; // kNoSeek: read where the stream stands
    uint32_t seekOffset;
    uint32_t count;
    uint32_t delivered;
    uint32_t positionAfter;
};

// Traces one position through the table: 10, then 11, then forward by 100 to 111 and a read of 5
// to 116. A seek beyond the end succeeds and the position is kept, 100000 + 1000 = 101000, while
// reads there report success with 0 bytes and do not move it.
TEST_P(StreamTest, ReadsDeliverWhatIsLeftFromWhereSeekPutTheStream) {
    const ReadStep steps[] = {
        {"first bytes", kNoSeek, 0, 10, 10, 10},
        {"one byte after them", kNoSeek, 0, 1, 1, 11},
        {"forward seek", GF_SEEK_FORWARD, 100, 5, 5, 116},
        {"across the 64 KiB edge", GF_SEEK_FROM_START, 65530, 20, 20, 65550},
        {"larger than a buffer", GF_SEEK_FROM_START, 3, 70000, 70000, 70003},
        {"short read at the end", GF_SEEK_FROM_START, kDataSize - 3, 10, 3, kDataSize},
        {"read at the end", kNoSeek, 0, 10, 0, kDataSize},
        {"forward seek past the end", GF_SEEK_FORWARD, 1000, 10, 0, kDataSize + 1000},
        {"absolute seek past the end", GF_SEEK_FROM_START, kDataSize + 1, 1, 0, kDataSize + 1},
        {"absolute seek back", GF_SEEK_FROM_START, 7, 4, 4, 11},
    };
    for (const ReadStep& step : steps) {
        SCOPED_TRACE(step.what);
        if (step.seekMode != kNoSeek) {
            EXPECT_EQ(stream_->Seek(stream_, step.seekMode, step.seekOffset), 0);
        }
        // Taken after the seek and before the read, so the expected bytes are cut from where the
        // stream itself says it stands.
        const uint32_t at = TellOf(stream_);
        // One byte longer than the request, so buffer[delivered] exists even after a full read and
        // still holds 0xEE unless the read ran over.
        std::vector<uint8_t> buffer(step.count + 1, 0xEE);
        const uint32_t delivered = ReadInto(stream_, buffer.data(), step.count);
        // Fatal because delivered is used below as an index and as an iterator offset into buffer;
        // a wrong count could reach outside it.
        ASSERT_EQ(delivered, step.delivered);
        EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + delivered), Expected(at, step.count));
        EXPECT_EQ(buffer[delivered], 0xEE) << "wrote past what it delivered";
        EXPECT_EQ(TellOf(stream_), step.positionAfter);
    }
}

// Starts at 65000, so the read with i = 536 is the first one at offset 65536, where a 64 KiB
// buffer has to be refilled. The remaining reads check that no byte is lost or repeated there.
TEST_P(StreamTest, OneByteReadsFollowTheDataAcrossBufferRefills) {
    const uint32_t from = 65000, count = 2000;
    ASSERT_EQ(stream_->Seek(stream_, GF_SEEK_FROM_START, from), 0);
    std::vector<uint8_t> got;
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t byte = 0;
        ASSERT_EQ(ReadInto(stream_, &byte, 1), 1u);
        got.push_back(byte);
    }
    EXPECT_EQ(got, Expected(from, count));
}

// position is preset to 7 to show that the failing call leaves the output alone. After the fault
// mask is set back to 0 the stream still stands at 42, so the fault did not disturb the position.
TEST_P(StreamTest, TellFaultFailsTellWithoutWritingAndClears) {
    ASSERT_EQ(stream_->Seek(stream_, GF_SEEK_FROM_START, 42), 0);
    fhStreamSetFaults(stream_, FH_FAULT_TELL);
    uint32_t position = 7;
    EXPECT_NE(stream_->Tell(stream_, &position), 0);
    EXPECT_EQ(position, 7u);
    fhStreamSetFaults(stream_, 0);
    EXPECT_EQ(TellOf(stream_), 42u);
}

// The byte count is what was delivered, not what was asked for: 64 + 10 + 0 = 74. The read that
// delivers nothing still counts as a read.
TEST_P(StreamTest, StatsCountCallsAndDeliveredBytes) {
    uint8_t buffer[64];
    ReadInto(stream_, buffer, 64);
    stream_->Seek(stream_, GF_SEEK_FROM_START, kDataSize - 10);
    ReadInto(stream_, buffer, 64); // delivers 10
    ReadInto(stream_, buffer, 64); // delivers 0
    TellOf(stream_);
    fhStreamSetFaults(stream_, FH_FAULT_TELL);
    uint32_t position = 0;
    stream_->Tell(stream_, &position); // a failing Tell is still a call
    FhStreamStats stats{};
    fhStreamStats(stream_, &stats);
    EXPECT_EQ(stats.reads, 3u);
    EXPECT_EQ(stats.seeks, 1u);
    EXPECT_EQ(stats.tells, 2u);
    EXPECT_EQ(stats.bytesRead, 74u);
}

// Offsets in a sub-stream count from its own start: seeking to 5 reads parent byte 1005, and the
// range 10 to 20 opened on the sub-stream reads parent bytes 1010 to 1019. The parent keeps its
// own position of 50 throughout.
TEST_P(StreamTest, RangeReadsItsBytesFromZeroAndLeavesTheParentWhereItStood) {
    uint8_t head[50];
    ASSERT_EQ(ReadInto(stream_, head, 50), 50u);
    int32_t result = -1;
    HostStream* sub = OpenRange(stream_, 1000, 1100, &result);
    ASSERT_EQ(result, 0);
    ASSERT_NE(sub, nullptr);
    // Streams carry their functions as pointers, so an equal Read pointer means the same
    // implementation.
    EXPECT_EQ(sub->Read, stream_->Read) << "a sub-stream is of its parent's kind";
    EXPECT_EQ(TellOf(sub), 0u);

    std::vector<uint8_t> buffer(200);
    // Asks for 200 to show that the range, 1100 - 1000 = 100 bytes, limits the read even though
    // the parent has more data.
    ASSERT_EQ(ReadInto(sub, buffer.data(), 200), 100u);
    buffer.resize(100);
    EXPECT_EQ(buffer, Expected(1000, 100));
    EXPECT_EQ(TellOf(sub), 100u);

    ASSERT_EQ(sub->Seek(sub, GF_SEEK_FROM_START, 5), 0);
    uint8_t byte = 0;
    ASSERT_EQ(ReadInto(sub, &byte, 1), 1u);
    EXPECT_EQ(byte, data_[1005]);

    HostStream* nested = OpenRange(sub, 10, 20, &result);
    ASSERT_EQ(result, 0);
    std::vector<uint8_t> inner(10);
    ASSERT_EQ(ReadInto(nested, inner.data(), 10), 10u);
    EXPECT_EQ(inner, Expected(1010, 10));
    // Closed from the inside out, so no sub-stream is left open on a parent that is already
    // closed.
    nested->Close(nested);
    sub->Close(sub);

    EXPECT_EQ(TellOf(stream_), 50u);
    ASSERT_EQ(ReadInto(stream_, head, 50), 50u) << "closing a sub-stream leaves its parent readable";
    EXPECT_EQ(std::vector<uint8_t>(head, head + 50), Expected(50, 50));
}

// opens is 1 where the call should succeed and 0 where it should fail; readable is checked only
// for the cases that open.
struct RangeCase {
    const char* what;
    uint32_t faults;
    uint64_t start, end;
    int opens;
    uint32_t readable; // bytes the sub-stream holds when it opens
};

// Bounds beyond the parent are cut, not refused: 99990 to 100050 leaves 10 bytes, and a range
// lying wholly past the end opens with none. An empty range opens too; only an end before the
// start, or the injected fault, makes the call fail.
TEST_P(StreamTest, RangeIsClampedToTheParentAndFailsOnFaultOrReversedBounds) {
    const RangeCase cases[] = {
        {"inside", 0, 10, 30, 1, 20},
        {"end past the parent", 0, kDataSize - 10, kDataSize + 50, 1, 10},
        {"wholly past the parent", 0, kDataSize + 5, kDataSize + 9, 1, 0},
        {"empty", 0, 40, 40, 1, 0},
        {"end before start", 0, 30, 10, 0, 0},
        {"open-range fault", FH_FAULT_OPEN_RANGE, 10, 30, 0, 0},
    };
    for (const RangeCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Set for each case, with 0 for most, so that a fault from one case cannot carry over into
        // the next.
        fhStreamSetFaults(stream_, c.faults);
        // A marker that is compared but not dereferenced on failure. The OpenRange helper is not
        // used here because it starts from null and could not show a failing call that writes
        // null.
        HostStream* sub = reinterpret_cast<HostStream*>(uintptr_t(0x1234));
        const StreamRange range{stream_, c.start, c.end};
        const int32_t result = stream_->OpenRange(&sub, GF_RANGE_KIND, &range, GF_RANGE_FLAG);
        if (!c.opens) {
            EXPECT_NE(result, 0);
            EXPECT_EQ(sub, reinterpret_cast<HostStream*>(uintptr_t(0x1234))) << "out written on failure";
            continue;
        }
        ASSERT_EQ(result, 0);
        // Larger than the longest range in the table, 20 bytes, so the count delivered is set by
        // the range and not by the request.
        std::vector<uint8_t> buffer(100);
        EXPECT_EQ(ReadInto(sub, buffer.data(), 100), c.readable);
        sub->Close(sub);
    }
}

// The last argument turns the parameter into the test name's suffix; GoogleTest needs these
// suffixes to be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Kinds, StreamTest, ::testing::Values(Kind::Memory, Kind::File),
                         [](const auto& kind) { return kind.param == Kind::Memory ? "Memory" : "File"; });

// On Linux a directory can be opened for reading and fails only when it is read, so it is a
// different case from a path that does not exist.
TEST(FileStream, PathsThatAreNoReadableFileGiveNull) {
    EXPECT_EQ(fhStreamFromFile("/nonexistent/host_layer.gif"), nullptr);
    EXPECT_EQ(fhStreamFromFile(::testing::TempDir().c_str()), nullptr) << "a directory";
    EXPECT_EQ(fhStreamFromFile(nullptr), nullptr);
}

// ---- options --------------------------------------------------------------

enum class Store { Global, Own };
void PrintTo(Store store, std::ostream* os) { *os << (store == Store::Global ? "global store" : "own store"); }

// Runs the same tests on the process-wide store and on a separately created one, which are read
// through different functions. Get hides that difference from the tests.
class OptionsTest : public ::testing::TestWithParam<Store> {
protected:
    void SetUp() override { store_ = GetParam() == Store::Global ? fhGlobalOptions() : fhOptionsNew(); }
    // Clearing comes first because freeing does not empty the global store; values left in it
    // would be seen by later tests, such as the one that expects GF_OPTION_HEADER_ONLY to be unset
    // globally.
    void TearDown() override {
        fhOptionsClear(store_);
        fhOptionsFree(store_); // leaves the global store alone
    }
    // A store of its own is named by its address widened to 64 bits, while the global one needs no
    // handle.
    int32_t Get(uint32_t id, void* value, uint32_t* size) const {
        return GetParam() == Store::Global ? UTGetGlobalOption(id, value, size)
                                           : UTGetOption(uint64_t(uintptr_t(store_)), id, value, size);
    }
    FhOptions* store_ = nullptr;
};

struct OptionRead {
    const char* what;
    uint32_t size;
    int readable;
    std::vector<uint8_t> bytes; // the 16-byte buffer afterwards, from 0xEE everywhere
};

// The size passed in limits how many bytes are written. 0x01020304 arrives as 04 03 02 01; a
// 2-byte buffer gets only 04 03, and a 16-byte buffer keeps 0xEE in its last 12 bytes because a
// value is 4 bytes long.
TEST_P(OptionsTest, ValuesArriveLittleEndianWithinTheGivenSize) {
    const std::vector<uint8_t> untouched(16, 0xEE);
    std::vector<uint8_t> written = untouched;
    written[0] = 0x04, written[1] = 0x03, written[2] = 0x02, written[3] = 0x01;
    std::vector<uint8_t> firstTwo = untouched;
    firstTwo[0] = 0x04, firstTwo[1] = 0x03;

    fhOptionsSet(store_, GF_OPTION_LOCAL_BUF_KIB, 0x01020304);
    const OptionRead reads[] = {
        {"16-byte buffer", 16, 1, written},
        {"4-byte buffer", 4, 1, written},
        {"2-byte buffer", 2, 1, firstTwo},
    };
    for (const OptionRead& r : reads) {
        SCOPED_TRACE(r.what);
        std::vector<uint8_t> buffer = untouched;
        // Passed by pointer, so each read gets its own copy and the table entry stays as it is.
        uint32_t size = r.size;
        EXPECT_EQ(Get(GF_OPTION_LOCAL_BUF_KIB, buffer.data(), &size), 0);
        EXPECT_EQ(buffer, r.bytes);
    }
}

// Covers the three ways an id can be absent: unset, never set, and gone after a clear. Each must
// report failure and leave the caller's value as it was, so a caller's default survives.
TEST_P(OptionsTest, UnsetClearedAndNeverSetIdsAreUnreadableAndWriteNothing) {
    fhOptionsSet(store_, GF_OPTION_HEADER_ONLY, 1);
    fhOptionsSet(store_, GF_OPTION_REFUSE_ALL, 1);
    fhOptionsSet(store_, GF_OPTION_LOCAL_BUF_KIB, 8);
    fhOptionsUnset(store_, GF_OPTION_HEADER_ONLY);
    uint32_t value = 0xEEEEEEEE, size = 4;
    EXPECT_NE(Get(GF_OPTION_HEADER_ONLY, &value, &size), 0);
    EXPECT_NE(Get(12345, &value, &size), 0);
    EXPECT_EQ(value, 0xEEEEEEEEu);
    EXPECT_EQ(Get(GF_OPTION_REFUSE_ALL, &value, &size), 0) << "unset touches one id";
    fhOptionsClear(store_);
    // The successful read of GF_OPTION_REFUSE_ALL above overwrote the marker, so it is put back
    // before the next failures are checked.
    value = 0xEEEEEEEE;
    EXPECT_NE(Get(GF_OPTION_REFUSE_ALL, &value, &size), 0);
    EXPECT_NE(Get(GF_OPTION_LOCAL_BUF_KIB, &value, &size), 0);
    EXPECT_EQ(value, 0xEEEEEEEEu);
}

INSTANTIATE_TEST_SUITE_P(Stores, OptionsTest, ::testing::Values(Store::Global, Store::Own),
                         [](const auto& store) { return store.param == Store::Global ? "Global" : "Own"; });

// Setting an option in one store must not show in the global one. Handle 0 does not fall back to
// the global store or to any other; it fails.
TEST(Options, StoresAreIndependentAndHandleZeroReadsNothing) {
    FhOptions* own = fhOptionsNew();
    fhOptionsSet(own, GF_OPTION_HEADER_ONLY, 1);
    uint32_t value = 0, size = 4;
    EXPECT_NE(UTGetGlobalOption(GF_OPTION_HEADER_ONLY, &value, &size), 0);
    EXPECT_NE(UTGetOption(0, GF_OPTION_HEADER_ONLY, &value, &size), 0);
    EXPECT_EQ(UTGetOption(uint64_t(uintptr_t(own)), GF_OPTION_HEADER_ONLY, &value, &size), 0);
    EXPECT_EQ(value, 1u);
    fhOptionsFree(own);
}

// ---- heap -----------------------------------------------------------------

struct FailCase {
    // Counted from 1 over allocations and reallocations together; 0 disarms, and a number beyond
    // the calls made leaves them all successful.
    uint64_t n;
    int failingCall; // 0-based among the calls below; -1: none fails
};

// For n = 3 the third call, the realloc of live, returns null and the fourth succeeds again, so
// failingCall is n - 1. With n = 9 the four calls do not reach the count.
TEST(Heap, FailNthFailsExactlyThatAllocationCallOnce) {
    const FailCase cases[] = {{0, -1}, {1, 0}, {2, 1}, {3, 2}, {4, 3}, {9, -1}};
    for (const FailCase& c : cases) {
        SCOPED_TRACE(c.n);
        // Allocated before the countdown is armed, so it is not one of the calls counted.
        void* live = OSHeapAlloc(16);
        ASSERT_NE(live, nullptr);
        fhHeapFailNth(c.n);
        void* results[4];
        results[0] = OSHeapAlloc(16);
        results[1] = OSHeapRealloc(nullptr, 16);
        results[2] = OSHeapRealloc(live, 64);
        results[3] = OSHeapAlloc(16);
        // Disarmed before anything else runs: with n = 9, five counts are still left after the
        // four calls and would fail an allocation in a later test.
        fhHeapFailNth(0);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(results[i] == nullptr, i == c.failingCall) << "call " << i;
        OSHeapFree(results[0]);
        OSHeapFree(results[1]);
        // A successful realloc takes over live, and a failed one leaves it to the caller. Exactly
        // one of the two pointers is therefore still to be freed.
        OSHeapFree(results[2] != nullptr ? results[2] : live);
        OSHeapFree(results[3]);
    }
}

// The refused realloc must keep both the block's bytes and the live byte count, and yet count as
// an allocation call.
TEST(Heap, FailedReallocLeavesTheOldBlockAsItWas) {
    auto* block = static_cast<uint8_t*>(OSHeapAlloc(8));
    ASSERT_NE(block, nullptr);
    std::memcpy(block, "12345678", 8);
    FhHeapStats before{};
    fhHeapStats(&before);
    fhHeapFailNth(1);
    EXPECT_EQ(OSHeapRealloc(block, 1 << 20), nullptr);
    FhHeapStats after{};
    fhHeapStats(&after);
    EXPECT_EQ(std::memcmp(block, "12345678", 8), 0);
    EXPECT_EQ(after.liveBytes, before.liveBytes);
    EXPECT_EQ(after.allocations, before.allocations + 1) << "a failed call is still a call";
    // Needs no disarming first, since the countdown fails one call only. Growing then has to carry
    // the eight bytes over into the new block.
    auto* grown = static_cast<uint8_t*>(OSHeapRealloc(block, 4096));
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(std::memcmp(grown, "12345678", 8), 0);
    OSHeapFree(grown);
}

// Figures are compared with a base reading because the thread may already hold blocks. Sizes are
// the requested ones, 100 + 50 = 150, with no overhead counted.
TEST(Heap, StatsTrackLiveBlocksBytesAndPeak) {
    FhHeapStats base{};
    fhHeapStats(&base);
    void* a = OSHeapAlloc(100);
    void* b = OSHeapAlloc(50);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % alignof(std::max_align_t), 0u);
    FhHeapStats s{};
    fhHeapStats(&s);
    EXPECT_EQ(s.allocations, base.allocations + 2);
    EXPECT_EQ(s.liveBlocks, base.liveBlocks + 2);
    EXPECT_EQ(s.liveBytes, base.liveBytes + 150);
    // Only a lower bound, because the peak may stand higher from earlier work on this thread;
    // after the reset below it can be checked exactly.
    EXPECT_GE(s.peakBytes, base.liveBytes + 150);

    OSHeapFree(a);
    OSHeapFree(nullptr);
    fhHeapStats(&s);
    EXPECT_EQ(s.liveBlocks, base.liveBlocks + 1);
    EXPECT_EQ(s.liveBytes, base.liveBytes + 50);
    EXPECT_GE(s.peakBytes, base.liveBytes + 150) << "the peak outlives the free";

    // The peak restarts from the bytes live now, base + 50. Growing b to 500 then gives a peak of
    // base + 500, not base + 550, so a realloc counts as replacing the old size and not as holding
    // both.
    fhHeapResetPeak();
    b = OSHeapRealloc(b, 500);
    fhHeapStats(&s);
    EXPECT_EQ(s.liveBlocks, base.liveBlocks + 1);
    EXPECT_EQ(s.liveBytes, base.liveBytes + 500);
    EXPECT_EQ(s.peakBytes, base.liveBytes + 500);
    OSHeapFree(b);
    fhHeapResetPeak();
    fhHeapStats(&s);
    EXPECT_EQ(s.liveBytes, base.liveBytes);
    EXPECT_EQ(s.peakBytes, base.liveBytes);
}

// The countdown armed here must not touch the other thread's allocation, nor may that thread's
// 1000 bytes show in this thread's count or peak.
TEST(Heap, StatsAndFailuresBelongToTheirThread) {
    FhHeapStats before{};
    fhHeapStats(&before);
    fhHeapFailNth(1);
    bool otherAllocated = false;
    std::thread other([&] {
        void* p = OSHeapAlloc(1000);
        otherAllocated = p != nullptr;
        OSHeapFree(p);
    });
    // Joined before otherAllocated is read, since the other thread writes it without any lock.
    other.join();
    FhHeapStats after{};
    fhHeapStats(&after);
    EXPECT_TRUE(otherAllocated) << "this thread's countdown failed another thread";
    EXPECT_EQ(after.allocations, before.allocations);
    EXPECT_EQ(after.peakBytes, before.peakBytes);
    // Also uses the countdown up, so nothing stays armed for the tests that follow; the result is
    // null, so there is nothing to free.
    EXPECT_EQ(OSHeapAlloc(1), nullptr) << "the countdown is still armed here";
}

// ---- loading --------------------------------------------------------------

std::string DirectoryOfHostLibrary() {
    Dl_info info{};
    // dladdr finds the loaded object that contains this address, which gives the host library's
    // own path without any setting.
    EXPECT_NE(dladdr(reinterpret_cast<void*>(&fhGlobalOptions), &info), 0);
    const std::string self = info.dli_fname;
    // Cuts before the last slash, so /a/b/libx.so gives /a/b and the caller adds the slash itself.
    return self.substr(0, self.rfind('/'));
}

// Three kinds of failure: no such file, a file that is no shared library, and a real library that
// lacks the entry point. libm.so.6 has no directory, so the dynamic linker finds it by its search
// path, and loading gets as far as looking up VwGetRtns.
TEST(Loader, FailuresGiveNullAndOneLineNamingThePath) {
    const std::string notALibrary = WriteTempFile({'G', 'I', 'F', '8', '9', 'a'});
    struct Case {
        std::string path;
        const char* prefix;
    };
    const Case cases[] = {
        {"/nonexistent/libnothing.so", "cannot load /nonexistent/libnothing.so: "},
        {notALibrary, "cannot load "},
        {"libm.so.6", "no VwGetRtns in libm.so.6: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        char error[512];
        // No byte is zero beforehand, so the terminator found below has to come from fhFilterLoad.
        std::memset(error, 'x', sizeof error);
        EXPECT_EQ(fhFilterLoad(c.path.c_str(), 30, error, sizeof error), nullptr);
        const std::string text = error;
        // rfind with position 0 tries only the start of the text, so this is a test for a prefix.
        EXPECT_EQ(text.rfind(c.prefix, 0), 0u) << text;
        EXPECT_NE(text.find(c.path), std::string::npos) << text;
        EXPECT_EQ(text.find('\n'), std::string::npos) << text;
        EXPECT_GT(text.size(), std::strlen(c.prefix)) << "no reason given";
    }
    // Eight bytes hold the seven characters of "cannot " and the terminator.
    char small[8];
    EXPECT_EQ(fhFilterLoad("/nonexistent/libnothing.so", 30, small, sizeof small), nullptr);
    EXPECT_EQ(std::string(small), "cannot ") << "truncated and terminated";
    std::remove(notALibrary.c_str());
}

TEST(Loader, DefaultPathIsTheFilterBesideTheHostLibrary) {
    EXPECT_EQ(std::string(fhDefaultFilterPath()), DirectoryOfHostLibrary() + "/libgiffilter.so");
}

// ---- the session and decode driver, against a scripted stand-in filter ----

// One stand-in instance at a time: it keeps its state here, and its entry
// points behave as a well-formed filter would, delivering rows of a pattern.
struct FakeScript {
    uint32_t images = 2;
    uint32_t width = 3, height = 4;
    int abortImage = -1, abortRow = -1; // SOAbort before this row of this image
    bool idleReads = false;             // VwStreamRead delivers nothing and breaks nothing
};

struct Fake {
    FakeScript script;
    // Indexed directly by routine id. Ids start at 1, hence the extra element and an unused slot
    // 0.
    SORoutine routines[GF_ROUTINE_ID_MAX + 1];
    uint64_t user1, user2, hostValue;
    HostStream* stream;
    uint32_t openFlags;
    // Only the pointer is kept, and FakeSection reads through it later, so the host's array has to
    // outlive the open call.
    const uint64_t* openWords;
    uint32_t headerOnly;
    GifBitmapHeader header;
    uint32_t image, row;
    int sectionCalls, readCalls, closeCalls, localDowns, procsFreed;
    // Set just after the SOAbort call, so it stays false when the host leaves the filter from
    // inside that call.
    bool ranPastAbort;
    uint8_t save[GF_SAVE_SIZE];
} fake;
// Only their addresses are used, as distinct non-null pointers for the instance and the local
// data. Nothing reads through them, since they do not point to a real GifProc or GifLocal.
int fakeProcToken, fakeLocalToken;

// Fn must be the type the host registered under this id. The table keeps all routines as one
// pointer type, and calling through the wrong one is undefined behaviour.
template <class Fn>
Fn Routine(uint16_t id) {
    return reinterpret_cast<Fn>(fake.routines[id]);
}

// With the default 3 x 4 images every pixel differs: image 0 ends at 32 and image 1 starts at 50.
// Image 1, row 2, x 1 is 71. A row stored in the wrong place or image therefore shows.
uint8_t FakePixel(uint32_t image, uint32_t row, uint32_t x) { return uint8_t(image * 50 + row * 10 + x); }

GifProc* FakeAllocProc() { return reinterpret_cast<GifProc*>(&fakeProcToken); }
void FakeFreeProc(GifProc*) { ++fake.procsFreed; }
// The host's value is kept here and handed back by FakeLocalDown, so the two calls belong together
// as a pair.
void FakeLocalUp(uint64_t hostValue, GifLocal** local, GifProc*) {
    fake.hostValue = hostValue;
    *local = reinterpret_cast<GifLocal*>(&fakeLocalToken);
}
void FakeLocalDown(GifLocal*, uint64_t* hostValue) {
    ++fake.localDowns;
    *hostValue = fake.hostValue;
}
void FakeSetUser(uint64_t user1, uint64_t user2, GifProc*) {
    fake.user1 = user1;
    fake.user2 = user2;
}
// The range check guards the array; an id outside it is ignored without a report.
void FakeSetSoRtn(int16_t id, SORoutine r, GifProc*) {
    if (id >= 1 && id <= GF_ROUTINE_ID_MAX) fake.routines[id] = r;
}
void FakeGetData(void* to, GifProc*) { std::memcpy(to, fake.save, GF_SAVE_SIZE); }
void FakeSetData(const void* from, GifProc*) { std::memcpy(fake.save, from, GF_SAVE_SIZE); }

// Another file type is refused before anything is recorded, so the fields of an earlier open stay
// as they were. A successful open starts again at the first row of the first image.
int16_t FakeOpen(StreamHandle handle, int16_t fileType, void*, OpenInfo* info, GifProc*) {
    if (fileType != GF_FILTER_ID) return GF_OPEN_WRONG_TYPE_OR_NO_MEMORY;
    fake.stream = handle->stream;
    fake.openFlags = info->flags;
    fake.openWords = info->openWords;
    fake.image = fake.row = 0;
    return GF_OPEN_OK;
}

// Sends the calls of one section start: kind, header, then either the final break or the palette,
// and last one embedded block. The image it describes is the one FakeRead has moved on to, so the
// host has to alternate between section and read calls.
int16_t FakeSection(StreamHandle, GifProc*) {
    ++fake.sectionCalls;
    // UTGetOption's result is not looked at: an option that is not set writes nothing, and value
    // stays 0, which means whole images.
    uint32_t value = 0, size = 4;
    // The fourth open word is the handle of the host's option store. Without open words the option
    // cannot reach the filter at all.
    if (fake.openWords != nullptr) UTGetOption(fake.openWords[3], GF_OPTION_HEADER_ONLY, &value, &size);
    fake.headerOnly = value & 1;
    const uint64_t u1 = fake.user1, u2 = fake.user2;
    // The leading 52 is the header's own size, 13 fields of 4 bytes. With 8 bits per pixel a row
    // takes one byte per pixel, as FakeRead delivers it.
    fake.header = GifBitmapHeader{
        52, GF_KIND_INDEXED, fake.script.width, fake.script.height, fake.script.width, 1, 8, 1, 0, 0, 0, 0, 0};
    Routine<SOSectionKindFn>(SO_SECTION_KIND)(GF_SECTION_KIND_BITMAP, u1, u2);
    Routine<SOImageHeaderFn>(SO_IMAGE_HEADER)(&fake.header, u1, u2);
    if (fake.headerOnly) {
        Routine<SOBreakFn>(SO_BREAK)(GF_BREAK_END_OF_FILE, 0, u1, u2);
    } else {
        Routine<SOPaletteBeginFn>(SO_PALETTE_BEGIN)(u1, u2);
        // Entry 3 goes out as (3, 103, 203), so the three colour parts cannot be mixed up without
        // a test seeing it.
        for (uint32_t i = 0; i < 4; ++i) Routine<SOPaletteEntryFn>(SO_PALETTE_ENTRY)(i, i + 100, i + 200, u1, u2);
        Routine<SOPaletteEndFn>(SO_PALETTE_END)(u1, u2);
    }
    uint32_t id = 0;
    // The host fills in id, and the put call below hands the same id back.
    Routine<SOEmbedOpenFn>(SO_EMBED_OPEN)(&id, u1, u2);
    // The position carries the image number, 100 for the first and 101 for the second, so a block
    // recorded under the wrong image shows.
    Routine<SOEmbedAttrFn>(SO_EMBED_ATTR)(GF_XMP_ATTR_POSITION, 8, 100 + fake.image, 20, u1, u2);
    Routine<SOEmbedPutFn>(SO_EMBED_PUT)(id, 0, u1, u2);
    return 0;
}

// Delivers rows until the host answers a row break with non-zero or the image ends. At the end of
// an image it returns whatever the answer, so even a host that never stops needs one read per
// image.
int16_t FakeRead(StreamHandle, GifProc*) {
    ++fake.readCalls;
    if (fake.script.idleReads) return 0;
    const uint64_t u1 = fake.user1, u2 = fake.user2;
    for (;;) {
        // Compared as int because the script uses -1 for no abort. The check comes before the row
        // is sent, so an abort at row 2 leaves two rows delivered.
        if (int(fake.image) == fake.script.abortImage && int(fake.row) == fake.script.abortRow) {
            Routine<SOAbortFn>(SO_ABORT)(GF_ABORT_BAD_DATA, u1, u2);
            fake.ranPastAbort = true;
            fake.script.abortImage = -1; // a returning abort is not repeated
        }
        // Room for 16 pixels at one byte each, so a script's width must not exceed 16.
        uint8_t row[16];
        for (uint32_t x = 0; x < fake.script.width; ++x) row[x] = FakePixel(fake.image, fake.row, x);
        Routine<SORowDataFn>(SO_ROW_DATA)(row, u1, u2);
        uint16_t code = GF_BREAK_ROW;
        // After the fourth row of four, row equals height and the code becomes 3 if another image
        // follows or 2 if none does; earlier rows keep code 8.
        if (++fake.row == fake.script.height) {
            code = fake.image + 1 < fake.script.images ? GF_BREAK_NEXT_IMAGE : GF_BREAK_END_OF_FILE;
            // The state moves to the next image before the break is reported, so the next section
            // start already describes that image.
            if (code == GF_BREAK_NEXT_IMAGE) {
                ++fake.image;
                fake.row = 0;
            }
        }
        // The break call stands first in the condition, so it is made for each row delivered,
        // whatever the code is.
        if (Routine<SOBreakFn>(SO_BREAK)(code, 0, u1, u2) != 0 || code != GF_BREAK_ROW) return 0;
    }
}

void FakeClose(StreamHandle, GifProc*) { ++fake.closeCalls; }

// Resets the stand-in and wraps its table as a filter.
FhFilter* FakeFilter(const FakeScript& script = {}) {
    // Wipes counters, registered routines and saved data of the previous test; the script is put
    // in afterwards, as this line would reset it as well.
    fake = Fake{};
    fake.script = script;
    // Starts zeroed, so an entry point that is not filled in below stays null.
    VwRtns t{};
    t.entry[VW_STREAM_OPEN] = reinterpret_cast<void*>(&FakeOpen);
    t.entry[VW_STREAM_SECTION] = reinterpret_cast<void*>(&FakeSection);
    t.entry[VW_STREAM_READ] = reinterpret_cast<void*>(&FakeRead);
    t.entry[VW_GET_DATA] = reinterpret_cast<void*>(&FakeGetData);
    t.entry[VW_SET_DATA] = reinterpret_cast<void*>(&FakeSetData);
    t.entry[VW_LOCAL_UP] = reinterpret_cast<void*>(&FakeLocalUp);
    t.entry[VW_LOCAL_DOWN] = reinterpret_cast<void*>(&FakeLocalDown);
    t.entry[VW_ALLOC_PROC] = reinterpret_cast<void*>(&FakeAllocProc);
    t.entry[VW_FREE_PROC] = reinterpret_cast<void*>(&FakeFreeProc);
    t.entry[VW_SET_USER] = reinterpret_cast<void*>(&FakeSetUser);
    t.entry[VW_SET_SO_RTN] = reinterpret_cast<void*>(&FakeSetSoRtn);
    t.entry[VW_STREAM_CLOSE] = reinterpret_cast<void*>(&FakeClose);
    return fhFilterFromRoutines(&t);
}

// Handed to Observe as its context and read by the test after the decode.
struct Observed {
    std::vector<uint16_t> ids;
    std::vector<std::pair<uint16_t, int16_t>> breaks; // code, policy answer
    std::vector<uint32_t> embedIds;
    int16_t breakAnswer = -1; // -1: give the policy's answer
};

// Sees a call together with the answer the policy would give. Returning that answer changes
// nothing; returning another one replaces it.
int16_t Observe(void* ctx, const FhCall* call, int16_t policyAnswer) {
    auto* o = static_cast<Observed*>(ctx);
    o->ids.push_back(call->id);
    if (call->id == SO_BREAK) {
        // Recorded before any override, so breaks holds what the policy said and not what the
        // filter was told.
        o->breaks.emplace_back(uint16_t(call->args[0]), policyAnswer);
        if (o->breakAnswer >= 0) return o->breakAnswer;
    }
    // data points at the id, which the host has already filled in when the observer runs.
    if (call->id == SO_EMBED_OPEN) o->embedIds.push_back(*static_cast<const uint32_t*>(call->data));
    return policyAnswer;
}

uint8_t streamBytes[16];

// Continuing takes one read per image, 2 in all; stopping at each break takes one read per row, 2
// * 4 = 8.
struct PolicyCase {
    const char* what;
    int policy;
    int readCalls; // for 2 images of 4 rows
};

// Both policies must give the same document; only the number of read calls differs. The driver has
// to gather rows that arrive in one read or in four into one image, and to start a new image after
// break 3.
TEST(Decode, CollectsEveryImageWhateverTheBreakPolicy) {
    const PolicyCase cases[] = {
        {"continue", FH_BREAKS_CONTINUE, 2},
        {"stop at each break", FH_BREAKS_STOP_EACH, 8},
    };
    for (const PolicyCase& c : cases) {
        SCOPED_TRACE(c.what);
        FhFilter* filter = FakeFilter();
        HostStream* stream = fhStreamFromMemory(streamBytes, sizeof streamBytes);
        FhParams params{};
        params.breakPolicy = c.policy;
        params.openFlags = GF_OPEN_XMP_AS_EMBED;
        FhDocument doc{};
        EXPECT_EQ(fhDecode(filter, stream, &params, &doc), 0);
        EXPECT_EQ(doc.openStatus, GF_OPEN_OK);
        EXPECT_EQ(doc.abortCode, 0u);
        EXPECT_EQ(fake.readCalls, c.readCalls);
        EXPECT_EQ(fake.stream, stream);
        EXPECT_EQ(fake.openFlags, uint32_t(GF_OPEN_XMP_AS_EMBED));
        ASSERT_EQ(doc.imageCount, 2u);
        for (uint32_t i = 0; i < 2; ++i) {
            const FhImage& image = doc.images[i];
            EXPECT_EQ(image.header.width, 3u);
            EXPECT_EQ(image.rowBytes, 3u);
            EXPECT_EQ(image.rowsDelivered, 4u);
            EXPECT_EQ(image.endBreak, i == 0 ? GF_BREAK_NEXT_IMAGE : GF_BREAK_END_OF_FILE);
            ASSERT_EQ(image.paletteSize, 4u);
            // The palette is packed with three bytes per entry, so index 11 is the last part of
            // entry 3, 200 + 3.
            EXPECT_EQ(image.palette[3 * 3 + 2], 203);
            EXPECT_TRUE(image.hasEmbeddedXmp);
            EXPECT_EQ(image.xmpPos, 100 + i);
            EXPECT_EQ(image.xmpLen, 20u);
            for (uint32_t y = 0; y < 4; ++y)
                for (uint32_t x = 0; x < 3; ++x) EXPECT_EQ(image.rows[y * 3 + x], FakePixel(i, y, x));
        }
        // fhDecode closes the filter's stream and frees the instance itself. The HostStream, the
        // document and the filter remain the caller's to release, as below.
        EXPECT_EQ(fake.closeCalls, 1);
        EXPECT_EQ(fake.localDowns, 1);
        EXPECT_EQ(fake.procsFreed, 1);
        fhDocumentFree(&doc);
        stream->Close(stream);
        fhFilterUnload(filter);
    }
}

// The policy answers 0 to row breaks, but the observer's 1 goes to the filter instead, which gives
// 8 reads rather than 2.
TEST(Decode, CallerSeesEveryCallAndItsAnswerRulesTheBreaks) {
    FhFilter* filter = FakeFilter();
    HostStream* stream = fhStreamFromMemory(streamBytes, sizeof streamBytes);
    Observed seen;
    seen.breakAnswer = 1; // stop after every row although the policy goes on
    FhParams params{};
    params.breakPolicy = FH_BREAKS_CONTINUE;
    params.onCall = Observe;
    params.ctx = &seen;
    FhDocument doc{};
    EXPECT_EQ(fhDecode(filter, stream, &params, &doc), 0);
    EXPECT_EQ(fake.readCalls, 8);
    ASSERT_EQ(doc.imageCount, 2u);
    EXPECT_EQ(std::count(seen.ids.begin(), seen.ids.end(), SO_ROW_DATA), 8);
    EXPECT_EQ(std::count(seen.ids.begin(), seen.ids.end(), SO_PALETTE_ENTRY), 8);
    // Code and policy answer for each break: even the continuing policy answers 1 to code 3 and
    // code 2, which end an image.
    const std::vector<std::pair<uint16_t, int16_t>> policyAnswers = {{8, 0}, {8, 0}, {8, 0}, {3, 1},
                                                                     {8, 0}, {8, 0}, {8, 0}, {2, 1}};
    EXPECT_EQ(seen.breaks, policyAnswers);
    EXPECT_EQ(seen.embedIds, (std::vector<uint32_t>{1, 2})) << "embed ids run on across sections";
    fhDocumentFree(&doc);
    stream->Close(stream);
    fhFilterUnload(filter);
}

struct AbortCase {
    const char* what;
    int abortReturns;
    int16_t answer; // what the host's onCall answers to SOAbort
    bool ranPastAbort;
};

// Non-zero for SOAbort makes the host leave the filter even when abortReturns is set, which is the
// third case of the test below.
int16_t AnswerAborts(void* ctx, const FhCall* call, int16_t policyAnswer) {
    return call->id == SO_ABORT ? *static_cast<const int16_t*>(ctx) : policyAnswer;
}

TEST(Decode, AbortEndsTheDecodeAndIsRecordedWhereItHappened) {
    const AbortCase cases[] = {
        {"abort leaves the filter", 0, 0, false},
        {"abort returns into the filter", 1, 0, true},
        {"abort would return, the host's answer leaves", 1, 1, false},
    };
    for (const AbortCase& c : cases) {
        SCOPED_TRACE(c.what);
        FakeScript script;
        script.abortImage = 1;
        script.abortRow = 2;
        FhFilter* filter = FakeFilter(script);
        HostStream* stream = fhStreamFromMemory(streamBytes, sizeof streamBytes);
        FhParams params{};
        // Ends the read one row after an abort that returned; a continuing host would also get row
        // 3 from the same read call.
        params.breakPolicy = FH_BREAKS_STOP_EACH;
        params.abortReturns = c.abortReturns;
        int16_t answer = c.answer;
        params.onCall = &AnswerAborts;
        params.ctx = &answer;
        FhDocument doc{};
        EXPECT_NE(fhDecode(filter, stream, &params, &doc), 0);
        EXPECT_EQ(fake.ranPastAbort, c.ranPastAbort);
        EXPECT_EQ(doc.abortCode, uint32_t(GF_ABORT_BAD_DATA));
        ASSERT_EQ(doc.imageCount, 2u);
        EXPECT_EQ(doc.images[0].abortCode, 0u);
        EXPECT_EQ(doc.images[1].abortCode, uint32_t(GF_ABORT_BAD_DATA));
        EXPECT_EQ(doc.images[1].rowsDelivered, c.ranPastAbort ? 3u : 2u);
        EXPECT_EQ(fake.closeCalls, 1);
        EXPECT_EQ(fake.procsFreed, 1);
        fhDocumentFree(&doc);
        stream->Close(stream);
        fhFilterUnload(filter);
    }
}

// readCalls and paletteSize tell whether the option arrived: 0 and 0 if it did, 2 and 4 if the
// filter worked through both images.
struct HeaderOnlyCase {
    const char* what;
    int headerOnly, noOpenWords;
    int readCalls;
    uint32_t paletteSize;
};

// The option reaches the filter only by the store handle in the open words, so asking for headers
// without those words still gives whole images. When it does arrive, the break sent during the
// section start ends the decode before any read call.
TEST(Decode, HeaderOnlyTravelsThroughTheOpenWordsAndStopsAtTheSectionStart) {
    const HeaderOnlyCase cases[] = {
        {"header only", 1, 0, 0, 0},
        {"header only without open words", 1, 1, 2, 4},
        {"whole images", 0, 0, 2, 4},
    };
    for (const HeaderOnlyCase& c : cases) {
        SCOPED_TRACE(c.what);
        FhFilter* filter = FakeFilter();
        HostStream* stream = fhStreamFromMemory(streamBytes, sizeof streamBytes);
        FhParams params{};
        params.headerOnly = c.headerOnly;
        params.noOpenWords = c.noOpenWords;
        FhDocument doc{};
        EXPECT_EQ(fhDecode(filter, stream, &params, &doc), 0);
        EXPECT_EQ(fake.openWords == nullptr, c.noOpenWords != 0);
        EXPECT_EQ(fake.readCalls, c.readCalls);
        ASSERT_GE(doc.imageCount, 1u);
        EXPECT_EQ(doc.images[0].header.height, 4u);
        EXPECT_EQ(doc.images[0].paletteSize, c.paletteSize);
        fhDocumentFree(&doc);
        stream->Close(stream);
        fhFilterUnload(filter);
    }
}

// A read that brings neither a row nor a break cannot make progress, so the driver gives up after
// the first one instead of calling on without end. The null params also show that a decode can run
// without any given.
TEST(Decode, ReadCallsThatDeliverNothingEndTheDecodeWithAFailure) {
    FakeScript script;
    script.idleReads = true;
    FhFilter* filter = FakeFilter(script);
    HostStream* stream = fhStreamFromMemory(streamBytes, sizeof streamBytes);
    FhDocument doc{};
    EXPECT_NE(fhDecode(filter, stream, nullptr, &doc), 0);
    EXPECT_EQ(fake.readCalls, 1);
    EXPECT_EQ(fake.closeCalls, 1);
    fhDocumentFree(&doc);
    stream->Close(stream);
    fhFilterUnload(filter);
}

// Ending a session with its stream still open must close that stream once, then release the local
// data and free the instance. The open refused before it adds no close call.
TEST(Session, BeginRegistersEveryRoutineAndEndClosesAStreamLeftOpen) {
    FhFilter* filter = FakeFilter();
    FhParams params{};
    FhSession* s = fhSessionBegin(filter, &params);
    ASSERT_NE(s, nullptr);
    // The session's address travels as the first user value, which the filter passes back with its
    // output calls.
    EXPECT_EQ(fake.user1, uint64_t(uintptr_t(s)));
    EXPECT_EQ(fake.user2, 0u);
    EXPECT_EQ(fhSessionProc(s), reinterpret_cast<GifProc*>(&fakeProcToken));
    for (uint16_t id : {SO_PUT_CODE, SO_BREAK, SO_SECTION_INFO, SO_ABORT, SO_IMAGE_HEADER, SO_PALETTE_BEGIN,
                        SO_PALETTE_ENTRY, SO_PALETTE_END, SO_ROW_DATA, SO_MARK_BEGIN, SO_MARK_END, SO_VALUE_KIND,
                        SO_VALUE_DATA, SO_EMBED_OPEN, SO_EMBED_ATTR, SO_EMBED_PUT, SO_SECTION_KIND})
        EXPECT_NE(fake.routines[id], nullptr) << "id " << id;

    HostStream* stream = fhStreamFromMemory(streamBytes, sizeof streamBytes);
    int16_t status = 99;
    // The return value says that the call ran to its end, while status holds the filter's answer.
    // A refused open leaves the session usable, as the next open shows.
    EXPECT_EQ(fhSessionOpen(s, stream, 1, &status), FH_CALL_OK);
    EXPECT_EQ(status, GF_OPEN_WRONG_TYPE_OR_NO_MEMORY);
    EXPECT_EQ(fhSessionOpen(s, stream, GF_FILTER_ID, &status), FH_CALL_OK);
    EXPECT_EQ(status, GF_OPEN_OK);
    uint8_t save[GF_SAVE_SIZE];
    // Differs from the zeros that back starts with, so a get or set that copies nothing fails the
    // comparison.
    std::memset(save, 0x5A, sizeof save);
    fhSessionSetData(s, save);
    uint8_t back[GF_SAVE_SIZE] = {};
    fhSessionGetData(s, back);
    EXPECT_EQ(std::memcmp(save, back, sizeof save), 0);
    fhSessionEnd(s);
    EXPECT_EQ(fake.closeCalls, 1);
    EXPECT_EQ(fake.localDowns, 1);
    EXPECT_EQ(fake.procsFreed, 1);
    stream->Close(stream);
    fhFilterUnload(filter);
}

// The first read delivers row 0 and stops at its break; the second meets the abort before row 1
// and is left at once. The session can still be closed and ended after that, and ending it does
// not close the stream a second time.
TEST(Session, AbortLeavesTheCallInProgressWithItsCode) {
    FakeScript script;
    script.abortImage = 0;
    script.abortRow = 1;
    FhFilter* filter = FakeFilter(script);
    HostStream* stream = fhStreamFromMemory(streamBytes, sizeof streamBytes);
    FhParams params{};
    params.breakPolicy = FH_BREAKS_STOP_EACH;
    FhSession* s = fhSessionBegin(filter, &params);
    int16_t status = -1;
    ASSERT_EQ(fhSessionOpen(s, stream, GF_FILTER_ID, &status), FH_CALL_OK);
    EXPECT_EQ(fhSessionSection(s), FH_CALL_OK);
    EXPECT_EQ(fhSessionAbortCode(s), 0u);
    EXPECT_EQ(fhSessionRead(s), FH_CALL_OK);
    EXPECT_EQ(fhSessionLastBreak(s), GF_BREAK_ROW);
    EXPECT_EQ(fhSessionRead(s), FH_CALL_ABORTED);
    EXPECT_EQ(fhSessionAbortCode(s), uint32_t(GF_ABORT_BAD_DATA));
    EXPECT_FALSE(fake.ranPastAbort);
    fhSessionClose(s);
    fhSessionEnd(s);
    EXPECT_EQ(fake.closeCalls, 1);
    stream->Close(stream);
    fhFilterUnload(filter);
}

// A zeroed table can be wrapped as a filter; the refusal comes when a session is begun. There is
// then no session to end, but the filter still has to be unloaded.
TEST(Session, TableWithoutTheNeededEntriesGivesNoSession) {
    VwRtns empty{};
    FhFilter* filter = fhFilterFromRoutines(&empty);
    FhParams params{};
    EXPECT_EQ(fhSessionBegin(filter, &params), nullptr);
    fhFilterUnload(filter);
}

} // namespace

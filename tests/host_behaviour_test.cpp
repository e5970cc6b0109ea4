// What a host sees when it drives the filter call by call: break sequences for
// its answers, the save record, header-only mode, open statuses, the exact
// calls of a section start, and no rows beyond an image's last one.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "gif/gif_state.h"
#include "gif/save_record.h"
#include "giffilter/filterhost_testing.h"
#include "support/filter_fixture.h"
#include "support/fixture_pixels.h"
#include "support/gif_writer.h"

namespace {

using namespace gifw;
using fx::CallLog;
using fx::Session;
using Record = std::array<uint8_t, GF_SAVE_SIZE>;

const Palette kTable = {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}, {100, 110, 120}};

// 5 x 3 pixels, each row its own pattern, on a 4-entry global table (4 bits per pixel).
const Indices kThreeRows = {0, 1, 2, 3, 0, /**/ 1, 2, 3, 0, 1, /**/ 3, 3, 2, 2, 1};

Bytes ThreeRows() {
    return GifWriter().Screen(5, 3, kTable).WriteImage(Picture(5, 3, kThreeRows)).Trailer().GetBytes();
}

// Two images of three rows, a Graphic Control Extension between them.
GifWriter TwoImages() {
    GifWriter w;
    w.Screen(5, 3, kTable)
        .WriteImage(Picture(5, 3, kThreeRows))
        .Gce(true, 1)
        .WriteImage(Picture(5, 3, kThreeRows))
        .Trailer();
    return w;
}

gif::GifSave SaveOf(const Record& r) {
    gif::GifSave s;
    std::memcpy(&s, r.data(), sizeof s);
    return s;
}

// The delivered rows, unpacked, in order.
Indices RowsOf(const CallLog& log, uint32_t width, uint32_t bitsPerPixel) {
    Indices out;
    for (const fx::Call& c : log.Only(SO_ROW_DATA)) {
        const Indices row = fx::UnpackRow(c.data.data(), width, bitsPerPixel);
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

// ---- breaks -----------------------------------------------------------------

TEST(Breaks, BreakSequenceFollowsTheHostsAnswers) {
    const struct {
        const char* name;
        int policy;
        std::vector<std::vector<uint64_t>> breaksPerCall;
    } cases[] = {
        {"a host answering 0 to every row break: one call", FH_BREAKS_CONTINUE, {{8, 8, 2}}},
        {"a host answering 1 to every break: one row per call", FH_BREAKS_STOP_EACH, {{8}, {8}, {2}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CallLog log;
        FhParams p{};
        p.breakPolicy = c.policy;
        Session s(ThreeRows(), log.Params(p));
        ASSERT_EQ(s.Open(), GF_OPEN_OK);
        ASSERT_EQ(s.Section(), FH_CALL_OK);
        Indices rows;
        for (size_t call = 0; call < c.breaksPerCall.size(); ++call) {
            log.Clear();
            ASSERT_EQ(s.Read(), FH_CALL_OK);
            EXPECT_EQ(log.BreakCodes(), c.breaksPerCall[call]) << "call " << call;
            EXPECT_EQ(log.Count(SO_ROW_DATA), c.breaksPerCall[call].size()) << "call " << call;
            const Indices some = RowsOf(log, 5, 4);
            rows.insert(rows.end(), some.begin(), some.end());
            EXPECT_EQ(SaveOf(s.Save()).rowsDone, rows.size() / 5) << "call " << call;
        }
        EXPECT_EQ(rows, kThreeRows);
    }
}

TEST(Breaks, ImageFollowedByAnotherEndsWithBreakThreeNamingIt) {
    GifWriter w = TwoImages();
    CallLog log;
    Session s(w.GetBytes(), log.Params());
    ASSERT_EQ(s.Open(), GF_OPEN_OK);
    s.Section();
    log.Clear();
    s.Read();
    EXPECT_EQ(log.BreakCodes(), (std::vector<uint64_t>{8, 8, 3}));
    EXPECT_EQ(SaveOf(s.Save()).imagePos, w.Images()[1].descPos);

    log.Clear();
    s.Section();
    ASSERT_EQ(log.Count(SO_IMAGE_HEADER), 1u);
    GifBitmapHeader h;
    std::memcpy(&h, log.Only(SO_IMAGE_HEADER)[0].data.data(), sizeof h);
    EXPECT_EQ(h.flags & GF_HEADER_TRANSPARENT, uint32_t(GF_HEADER_TRANSPARENT));
    EXPECT_EQ(h.transparentIndex, 1u);
    log.Clear();
    s.Read();
    EXPECT_EQ(log.BreakCodes(), (std::vector<uint64_t>{8, 8, 2}));
    EXPECT_EQ(RowsOf(log, 5, 4), kThreeRows);
}

TEST(Breaks, NoRowAtOrPastAnImagesLastOne) {
    const struct {
        const char* name;
        bool twoImages;
        bool answerZero; // answer 0 to every break, 2 and 3 included
        int reads;       // read calls made
    } cases[] = {
        {"a read after the last row", false, false, 3},
        {"break 2 answered with 0", false, true, 2},
        {"break 3 answered with 0", true, true, 2},
        {"a read after break 3 without a section start", true, false, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CallLog log;
        if (c.answerZero) {
            // A filter that ignores the image's end must still come back to us.
            log.answer = [&log](const fx::Call&, int16_t) -> int16_t {
                return log.Count(SO_ROW_DATA) > 10 || log.Count(SO_BREAK) > 20 ? 1 : 0;
            };
        }
        Session s(c.twoImages ? TwoImages().GetBytes() : ThreeRows(), log.Params());
        ASSERT_EQ(s.Open(), GF_OPEN_OK);
        s.Section();
        for (int i = 0; i < c.reads; ++i) s.Read();
        EXPECT_EQ(log.Count(SO_ROW_DATA), 3u);
        EXPECT_EQ(RowsOf(log, 5, 4), kThreeRows);
    }
}

// ---- phase ------------------------------------------------------------------

// The instance's phase and the record's place after each call, and calls that
// find no open stream (before open, after a failed open, after close) make no
// output call.
TEST(Phase, FollowsTheCallsAndAClosedStreamTakesNone) {
    using gif::Phase;
    using gif::Place;
    CallLog log;
    FhParams p{};
    p.breakPolicy = FH_BREAKS_STOP_EACH;
    Session s(TwoImages().GetBytes(), log.Params(p));
    auto phase = [&] { return s.Proc()->state.phase; };
    auto place = [&] { return gif::PlaceOf(SaveOf(s.Save())); };
    EXPECT_EQ(phase(), Phase::kClosed);
    s.Section();
    s.Read();
    EXPECT_TRUE(log.calls.empty()) << "calls before open";
    EXPECT_EQ(s.Open(0), GF_OPEN_WRONG_TYPE_OR_NO_MEMORY);
    EXPECT_EQ(phase(), Phase::kClosed);
    ASSERT_EQ(s.Open(), GF_OPEN_OK);
    EXPECT_EQ(phase(), Phase::kIdle);
    EXPECT_EQ(place(), Place::kBetweenSections);
    for (int image = 0; image < 2; ++image) {
        SCOPED_TRACE(image);
        s.Section();
        EXPECT_EQ(phase(), Phase::kIdle);
        EXPECT_EQ(place(), Place::kInRows);
        for (int row = 0; row < 2; ++row) {
            s.Read();
            EXPECT_EQ(place(), Place::kInRows);
        }
        s.Read();
        EXPECT_EQ(place(), Place::kSectionEnded) << "after break 3 and after break 2 alike";
        s.Read(); // after the last break: no row, the place stays
        EXPECT_EQ(place(), Place::kSectionEnded);
        EXPECT_EQ(phase(), Phase::kIdle);
    }
    s.Close();
    EXPECT_EQ(phase(), Phase::kClosed);
    log.Clear();
    s.Section();
    s.Read();
    EXPECT_TRUE(log.calls.empty()) << "calls after close";
}

// ---- save record --------------------------------------------------------------

TEST(SaveRecord, PuttingBackAnUnchangedRecordBetweenReadsGivesTheSameRows) {
    for (bool interlaced : {false, true}) {
        SCOPED_TRACE(interlaced ? "interlaced" : "progressive");
        // Enough data for several of the reader's 4096-byte reads.
        Indices px(120 * 80);
        uint32_t seed = 5;
        for (auto& p : px) p = uint16_t((seed = seed * 1664525u + 1013904223u) >> 24);
        Image img = Picture(120, 80, px);
        img.interlaced = interlaced;
        Palette table(256);
        const Bytes gif = GifWriter().Screen(120, 80, table).WriteImage(img).Trailer().GetBytes();

        CallLog log;
        FhParams p{};
        p.breakPolicy = FH_BREAKS_STOP_EACH;
        Session s(gif, log.Params(p));
        ASSERT_EQ(s.Open(), GF_OPEN_OK);
        s.Section();
        for (int i = 0; i < 80 + 2 && s.LastBreak() != GF_BREAK_END_OF_FILE; ++i) {
            const Record r = s.Save();
            s.Restore(r);
            s.Read();
        }
        EXPECT_EQ(s.LastBreak(), GF_BREAK_END_OF_FILE);
        EXPECT_EQ(log.Count(SO_ROW_DATA), 80u);
        EXPECT_EQ(RowsOf(log, 120, 8), px);
    }
}

TEST(SaveRecord, RecordFromOpenRestartsTheFirstSectionWithTheSameCalls) {
    CallLog log;
    Session s(TwoImages().GetBytes(), log.Params());
    ASSERT_EQ(s.Open(), GF_OPEN_OK);
    const Record atOpen = s.Save();
    s.Section();
    const std::vector<std::string> first = log.Strings();
    s.Read(); // to the second image
    s.Restore(atOpen);
    log.Clear();
    s.Section();
    EXPECT_EQ(log.Strings(), first);
    log.Clear();
    s.Read();
    EXPECT_EQ(RowsOf(log, 5, 4), kThreeRows);
}

// An SOAbort that left a section start (here the interlace store refused to
// grow) left the live state mid-way: a record put back then restores as from a
// straight read, though it names the image and the row the live state stands at.
TEST(SaveRecord, QuirkUntrustedAfterAbort) {
    // 40000-byte rows: the store's first block holds three, the fourth needs it to grow.
    Indices px(size_t(40000) * 9);
    for (size_t i = 0; i < px.size(); ++i) px[i] = uint16_t(1 + i % 251);
    Image img = Picture(40000, 9, px);
    img.interlaced = true;
    const Bytes gif = GifWriter().Screen(40000, 9, Palette(256)).WriteImage(img).Trailer().GetBytes();
    CallLog log;
    FhParams p{};
    p.breakPolicy = FH_BREAKS_STOP_EACH;
    Session s(gif, log.Params(p));
    ASSERT_EQ(s.Open(), GF_OPEN_OK);
    const Record atOpen = s.Save();
    ASSERT_EQ(s.Section(), FH_CALL_OK);
    const Record atFirstRow = s.Save();
    s.Restore(atOpen);
    fhHeapFailNth(2); // the store's first block, then its growth
    EXPECT_EQ(s.Section(), FH_CALL_ABORTED);
    fhHeapFailNth(0);
    s.Restore(atFirstRow);
    log.Clear();
    for (int i = 0; i < 9 + 2 && s.LastBreak() != GF_BREAK_END_OF_FILE; ++i) s.Read();
    EXPECT_EQ(s.LastBreak(), GF_BREAK_END_OF_FILE);
    EXPECT_TRUE(RowsOf(log, 40000, 8) == px) << "the rows differ from the straight read's";
}

// ---- header-only mode -------------------------------------------------------

TEST(HeaderOnly, SectionEndsWithBreakTwoRightAfterTheHeader) {
    CallLog log;
    FhParams p{};
    p.headerOnly = 1;
    const fx::Decoded d(TwoImages().GetBytes(), log.Params(p));
    ASSERT_EQ(d.OpenStatus(), GF_OPEN_OK);
    ASSERT_EQ(d.ImageCount(), 1u);
    EXPECT_EQ(d.Image(0).rowsDelivered, 0u);
    EXPECT_EQ(log.Count(SO_PALETTE_BEGIN) + log.Count(SO_PALETTE_ENTRY) + log.Count(SO_PALETTE_END), 0u);
    const std::vector<std::string> calls = log.Strings();
    ASSERT_GE(calls.size(), 2u);
    auto header = std::find(calls.begin(), calls.end(), "SOImageHeader(&)");
    ASSERT_NE(header, calls.end());
    ASSERT_NE(header + 1, calls.end());
    EXPECT_EQ(*(header + 1), "SOBreak(2,0)");
    EXPECT_EQ(log.BreakCodes(), (std::vector<uint64_t>{2}));
}

// ---- open -------------------------------------------------------------------

TEST(Open, StatusTellsWhatWasOpened) {
    const Bytes good = ThreeRows();
    Bytes otherVersion = good;
    std::memcpy(otherVersion.data() + 3, "12x", 3);
    const struct {
        const char* name;
        Bytes gif;
        int16_t fileType;
        uint64_t failAllocation; // the n-th heap allocation of the open fails; 0: none
        int16_t status;
    } cases[] = {
        {"a GIF with an image", good, GF_FILTER_ID, 0, GF_OPEN_OK},
        {"version bytes of no known version", otherVersion, GF_FILTER_ID, 0, GF_OPEN_OK},
        {"12 bytes", Bytes(good.begin(), good.begin() + 12), GF_FILTER_ID, 0, GF_OPEN_NOT_GIF},
        {"not a GIF", Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'}, GF_FILTER_ID,
         0, GF_OPEN_NOT_GIF},
        {"a GIF without an image", GifWriter().Screen(5, 3, kTable).Comment("none").Trailer().GetBytes(), GF_FILTER_ID,
         0, GF_OPEN_NOT_GIF},
        {"a wrong file type", good, GF_FILTER_ID - 1, 0, GF_OPEN_WRONG_TYPE_OR_NO_MEMORY},
        {"the heap refusing a buffer", good, GF_FILTER_ID, 1, GF_OPEN_WRONG_TYPE_OR_NO_MEMORY},
        // The stream's buffers are one allocation: refusing it is refusing the last.
        {"the heap refusing the last buffer", good, GF_FILTER_ID, 1, GF_OPEN_WRONG_TYPE_OR_NO_MEMORY},
        {"the heap refusing an allocation after the buffers", good, GF_FILTER_ID, 2, GF_OPEN_OK},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Session s(c.gif);
        FhHeapStats before, after;
        fhHeapStats(&before);
        fhHeapFailNth(c.failAllocation);
        EXPECT_EQ(s.Open(c.fileType), c.status);
        fhHeapFailNth(0);
        fhHeapStats(&after);
        if (c.status != GF_OPEN_OK) {
            EXPECT_EQ(after.liveBlocks, before.liveBlocks) << "a failed open holds nothing";
        } else if (c.fileType == GF_FILTER_ID) {
            EXPECT_EQ(after.liveBlocks, before.liveBlocks + 1) << "the stream's buffers are one block";
        }
    }
}

uint64_t LiveBlocks() {
    FhHeapStats stats;
    fhHeapStats(&stats);
    return stats.liveBlocks;
}

// Open, every section read to its end, close: what a host sees of the stream.
std::vector<fx::Call> WholeStream(FhSession* s, CallLog& log, const Bytes& gif, int16_t* status) {
    log.Clear();
    HostStream* stream = fhStreamFromMemory(gif.data(), gif.size());
    fhSessionOpen(s, stream, GF_FILTER_ID, status);
    if (*status == GF_OPEN_OK) {
        for (int images = 0; images < 8; ++images) {
            fhSessionSection(s);
            fhSessionRead(s);
            if (fhSessionLastBreak(s) == GF_BREAK_END_OF_FILE) break;
        }
        fhSessionClose(s);
    }
    stream->Close(stream);
    return log.calls;
}

// The calls of a whole stream of gif on an instance of its own, for a kept
// instance's to be held against; none where it does not open.
std::vector<fx::Call> FreshStream(const Bytes& gif) {
    CallLog log;
    const FhParams params = log.Params();
    FhSession* s = fhSessionBegin(fx::Filter(), &params);
    if (s == nullptr) return {};
    int16_t status = 0;
    std::vector<fx::Call> calls = WholeStream(s, log, gif, &status);
    fhSessionEnd(s);
    return status == GF_OPEN_OK ? calls : std::vector<fx::Call>{};
}

TEST(Open, AnInstanceKeepsItsBuffersBetweenStreamsAndUsesNothingLeftInThem) {
    // A wide noisy interlaced image fills the row buffer, the code table and the
    // string stack; the small file after it must not see any of that.
    Image noisy = Picture(300, 40, Noise(300 * 40, 256, 7));
    noisy.interlaced = true;
    const Bytes first = GifWriter().Screen(300, 40, Grey(256)).WriteImage(noisy).Trailer().GetBytes();
    const Bytes small = TwoImages().GetBytes();
    const std::vector<fx::Call> fresh = FreshStream(small);
    ASSERT_FALSE(fresh.empty());

    const uint64_t before = LiveBlocks();
    CallLog log;
    const FhParams params = log.Params();
    FhSession* s = fhSessionBegin(fx::Filter(), &params);
    ASSERT_NE(s, nullptr);
    const uint64_t instance = LiveBlocks();
    int16_t status = 0;
    WholeStream(s, log, first, &status);
    ASSERT_EQ(status, GF_OPEN_OK);
    EXPECT_EQ(LiveBlocks(), instance + 3) << "closed, the instance keeps the stream's buffers, row buffer and table";

    fhHeapFailNth(1); // the next stream allocates nothing, so a refusing heap cannot stop it
    const std::vector<fx::Call> again = WholeStream(s, log, small, &status);
    fhHeapFailNth(0);
    EXPECT_EQ(status, GF_OPEN_OK);
    ASSERT_EQ(again.size(), fresh.size());
    for (size_t i = 0; i < fresh.size(); ++i) {
        EXPECT_EQ(again[i].Str(), fresh[i].Str()) << "call " << i;
        EXPECT_EQ(again[i].data, fresh[i].data) << "call " << i;
    }

    const Bytes notGif = {'G', 'I', 'X', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0};
    WholeStream(s, log, notGif, &status);
    EXPECT_EQ(status, GF_OPEN_NOT_GIF);
    EXPECT_EQ(LiveBlocks(), instance) << "a failed open holds nothing";
    WholeStream(s, log, small, &status);
    EXPECT_EQ(status, GF_OPEN_OK);
    fhSessionEnd(s);
    EXPECT_EQ(LiveBlocks(), before) << "VwFreeProc frees the buffers kept";
}

// Sets a global option for one test and takes it away again, whatever happens.
struct GlobalOption {
    GlobalOption(uint32_t option, uint32_t value) : id(option) { fhOptionsSet(fhGlobalOptions(), id, value); }
    ~GlobalOption() { fhOptionsUnset(fhGlobalOptions(), id); }
    uint32_t id;
};

TEST(Open, AKeptInstanceGrowsItsBuffersForALargerImageAndARefusalStopsThatImageAlone) {
    // After a small image the row buffer and the string table are small; a
    // wide noisy image then grows them with realloc, each step a place the heap
    // may refuse: the table for 9-bit codes at its start, the row buffer, the
    // table for 10, 11 and 12-bit codes as its first row is decoded.
    const Bytes small = TwoImages().GetBytes();
    const Bytes large = GifWriter()
                            .Screen(3000, 4, Grey(256))
                            .WriteImage(Picture(3000, 4, Noise(3000 * 4, 256, 9)))
                            .Trailer()
                            .GetBytes();
    const std::vector<fx::Call> fresh = FreshStream(large);
    ASSERT_FALSE(fresh.empty());
    const struct {
        uint64_t failing; // the allocation of the large file's stream that fails
        uint32_t cause;
    } cases[] = {
        {1, GF_FATAL_TABLE_ALLOCATION}, {2, GF_FATAL_ROW_BUFFER_ALLOCATION},
        {3, GF_FATAL_TABLE_ALLOCATION}, {4, GF_FATAL_TABLE_ALLOCATION},
        {5, GF_FATAL_TABLE_ALLOCATION}, {6, GF_FATAL_NONE}, // nothing more is allocated
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("allocation " + std::to_string(c.failing));
        CallLog log;
        const FhParams params = log.Params();
        FhSession* s = fhSessionBegin(fx::Filter(), &params);
        ASSERT_NE(s, nullptr);
        int16_t status = 0;
        WholeStream(s, log, small, &status);
        ASSERT_EQ(status, GF_OPEN_OK);
        const uint64_t kept = LiveBlocks();
        fhHeapFailNth(c.failing);
        WholeStream(s, log, large, &status);
        fhHeapFailNth(0);
        EXPECT_EQ(status, GF_OPEN_OK);
        EXPECT_EQ(fhSessionFatalCause(s), c.cause);
        EXPECT_EQ(LiveBlocks(), kept) << "grown or not, the same three blocks";
        // The instance is as sound after the refusal: the next stream decodes as a fresh one.
        const std::vector<fx::Call> again = WholeStream(s, log, large, &status);
        ASSERT_EQ(again.size(), fresh.size());
        for (size_t i = 0; i < fresh.size(); ++i) {
            EXPECT_EQ(again[i].Str(), fresh[i].Str()) << "call " << i;
            EXPECT_EQ(again[i].data, fresh[i].data) << "call " << i;
        }
        fhSessionEnd(s);
    }
}

TEST(Open, GlobalOptionRefusesEveryStreamBeforeTheFileTypeIsLookedAt) {
    {
        const GlobalOption refuse(GF_OPTION_REFUSE_ALL, 1);
        EXPECT_EQ(Session(ThreeRows()).Open(), GF_OPEN_REFUSED_BY_OPTION);
        EXPECT_EQ(Session(ThreeRows()).Open(GF_FILTER_ID + 1), GF_OPEN_REFUSED_BY_OPTION);
    }
    {
        const GlobalOption allow(GF_OPTION_REFUSE_ALL, 0);
        EXPECT_EQ(Session(ThreeRows()).Open(), GF_OPEN_OK);
    }
    EXPECT_EQ(Session(ThreeRows()).Open(), GF_OPEN_OK);
}

// ---- section start ----------------------------------------------------------

std::vector<std::string> PropertyCalls(uint32_t firstId, uint32_t width, uint32_t height, uint32_t bitsPerPixel) {
    std::vector<std::string> out;
    const uint32_t props[3][2] = {{235, width}, {236, height}, {237, bitsPerPixel}};
    for (uint32_t i = 0; i < 3; ++i) {
        const std::string id = std::to_string(firstId + i), prop = std::to_string(props[i][0]);
        out.push_back("SOMarkBegin(0xa0010004," + id + ",&)");
        out.push_back("SOMarkBegin(0xa0100000," + prop + ",null)");
        for (int k = 0; k < 13; ++k) out.push_back("SOPutCode(257)");
        out.push_back("SOMarkEnd(0xa0100000," + prop + ")");
        out.push_back("SOValueKind(2,0," + prop + ")");
        out.push_back("SOValueData(1,0,&)");
        out.push_back("SOMarkEnd(0xa0010004," + id + ")");
    }
    return out;
}

uint32_t Word(const Bytes& data, size_t offset) {
    uint32_t v = 0;
    std::memcpy(&v, data.data() + offset, 4);
    return v;
}

TEST(SectionStart, CallsComeInTheirExactOrder) {
    const Indices px(17 * 3, 2);
    CallLog log;
    Session s(GifWriter().Screen(17, 3, kTable).WriteImage(Picture(17, 3, px)).Trailer().GetBytes(), log.Params());
    ASSERT_EQ(s.Open(), GF_OPEN_OK);
    log.Clear();
    ASSERT_EQ(s.Section(), FH_CALL_OK);

    std::vector<std::string> want = {"SOSectionKind(0x8000)"};
    const std::vector<std::string> props = PropertyCalls(0, 17, 3, 4);
    ASSERT_EQ(props.size(), 57u);
    want.insert(want.end(), props.begin(), props.end());
    want.insert(want.end(), {"SOSectionInfo(4,0,0)", "SOImageHeader(&)", "SOPaletteBegin()"});
    for (const Rgb& c : kTable)
        want.push_back("SOPaletteEntry(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) +
                       ")");
    want.push_back("SOPaletteEnd()");
    EXPECT_EQ(log.Strings(), want);

    // What the addresses held when the calls were made.
    const uint32_t values[3][2] = {{235, 17}, {236, 3}, {237, 4}};
    const std::vector<fx::Call> marks = log.Only(SO_MARK_BEGIN), data = log.Only(SO_VALUE_DATA);
    ASSERT_EQ(marks.size(), 6u);
    ASSERT_EQ(data.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        ASSERT_EQ(marks[2 * i].data.size(), 12u);
        EXPECT_EQ(Word(marks[2 * i].data, 0), values[i][0]);
        EXPECT_EQ(Word(marks[2 * i].data, 8), values[i][1]);
        ASSERT_EQ(data[i].data.size(), 4u);
        EXPECT_EQ(Word(data[i].data, 0), values[i][1]);
    }
    const Bytes header = log.Only(SO_IMAGE_HEADER).at(0).data;
    const uint32_t fields[13] = {52, 8, 17, 3, 17, 1, 4, 1, 0, 0, 0, 0, 0};
    for (size_t i = 0; i < 13; ++i) EXPECT_EQ(Word(header, 4 * i), fields[i]) << "header word " << i;
}

// A record naming an image whose local table the file cuts short (the walk
// takes such an image for none, so only a record gets there): the entries the
// file holds go out as written and the rest as 0, never as bytes the row buffer
// held before.
TEST(SectionStart, QuirkCutTableIsZero) {
    GifWriter w;
    w.Screen(16, 2, Palette(256, {0x77, 0x77, 0x77})).WriteImage(Picture(16, 2, Indices(32, 0x77)));
    const uint32_t cutImage = uint32_t(w.GetBytes().size() + 1); // the byte after its ","
    // 1 x 4, a local table of 4 entries of which the file holds 5 bytes.
    const Bytes gif = w.Raw({0x2C, 0, 0, 0, 0, 1, 0, 4, 0, 0x81, 10, 20, 30, 40, 50}).GetBytes();
    CallLog log;
    FhParams p{};
    p.abortReturns = 1; // no minimum code size byte follows: SOAbort returns, the section goes on
    Session s(gif, log.Params(p));
    ASSERT_EQ(s.Open(), GF_OPEN_OK);
    ASSERT_EQ(s.Section(), FH_CALL_OK);
    ASSERT_EQ(s.Read(), FH_CALL_OK); // the first image's rows, 0x77 bytes, pass through the row buffer
    Record record = s.Save();
    std::memcpy(record.data() + GF_SAVE_IMAGE_POS_OFFSET, &cutImage, sizeof cutImage);
    s.Restore(record);
    log.Clear();
    s.Section();
    std::vector<std::string> entries;
    for (const fx::Call& c : log.Only(SO_PALETTE_ENTRY)) entries.push_back(c.Str());
    EXPECT_EQ(entries,
              (std::vector<std::string>{"SOPaletteEntry(10,20,30)", "SOPaletteEntry(40,50,0)", "SOPaletteEntry(0,0,0)",
                                        "SOPaletteEntry(0,0,0)"}));
}

TEST(SectionStart, MarkIdsGrowByThreePerSection) {
    GifWriter w;
    w.Screen(9, 9, kTable);
    for (uint16_t n : std::vector<uint16_t>{5, 6, 7})
        w.WriteImage(Picture(n, uint16_t(n + 1), Indices(size_t(n) * (n + 1), 1)));
    w.Trailer();
    CallLog log;
    const fx::Decoded d(w.GetBytes(), log.Params());
    ASSERT_EQ(d.ImageCount(), 3u);
    std::vector<std::string> want;
    for (uint32_t k = 0; k < 3; ++k) {
        const std::vector<std::string> props = PropertyCalls(3 * k, 5 + k, 6 + k, 4);
        want.insert(want.end(), props.begin(), props.end());
    }
    std::vector<std::string> got;
    for (const fx::Call& c : log.calls)
        if (c.id == SO_MARK_BEGIN || c.id == SO_MARK_END || c.id == SO_PUT_CODE || c.id == SO_VALUE_KIND ||
            c.id == SO_VALUE_DATA)
            got.push_back(c.Str());
    EXPECT_EQ(got, want);
    const std::vector<fx::Call> data = log.Only(SO_VALUE_DATA);
    ASSERT_EQ(data.size(), 9u);
    for (uint32_t k = 0; k < 3; ++k) {
        EXPECT_EQ(Word(data[3 * k].data, 0), 5 + k);
        EXPECT_EQ(Word(data[3 * k + 1].data, 0), 6 + k);
    }
}

// ---- a host whose SOAbort returns --------------------------------------------

TEST(AbortingHost, EachAllocationAnImageNeedsRefusedCopiesNothing) {
    // 40000-byte rows of noise, interlaced, on a fresh instance: the section
    // start makes the string table for 9-bit codes, grows the row buffer to
    // a row, grows the table to 10, 11 and 12-bit codes in the first row, then
    // allocates the store and grows it twice for the 5 even rows.
    Indices px(size_t(40000) * 9);
    for (size_t i = 0; i < px.size(); ++i) px[i] = uint16_t(i % 251);
    Image img = Picture(40000, 9, px);
    img.interlaced = true;
    const Bytes gif = GifWriter().Screen(40000, 9, Palette(256)).WriteImage(img).Trailer().GetBytes();
    const struct {
        uint64_t failing; // the allocation of the section start that fails
        uint32_t cause;
        uint32_t rows; // delivered when SOAbort returns
        uint32_t end;  // the damage record's then
    } cases[] = {
        {1, GF_FATAL_TABLE_ALLOCATION, 9, GF_END_TABLE_REFUSED}, // no code decoded: every row 0
        {2, GF_FATAL_ROW_BUFFER_ALLOCATION, 0, GF_END_NONE},     // no room for a row: none goes out
        {3, GF_FATAL_TABLE_ALLOCATION, 9, GF_END_TABLE_REFUSED}, // the rest of the image 0
        {4, GF_FATAL_TABLE_ALLOCATION, 9, GF_END_TABLE_REFUSED},
        {5, GF_FATAL_TABLE_ALLOCATION, 9, GF_END_TABLE_REFUSED},
        {6, GF_FATAL_STORE_ALLOCATION, 9, GF_END_CODE}, // the even rows go out as 0, the odd ones decoded
        {7, GF_FATAL_STORE_ALLOCATION, 9, GF_END_CODE},
        {8, GF_FATAL_STORE_ALLOCATION, 9, GF_END_CODE},
    };
    for (const auto& c : cases) {
        for (bool returns : {false, true}) {
            SCOPED_TRACE("allocation " + std::to_string(c.failing) + (returns ? ", SOAbort returns" : ""));
            FhHeapStats before, after;
            fhHeapStats(&before);
            {
                CallLog log;
                FhParams p{};
                p.abortReturns = returns;
                Session s(gif, log.Params(p));
                ASSERT_EQ(s.Open(), GF_OPEN_OK);
                fhHeapFailNth(c.failing);
                s.Section();
                fhHeapFailNth(0);
                EXPECT_EQ(s.AbortCode(), uint32_t(GF_ABORT_BAD_DATA));
                EXPECT_EQ(gfProcFatalCause(s.Proc()), c.cause);
                for (int i = 0; i < 9 + 2 && s.LastBreak() != GF_BREAK_END_OF_FILE; ++i) s.Read();
                EXPECT_EQ(log.Count(SO_ROW_DATA), returns ? c.rows : 0u);
                if (returns) {
                    EXPECT_EQ(gfProcDamage(s.Proc()).end, c.end);
                }
            }
            fhHeapStats(&after);
            EXPECT_EQ(after.liveBlocks, before.liveBlocks) << "the buffers go with the instance";
        }
    }
}

} // namespace

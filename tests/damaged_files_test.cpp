// Damaged files: nothing lost, nothing made up. Every delivered pixel is
// decoded from its own image's data or is 0, and the images after a damaged
// one come out as they do written alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "giffilter/filterhost_testing.h"
#include "support/filter_fixture.h"
#include "support/fixture_pixels.h"
#include "support/gif_writer.h"

namespace {

using namespace gifw;
using fx::Decoded;

// Indices 1..colours-1 in a pattern, so a 0 stands out.
Indices Pattern(size_t count, uint32_t colours, uint32_t salt) {
    Indices out(count);
    for (size_t i = 0; i < count; ++i) out[i] = uint16_t(1 + (i * 7 + salt + i / 5) % (colours - 1));
    return out;
}

// The good image that follows every damaged one, and what it decodes to alone.
Image Follower() {
    Image img = Picture(5, 3, Pattern(15, 16, 3));
    img.localTable = Grey(16);
    return img;
}

Indices AloneDecode(const Image& img) {
    const Decoded d(GifWriter().Screen(8, 8, Grey(16)).WriteImage(img).Trailer().GetBytes());
    EXPECT_EQ(d.ImageCount(), 1u);
    return d.ImageCount() == 1 ? d.GetIndices(0) : Indices{};
}

// The first `pixels` of `px` as written, the rest 0.
Indices KeepFirst(Indices px, size_t pixels) {
    std::fill(px.begin() + ptrdiff_t(std::min(pixels, px.size())), px.end(), uint16_t(0));
    return px;
}

// Codes for at least the first `pixels` of an image as the writer encodes it,
// then the end code; `decoded` receives the pixels those codes stand for.
Codes EndCodeAfter(const Indices& px, int minCodeSize, size_t pixels, size_t* decoded = nullptr) {
    std::vector<CodeTrace> trace;
    const Codes all = LzwEncode(px, minCodeSize, {}, &trace);
    Codes out;
    size_t i = 0;
    for (; i < all.size() && (i == 0 || trace[i - 1].pixelsDone < pixels); ++i) out.push_back(all[i]);
    if (decoded != nullptr) *decoded = trace[i - 1].pixelsDone;
    const uint8_t bits = out.back().bits;
    out.push_back({uint16_t((1u << minCodeSize) + 1), bits});
    return out;
}

// `px` with only the display rows `kept` left, the rest 0.
Indices OnlyRows(const Indices& px, size_t width, std::initializer_list<size_t> kept) {
    Indices out(px.size(), 0);
    for (size_t row : kept)
        std::copy_n(px.begin() + ptrdiff_t(row * width), width, out.begin() + ptrdiff_t(row * width));
    return out;
}

struct Expect {
    uint32_t images;     // images delivered
    Indices first;       // the first image's indices in display order
    uint32_t firstRows;  // its rows delivered
    uint16_t firstBreak; // the break that ended it
    bool followerIntact; // image 1 is the follower, as decoded alone
};

struct FileCase {
    const char* name;
    std::function<Bytes()> build;
    Expect want;
};

// Decodes the case's file: its first image as the case says, and the follower,
// when it stands second, as it decodes alone.
void ExpectDelivered(const FileCase& c) {
    SCOPED_TRACE(c.name);
    const Decoded d(c.build());
    ASSERT_EQ(d.OpenStatus(), GF_OPEN_OK);
    EXPECT_EQ(d.Doc().abortCode, 0u);
    ASSERT_EQ(d.ImageCount(), c.want.images);
    EXPECT_EQ(d.GetIndices(0), c.want.first);
    EXPECT_EQ(d.Image(0).rowsDelivered, c.want.firstRows);
    const uint16_t lastBreak = c.want.images > 1 ? uint16_t(GF_BREAK_NEXT_IMAGE) : c.want.firstBreak;
    EXPECT_EQ(d.Image(0).endBreak, lastBreak);
    if (c.want.followerIntact) {
        EXPECT_EQ(d.GetIndices(1), AloneDecode(Follower()));
        EXPECT_EQ(d.Image(1).endBreak, GF_BREAK_END_OF_FILE);
        EXPECT_EQ(d.Image(1).header.flags & GF_HEADER_TRANSPARENT, 0u);
    } else {
        EXPECT_EQ(d.Image(0).header.flags & GF_HEADER_TRANSPARENT, 0u) << "the skipped image's transparency";
    }
}

TEST(DamagedFiles, EachDamageDeliversWhatItsImageHoldsAndTheRestAsWrittenAlone) {
    const Indices px8x6 = Pattern(48, 4, 1);
    const Indices twoRows = KeepFirst(px8x6, 16);
    // An end code after two of six rows; bytes after it that would decode to pixels.
    const auto earlyEnd = [&](std::vector<Bytes> filler) {
        Image img = Picture(8, 6, px8x6);
        img.minCodeSize = 2;
        img.codes = EndCodeAfter(px8x6, 2, 16);
        img.filler = std::move(filler);
        return GifWriter().Screen(8, 8, Grey(4)).WriteImage(img).WriteImage(Follower()).Trailer().GetBytes();
    };
    const FileCase cases[] = {
        {"end code after two rows: the rest is 0, the next image follows",
         [&] { return earlyEnd({}); },
         {2, twoRows, 6, GF_BREAK_ROW, true}},
        {"sub-blocks between the end code and the terminator are skipped, never decoded",
         [&] {
             return earlyEnd({{0x2C, 0x55, 0xAA, 0xFF, 0x12}, Bytes(200, 0x5A)});
         },
         {2, twoRows, 6, GF_BREAK_ROW, true}},
        {"the terminator before the last pixel ends the code stream",
         [&] {
             Image img = Picture(8, 6, px8x6);
             img.minCodeSize = 2;
             img.codes = EndCodeAfter(px8x6, 2, 16);
             img.codes.pop_back(); // no end code: the terminator comes first
             return GifWriter().Screen(8, 8, Grey(4)).WriteImage(img).WriteImage(Follower()).Trailer().GetBytes();
         },
         {2, twoRows, 6, GF_BREAK_ROW, true}},
        {"an interlaced image's end code: the rows of its passes decoded so far, the rest 0",
         [&] {
             Image img = Picture(8, 6, px8x6);
             img.minCodeSize = 2;
             img.interlaced = true;
             img.codes = EndCodeAfter(Interlace(px8x6, 8, 6), 2, 16);
             return GifWriter().Screen(8, 8, Grey(4)).WriteImage(img).WriteImage(Follower()).Trailer().GetBytes();
         },
         {2, OnlyRows(px8x6, 8, {0, 4}), 6, GF_BREAK_ROW, true}},
    };
    for (const FileCase& c : cases) ExpectDelivered(c);
}

TEST(DamagedFiles, QuirkIndexOutsideDepth1) {
    ExpectDelivered(
        {"indices the depth cannot hold go out as 0 and leave their neighbours alone",
         [] {
             Image img = Picture(4, 2, {0, 1, 4, 1, 3, 1, 2, 0}); // two entries: one bit a pixel
             img.minCodeSize = 3;
             return GifWriter().Screen(8, 8, Grey(2)).WriteImage(img).WriteImage(Follower()).Trailer().GetBytes();
         },
         {2, {0, 1, 0, 1, 0, 1, 0, 0}, 2, GF_BREAK_ROW, true}});
}

TEST(DamagedFiles, QuirkIndexOutsideDepth4) {
    ExpectDelivered(
        {"index 17 in a four-bit row goes out as 0",
         [] {
             Image img = Picture(3, 1, {17, 5, 17});
             img.minCodeSize = 5;
             return GifWriter().Screen(8, 8, Grey(16)).WriteImage(img).WriteImage(Follower()).Trailer().GetBytes();
         },
         {2, {0, 5, 0}, 1, GF_BREAK_ROW, true}});
}

TEST(DamagedFiles, QuirkNoPixelsSteppedOver) {
    const Indices followerAlone = AloneDecode(Follower());
    const FileCase cases[] = {
        {"an image of width 0 is stepped over with its data and its transparency",
         [&] {
             Image empty = Picture(0, 4, {});
             empty.codes = WithWidths(2, {4, 1, 1, 5});
             return GifWriter()
                 .Screen(8, 8, Grey(16))
                 .Gce(true, 3)
                 .WriteImage(empty)
                 .WriteImage(Follower())
                 .Trailer()
                 .GetBytes();
         },
         {1, followerAlone, 3, GF_BREAK_END_OF_FILE, false}},
        {"an image of height 0 first, then the follower",
         [&] {
             Image empty = Picture(6, 0, {});
             empty.codes = WithWidths(4, {16, 1, 17});
             empty.localTable = Grey(16);
             return GifWriter().Screen(8, 8, Grey(16)).WriteImage(empty).WriteImage(Follower()).Trailer().GetBytes();
         },
         {1, followerAlone, 3, GF_BREAK_END_OF_FILE, false}},
    };
    for (const FileCase& c : cases) ExpectDelivered(c);
}

TEST(DamagedFiles, RowsAfterAnEarlyEndCodeComeWithRowBreaks) {
    const Indices px = Pattern(48, 4, 1);
    Image img = Picture(8, 6, px);
    img.minCodeSize = 2;
    img.codes = EndCodeAfter(px, 2, 16);
    const Bytes gif = GifWriter().Screen(8, 8, Grey(4)).WriteImage(img).WriteImage(Follower()).Trailer().GetBytes();
    fx::CallLog log;
    const Decoded d(gif, log.Params());
    std::vector<uint64_t> breaks = log.BreakCodes();
    ASSERT_GE(breaks.size(), 6u);
    breaks.resize(6);
    EXPECT_EQ(breaks, (std::vector<uint64_t>{8, 8, 8, 8, 8, 3}));
}

TEST(DamagedFiles, ThreeImagesSurviveAnEndCodeAThirdOfTheWayThroughTheFirst) {
    const Indices px = Pattern(30 * 30, 16, 2);
    Image first = Picture(30, 30, px);
    first.minCodeSize = 4;
    size_t decoded = 0;
    first.codes = EndCodeAfter(px, 4, 300, &decoded);
    first.filler = {Bytes(255, 0x2C), Bytes(3, 0x21)};
    const Image second = Follower();
    Image third = Picture(7, 2, Pattern(14, 16, 9));
    const Bytes gif = GifWriter()
                          .Screen(30, 30, Grey(16))
                          .WriteImage(first)
                          .WriteImage(second)
                          .WriteImage(third)
                          .Trailer()
                          .GetBytes();
    const Decoded d(gif);
    ASSERT_EQ(d.ImageCount(), 3u);
    EXPECT_EQ(d.GetIndices(0), KeepFirst(px, decoded));
    EXPECT_EQ(d.GetIndices(1), AloneDecode(second));
    EXPECT_EQ(d.GetIndices(2), AloneDecode(third));
    EXPECT_EQ(d.Image(2).endBreak, GF_BREAK_END_OF_FILE);
}

// A descriptor, colour table or code size byte cut off by the end of the file
// is no image: the file ends with the image before it.
TEST(DamagedFiles, QuirkCutDescriptorIsNoImage) {
    const Image a = Follower();
    Image b = Picture(4, 4, Pattern(16, 256, 5));
    b.localTable = Grey(256);
    GifWriter w;
    w.Screen(8, 8, Grey(16)).WriteImage(a).WriteImage(b).Trailer();
    const ImageMarks& mb = w.Images()[1];
    const ImageMarks& ma = w.Images()[0];
    const struct {
        const char* name;
        size_t cut;
        int16_t openStatus;
    } cases[] = {
        {"inside the second descriptor", mb.descPos + 4, GF_OPEN_OK},
        {"right after the second \",\"", mb.descPos, GF_OPEN_OK},
        {"inside the second colour table", mb.descPos + 9 + 100, GF_OPEN_OK},
        {"before the second minimum code size byte", mb.dataPos, GF_OPEN_OK},
        {"inside the first descriptor", ma.descPos + 7, GF_OPEN_NOT_GIF},
        {"before the first minimum code size byte", ma.dataPos, GF_OPEN_NOT_GIF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Decoded d(w.Cut(c.cut));
        ASSERT_EQ(d.OpenStatus(), c.openStatus);
        if (c.openStatus != GF_OPEN_OK) continue;
        EXPECT_EQ(d.Doc().abortCode, 0u);
        ASSERT_EQ(d.ImageCount(), 1u);
        EXPECT_EQ(d.GetIndices(0), AloneDecode(a));
        EXPECT_EQ(d.Image(0).endBreak, GF_BREAK_END_OF_FILE);
    }
    // Only images without pixels: nothing to open.
    EXPECT_EQ(
        Decoded(GifWriter().Screen(8, 8, Grey(16)).WriteImage(EndedAtOnce(0, 0, 4)).Trailer().GetBytes()).OpenStatus(),
        GF_OPEN_NOT_GIF);
}

// A code is decoded only when all its bits were delivered.
TEST(DamagedFiles, QuirkOnlyDeliveredBits) {
    const Indices px = Noise(64 * 32, 256, 4, 1); // 1..255, so a 0 stands out
    Image img = Picture(64, 32, px);
    img.blockSizes = {200};
    GifWriter w;
    w.Screen(64, 32, Grey(256)).WriteImage(img);
    const ImageMarks m = w.Images()[0];
    // Cuts inside sub-blocks, each a few bits into a code.
    for (size_t streamByte : {size_t(150), size_t(333), size_t(1000), size_t(1401)}) {
        SCOPED_TRACE("cut at code stream byte " + std::to_string(streamByte));
        size_t decodable = 0;
        for (const CodeTrace& t : m.trace)
            if (t.bitEnd <= streamByte * 8) decodable = t.pixelsDone;
        const Decoded d(w.Cut(m.StreamByteOffset(streamByte)));
        ASSERT_EQ(d.ImageCount(), 1u);
        EXPECT_EQ(d.Image(0).endBreak, GF_BREAK_END_OF_FILE);
        EXPECT_EQ(d.GetIndices(0), KeepFirst(px, decodable));
        EXPECT_EQ(d.Image(0).rowsDelivered, decodable / 64 + 1);
    }
}

// After the section's last break a read delivers nothing, nor does the record taken then.
TEST(DamagedFiles, QuirkNothingAfterLastBreak) {
    const Indices px = Pattern(32 * 16, 16, 6);
    Image img = Picture(32, 16, px);
    GifWriter w;
    w.Screen(32, 16, Grey(16)).WriteImage(img);
    const Bytes cut = w.Cut(w.Images()[0].blockPos[0] + 40); // the data ends early
    fx::CallLog log;
    fx::Session s(cut, log.Params());
    ASSERT_EQ(s.Open(), GF_OPEN_OK);
    ASSERT_EQ(s.Section(), FH_CALL_OK);
    ASSERT_EQ(s.Read(), FH_CALL_OK);
    ASSERT_EQ(s.LastBreak(), GF_BREAK_END_OF_FILE);
    const size_t rows = log.Count(SO_ROW_DATA);
    ASSERT_LT(rows, 16u);
    const auto atEnd = s.Save();
    log.Clear();
    for (int i = 0; i < 3; ++i) s.Read();
    EXPECT_TRUE(log.calls.empty()) << log.calls.front().Str();
    // The record taken at the end says the same.
    s.Restore(atEnd);
    s.Read();
    EXPECT_TRUE(log.calls.empty());
}

// A row the interlace store could not hold is 0, where it belongs.
TEST(DamagedFiles, QuirkMissingStoredRowIsZero) {
    // 8-bit rows of 40000 bytes: the store's first block holds three, the fourth needs it to grow.
    const uint16_t width = 40000, height = 16;
    const Indices px = Noise(size_t(width) * height, 256, 7, 1); // 1..255, so a 0 stands out
    Image img = Picture(width, height, px);
    img.interlaced = true;
    const Bytes gif = GifWriter().Screen(width, height, Grey(256)).WriteImage(img).Trailer().GetBytes();
    FhParams returning{};
    returning.abortReturns = 1;
    fx::CallLog log;
    fx::Session s(gif, log.Params(returning));
    ASSERT_EQ(s.Open(), GF_OPEN_OK);
    const auto opened = s.Save();
    s.Section(); // the string table and the row buffer grow to what the image needs
    s.Restore(opened);
    log.Clear();
    fhHeapFailNth(2); // the store's first block, then its growth
    s.Section();
    fhHeapFailNth(0);
    EXPECT_EQ(s.AbortCode(), uint32_t(GF_ABORT_BAD_DATA));
    for (int i = 0; i < 4 && s.LastBreak() != GF_BREAK_END_OF_FILE; ++i) s.Read();
    const std::vector<fx::Call> rows = log.Only(SO_ROW_DATA);
    ASSERT_EQ(rows.size(), height);
    EXPECT_EQ(s.LastBreak(), GF_BREAK_END_OF_FILE);
    // Kept in file order: rows 0 and 8 (pass 1), 4 (pass 2); row 12 found the store full.
    for (uint32_t row = 0; row < height; ++row) {
        SCOPED_TRACE("row " + std::to_string(row));
        const bool kept = row == 0 || row == 8 || row == 4 || row % 2 == 1;
        const Indices want(px.begin() + ptrdiff_t(row) * width, px.begin() + ptrdiff_t(row + 1) * width);
        EXPECT_EQ(fx::UnpackRow(rows[row].data.data(), width, 8), kept ? want : Indices(width, 0));
    }
}

TEST(DamagedFiles, ARecordTakenBeforeAnInvalidCodeRestoresAsAStraightRead) {
    // Two rows of single codes, then code 14 above the next entry: the code
    // stream ends there, at a row start, and the rest of the image is 0. Once a loop
    // of prefixes and an abort; now every put-back meets the same end.
    Image img = Picture(4, 4, {});
    img.minCodeSize = 2;
    img.codes = WithWidths(2, {4, 1, 2, 3, 1, 2, 3, 1, 2, 14, 14, 14, 5});
    const Bytes gif = GifWriter().Screen(4, 4, Grey(4)).WriteImage(img).Trailer().GetBytes();
    FhParams oneRowACall{};
    oneRowACall.breakPolicy = FH_BREAKS_STOP_EACH;
    // Reads until a break other than a row break, or an abort.
    const auto readOn = [](fx::Session& s, fx::CallLog& log) {
        log.Clear();
        for (int i = 0; i < 8 && s.Read() == FH_CALL_OK && s.LastBreak() == GF_BREAK_ROW; ++i) {}
        return log.Strings();
    };

    fx::CallLog log;
    fx::Session s(gif, log.Params(oneRowACall));
    ASSERT_EQ(s.Open(), GF_OPEN_OK);
    ASSERT_EQ(s.Section(), FH_CALL_OK);
    ASSERT_EQ(s.Read(), FH_CALL_OK); // row 0
    const auto record = s.Save();
    const std::vector<std::string> straight = readOn(s, log);
    s.Restore(record);
    const std::vector<std::string> first = readOn(s, log);

    fx::CallLog freshLog;
    fx::Session fresh(gif, freshLog.Params(oneRowACall));
    ASSERT_EQ(fresh.Open(), GF_OPEN_OK);
    ASSERT_EQ(fresh.Section(), FH_CALL_OK);
    fresh.Restore(record);
    const std::vector<std::string> again = readOn(fresh, freshLog);

    EXPECT_EQ(first, straight) << "put back in the same session";
    EXPECT_EQ(again, straight) << "put back in another";
    EXPECT_EQ(s.AbortCode(), 0u);
    EXPECT_EQ(s.LastBreak(), GF_BREAK_END_OF_FILE);
    const std::vector<fx::Call> rows = log.Only(SO_ROW_DATA);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(fx::UnpackRow(rows[0].data.data(), 4, 4), (Indices{2, 3, 1, 2}));
    EXPECT_EQ(fx::UnpackRow(rows[1].data.data(), 4, 4), (Indices{0, 0, 0, 0}));
    EXPECT_EQ(fx::UnpackRow(rows[2].data.data(), 4, 4), (Indices{0, 0, 0, 0}));
}

// The pygif suite's max-codes.gif: minimum code size 11, 100 x 100, against
// the suite's expected frame (RGBA).
TEST(DamagedFiles, PygifMaxCodesDecodesToItsExpectedFrame) {
    const std::filesystem::path suite = std::filesystem::path(GIFFILTER_CORPUS_DIR) / "pygif-test-suite";
    const auto slurp = [](const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    };
    const Bytes gif = slurp(suite / "max-codes.gif");
    const Bytes rgba = slurp(suite / "random-image.rgba");
    if (gif.empty() || rgba.empty()) GTEST_SKIP() << "no pygif-test-suite at " << suite;
    ASSERT_EQ(gif[0x0D + 3 * 16 + 10], 11) << "the minimum code size byte"; // 16-entry global table
    const Decoded d(gif);
    ASSERT_EQ(d.ImageCount(), 1u);
    const FhImage& im = d.Image(0);
    ASSERT_EQ(im.rowsDelivered, 100u);
    const Indices px = d.GetIndices(0);
    ASSERT_EQ(px.size() * 4, rgba.size());
    size_t differing = 0;
    for (size_t i = 0; i < px.size(); ++i) {
        const uint8_t* want = &rgba[4 * i];
        const uint8_t* got = &im.palette[3 * px[i]];
        if (px[i] >= im.paletteSize || !std::equal(got, got + 3, want)) ++differing;
    }
    EXPECT_EQ(differing, 0u);
}

} // namespace

// What the host is told of damage: the damage record of each image (how its
// code stream ended, where, and what followed) and the walk's notes per file,
// as the host layer collects them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#ifdef GIFFILTER_HAVE_WUFFS
#include "peers/wuffs_frames.h"
#endif
#include "support/filter_fixture.h"
#include "support/fixture_pixels.h"
#include "support/gif_writer.h"

namespace {

using namespace gifw;
using fx::Decoded;

std::string Describe(const GfDamage& d) {
    return std::string(gfCodeEndName(int(d.end))) + ", endPixel " + std::to_string(d.endPixel) + ", endRow " +
        std::to_string(d.endRow) + ", fromData " + std::to_string(d.pixelsFromData) + ", beyond " +
        std::to_string(d.beyondTable) + ", flags " + std::to_string(d.flags);
}

std::vector<std::pair<uint32_t, uint32_t>> NotesOf(const Decoded& d) {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (uint32_t i = 0; i < d.Doc().noteCount; ++i) out.emplace_back(d.Doc().notes[i].kind, d.Doc().notes[i].position);
    return out;
}

TEST(DamageRecord, EachEndAndFieldAsTheCodeStreamHasIt) {
    // 4 x 3, min code size 2 (clear 4, end 5); after a clear and k single
    // codes the next entry is 5 + k, so 15 names no string there.
    const Indices px = Runs(12, 4, 31);
    const Indices withHigh = {1, 2, 3, 0, 3, 2, 1, 0, 1, 1, 3, 3}; // 6 of them past a 2-entry table
    struct Case {
        const char* name;
        std::vector<uint16_t> codes = {}; // empty: encoded from the pixels
        LzwOptions lzw = {};
        bool interlaced = false;
        bool cut = false; // the file ends after the data's sub-blocks, terminator and all
        std::vector<Bytes> filler = {};
        size_t tableEntries = 4;
        GfDamage want;
    };
    const Case cases[] = {
        {.name = "end code after the last pixel", .want = {GF_END_CODE, 0, 12, 3, 12, 0}},
        {.name = "terminator after the last pixel",
         .lzw = LzwOptions{.endCode = false},
         .want = {GF_END_TERMINATOR, 0, 12, 3, 12, 0}},
        {.name = "early end code", .codes = Singles(px, 5, {5}), .want = {GF_END_EARLY_CODE, 0, 5, 1, 5, 0}},
        // Six codes fill three bytes: no padding bits that could hold a code.
        {.name = "terminator before the last pixel",
         .codes = Singles(px, 6),
         .want = {GF_END_EARLY_TERMINATOR, 0, 6, 1, 6, 0}},
        {.name = "data cut", .codes = Singles(px, 6), .cut = true, .want = {GF_END_DATA_CUT, 0, 6, 1, 6, 0}},
        // The last byte's zero bits wide enough for a code are one while pixels remain.
        {.name = "terminator after zero bits",
         .codes = Singles(px, 5),
         .want = {GF_END_EARLY_TERMINATOR, 0, 6, 1, 6, 0}},
        // The end code after the invalid one is data after the stream's end.
        {.name = "invalid code",
         .codes = Singles(px, 5, {15, 5}),
         .want = {GF_END_INVALID_CODE, GF_DAMAGE_DATA_FOLLOWS, 5, 1, 5, 0}},
        // Stored rows 0, 2, 1: the third is display row 1.
        {.name = "invalid code in an interlaced pass",
         .codes = Singles(px, 9, {15, 5}),
         .interlaced = true,
         .want = {GF_END_INVALID_CODE, GF_DAMAGE_DATA_FOLLOWS, 9, 1, 9, 0}},
        {.name = "codes after the last pixel",
         .codes = Singles(px, 12, {1, 2, 5}),
         .want = {GF_END_CODE, GF_DAMAGE_CODES_FOLLOW, 14, 3, 12, 0}},
        {.name = "data after the end code",
         .filler = {{9, 9, 9}},
         .want = {GF_END_CODE, GF_DAMAGE_DATA_FOLLOWS, 12, 3, 12, 0}},
        {.name = "early end with data after it",
         .codes = Singles(px, 5, {5, 1, 1, 1, 1, 1, 1}),
         .want = {GF_END_EARLY_CODE, GF_DAMAGE_DATA_FOLLOWS, 5, 1, 5, 0}},
        {.name = "indices past the table",
         .codes = Singles(withHigh, 12, {5}),
         .tableEntries = 2,
         .want = {GF_END_CODE, 0, 12, 3, 12, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Indices& pixels = c.tableEntries == 2 ? withHigh : px;
        Image img = Picture(4, 3, pixels);
        img.minCodeSize = 2;
        img.interlaced = c.interlaced;
        img.lzw = c.lzw;
        img.filler = c.filler;
        if (!c.codes.empty()) img.codes = WithWidths(2, c.codes);
        GifWriter w;
        w.Screen(4, 3, Ramp(c.tableEntries)).WriteImage(img);
        if (!c.cut) w.Trailer();
        const Bytes gif = c.cut ? w.Cut(w.Images()[0].endPos - 1) : w.GetBytes();
        const Decoded d(gif);
        ASSERT_EQ(d.ImageCount(), 1u);
        EXPECT_EQ(d.Doc().abortCode, 0u);
        EXPECT_EQ(Describe(d.Image(0).damage), Describe(c.want));
    }
}

// An index past the table is counted wherever it stands in a row: rows wider
// than eight are looked at eight indices at a time, then the rest one by one.
TEST(DamageRecord, CountsAnIndexPastTheTableAnywhereInARow) {
    constexpr uint16_t kWidth = 19;
    for (const int at : {-1, 0, 7, 8, 15, 16, 18, kWidth + 3, 2 * kWidth - 1}) {
        SCOPED_TRACE(at);
        Indices pixels(2 * kWidth, 1);
        if (at >= 0) pixels[size_t(at)] = 3;
        Image img = Picture(kWidth, 2, pixels);
        img.minCodeSize = 2;
        GifWriter w;
        w.Screen(kWidth, 2, Ramp(2)).WriteImage(img).Trailer();
        const Decoded d(w.GetBytes());
        ASSERT_EQ(d.ImageCount(), 1u);
        EXPECT_EQ(d.Image(0).damage.beyondTable, at >= 0 ? 1u : 0u);
    }
}

using Notes = std::vector<std::pair<uint32_t, uint32_t>>;

struct ToldCase {
    const char* name;
    Bytes gif;
    GfDamage want;
    Indices pixels; // image 0's, as the peers decode them too where they read the file
    Notes notes;
};

// The case's record, pixels and notes, and the pixels giflib and Wuffs decode
// from its bytes where they decode them.
void ExpectTold(const ToldCase& c) {
    SCOPED_TRACE(c.name);
    const Decoded d(c.gif);
    ASSERT_EQ(d.ImageCount(), 1u);
    EXPECT_EQ(d.Doc().abortCode, 0u);
    EXPECT_EQ(Describe(d.Image(0).damage), Describe(c.want));
    EXPECT_EQ(d.GetIndices(0), c.pixels);
    EXPECT_EQ(NotesOf(d), c.notes);
    const fx::Reference giflib = fx::GiflibDecode(c.gif);
    if (giflib.ok) {
        EXPECT_EQ(giflib.images.at(0), c.pixels) << "giflib";
    }
#ifdef GIFFILTER_HAVE_WUFFS
    const wuffs_frames::Reading wuffs = wuffs_frames::Read(c.gif.data(), c.gif.size(), uint64_t(1) << 20);
    if (!wuffs.frames.empty() && wuffs.frames[0].ToItsEnd()) {
        EXPECT_EQ(Indices(wuffs.frames[0].indices.begin(), wuffs.frames[0].indices.end()), c.pixels) << "Wuffs";
    }
#endif
}

// Streams a hostile writer makes to have the record tell less than the data
// holds: each row is told as its bytes have it, with the pixels giflib and
// Wuffs decode from them where they decode them.
TEST(DamageRecord, TellsWhatTheBytesHoldOfStreamsMadeToMisleadIt) {
    std::vector<ToldCase> cases;
    const Indices px = Runs(12, 4, 35);
    {
        // The end code, then bytes the sub-block declares; the file ends after the end code's byte.
        Image img = Picture(4, 3, px);
        img.minCodeSize = 2;
        img.codes = WithWidths(2, Singles(px, 12, {5}));
        const size_t endCodeBytes = PackCodes(img.codes).size();
        img.codes.insert(img.codes.end(), 3, Code{0, 8});
        GifWriter w;
        w.Screen(4, 3, Ramp(4)).WriteImage(img);
        const Bytes cut = w.Cut(w.Images()[0].dataPos + 2 + endCodeBytes);
        cases.push_back({"the file cut in the end code's sub-block, after its byte",
                         cut,
                         {GF_END_CODE, 0, 12, 3, 12, 0},
                         px,
                         {{GF_NOTE_NO_TRAILER, uint32_t(cut.size())}}});
        const Bytes later = w.Cut(cut.size() + 1);
        cases.push_back({"the same with a byte of the sub-block after it",
                         later,
                         {GF_END_CODE, GF_DAMAGE_DATA_FOLLOWS, 12, 3, 12, 0},
                         px,
                         {{GF_NOTE_NO_TRAILER, uint32_t(later.size())}}});
    }
    {
        // Minimum code size 9 on a 2-entry table: index 300 goes out as 0, and is past the table.
        Image img = Picture(1, 1, {});
        img.minCodeSize = 9;
        img.codes = WithWidths(9, {512, 300, 513});
        GifWriter w;
        w.Screen(1, 1, Ramp(2)).WriteImage(img).Trailer();
        cases.push_back({"an index above 255",
                         w.GetBytes(),
                         {GF_END_CODE, 0, 1, 1, 1, 1},
                         {0},
                         {{GF_NOTE_WIDE_CODE_SIZE, uint32_t(w.Images()[0].descPos)}}});
        // Strings of them (514 is 255 300, 515 is 300 256), the last one run past
        // the image's 6 pixels by its 256; on a 256-entry table only those above
        // 255 are past it.
        Image rows = Picture(6, 1, {});
        rows.minCodeSize = 9;
        rows.codes = WithWidths(9, {512, 255, 300, 256, 514, 515, 513});
        GifWriter wr;
        wr.Screen(6, 1, Ramp(256)).WriteImage(rows).Trailer();
        cases.push_back({"strings of indices above 255, the last past the image",
                         wr.GetBytes(),
                         {GF_END_CODE, GF_DAMAGE_CODES_FOLLOW, 7, 1, 6, 4},
                         {255, 0, 0, 255, 0, 0},
                         {{GF_NOTE_WIDE_CODE_SIZE, uint32_t(wr.Images()[0].descPos)}}});
    }
    {
        // Far more codes after the last pixel than a row buffer holds, then the end code.
        constexpr size_t kAfter = 300000;
        Image img = Picture(1, 1, {0});
        img.minCodeSize = 2;
        img.codes = LzwEncode(Indices(1 + kAfter, 0), 2);
        cases.push_back({"300,000 indices after the last pixel, then the end code",
                         GifWriter().Screen(1, 1, Ramp(4)).WriteImage(img).Trailer().GetBytes(),
                         {GF_END_CODE, GF_DAMAGE_CODES_FOLLOW, 1 + kAfter, 1, 1, 0},
                         {0},
                         {}});
    }
    for (const ToldCase& c : cases) ExpectTold(c);
}

// While pixels remain, zero bits before the terminator are codes (index 0);
// after the last pixel, those that fill the last byte are padding.
TEST(DamageRecord, QuirkPaddingIsNoCode) {
    const Indices px = Runs(12, 4, 35);
    std::vector<ToldCase> cases;
    {
        // Zero bits before the terminator are codes while pixels remain: here the last two.
        Image img = Picture(4, 1, {});
        img.minCodeSize = 2;
        img.codes = WithWidths(2, {4, 1, 1, 0, 0});
        cases.push_back({"codes of zero bits end the data, no end code",
                         GifWriter().Screen(4, 1, Ramp(4)).WriteImage(img).Trailer().GetBytes(),
                         {GF_END_TERMINATOR, 0, 4, 1, 4, 0},
                         {1, 1, 0, 0},
                         {}});
        // Minimum code size 0: a clear and three codes of index 0, all in one byte 0x01.
        Image zero = Picture(3, 1, {});
        zero.minCodeSize = 0;
        zero.codes = WithWidths(0, {1, 0, 0, 0});
        cases.push_back({"minimum code size 0, every code zero bits",
                         GifWriter().Screen(3, 1, Ramp(2)).WriteImage(zero).Trailer().GetBytes(),
                         {GF_END_TERMINATOR, 0, 3, 1, 3, 0},
                         {0, 0, 0},
                         {}});
    }
    {
        // Seven zero bits after the last pixel, a code's width: padding, no code.
        Image img = Picture(4, 3, px);
        img.minCodeSize = 2;
        img.codes = WithWidths(2, Singles(px, 12));
        cases.push_back({"padding after the last pixel",
                         GifWriter().Screen(4, 3, Ramp(4)).WriteImage(img).Trailer().GetBytes(),
                         {GF_END_TERMINATOR, 0, 12, 3, 12, 0},
                         px,
                         {}});
    }
    for (const ToldCase& c : cases) ExpectTold(c);
}

// Minimum code size 9: an index above 255 goes out as 0 and is still counted,
// once, wherever its string lies: across rows, in the interlace passes, and in
// the part of the last string that runs past the image, which is not a pixel.
TEST(DamageRecord, CountsIndicesAbove255PastTheTableOnceWhereverTheirStringsFall) {
    for (const size_t entries : {size_t(2), size_t(256)}) {
        for (const uint16_t width : {uint16_t(1), uint16_t(7), uint16_t(300), uint16_t(5000)}) {
            for (const bool interlaced : {false, true}) {
                SCOPED_TRACE(std::to_string(entries) + " entries, width " + std::to_string(width) +
                             (interlaced ? ", interlaced" : ""));
                const uint16_t height = uint16_t(std::max(1, 6000 / width));
                // Runs make long strings; a tail of more runs makes codes after the last pixel.
                const Indices stored = Runs(size_t(width) * height + 500, 512, 36);
                Image img = Picture(width, height, {});
                img.minCodeSize = 9;
                img.interlaced = interlaced;
                img.codes = LzwEncode(stored, 9);
                const Decoded d(GifWriter().Screen(width, height, Ramp(entries)).WriteImage(img).Trailer().GetBytes());
                ASSERT_EQ(d.ImageCount(), 1u);
                const auto past = std::count_if(stored.begin(), stored.begin() + ptrdiff_t(width) * height,
                                                [&](uint16_t i) { return i >= entries; });
                EXPECT_EQ(d.Image(0).damage.beyondTable, uint32_t(past));
                EXPECT_EQ(d.Image(0).damage.endPixel, stored.size());
            }
        }
    }
}

TEST(DamageRecord, IsClearedForEachImage) {
    Image early = Picture(4, 3, {});
    early.minCodeSize = 2;
    early.codes = WithWidths(2, {4, 1, 5});
    const Image whole = Picture(4, 3, Runs(12, 4, 32));
    const Decoded d(GifWriter().Screen(4, 3, Ramp(4)).WriteImage(early).WriteImage(whole).Trailer().GetBytes());
    ASSERT_EQ(d.ImageCount(), 2u);
    EXPECT_EQ(d.Image(0).damage.end, uint32_t(GF_END_EARLY_CODE));
    EXPECT_EQ(Describe(d.Image(1).damage), Describe({GF_END_CODE, 0, 12, 3, 12, 0}));
}

TEST(DamageNotes, EachLeniencyOfTheWalkIsNotedWithItsPlace) {
    const Image img = Picture(4, 3, Runs(12, 4, 33));
    const Image noPixels = EndedAtOnce(0, 3);
    Image sizeTwelve = img;
    sizeTwelve.pixels.clear();
    sizeTwelve.minCodeSize = 12;
    sizeTwelve.codes = {{0, 8}, {0, 8}};
    const Bytes loop = {1, 0, 0};

    struct Case {
        const char* name;
        GifWriter writer;
        std::vector<std::pair<uint32_t, uint32_t>> want; // position 0: filled in below
    };
    std::vector<Case> cases;
    cases.push_back({"a clean file", GifWriter().Screen(4, 3, Ramp(4)).WriteImage(img).Trailer(), {}});
    cases.push_back({"version 88a",
                     GifWriter("GIF88a").Screen(4, 3, Ramp(4)).WriteImage(img).Trailer(),
                     {{GF_NOTE_SIGNATURE_VERSION, 3}}});
    {
        GifWriter w;
        w.Screen(4, 3, Ramp(4)).WriteImage(img);
        const uint32_t at = uint32_t(w.GetBytes().size());
        w.Raw({0x00, 0x3B});
        cases.push_back({"a byte that opens no block", w, {{GF_NOTE_NO_BLOCK, at}}});
    }
    {
        GifWriter w;
        w.Screen(4, 3, Ramp(4)).WriteImage(img);
        cases.push_back({"no trailer", w, {{GF_NOTE_NO_TRAILER, uint32_t(w.GetBytes().size())}}});
    }
    {
        // The whole image and its end code, then the file ends before the data's terminator.
        GifWriter w;
        w.Screen(4, 3, Ramp(4)).WriteImage(img);
        const Bytes cut = w.Cut(w.Images()[0].endPos - 1);
        cases.push_back(
            {"no terminator after the end code", GifWriter("").Raw(cut), {{GF_NOTE_NO_TRAILER, uint32_t(cut.size())}}});
    }
    {
        GifWriter w;
        w.Screen(4, 3, Ramp(4)).WriteImage(noPixels).WriteImage(sizeTwelve).WriteImage(img).Trailer();
        cases.push_back({"images stepped over",
                         w,
                         {{GF_NOTE_NO_PIXELS, uint32_t(w.Images()[0].descPos)},
                          {GF_NOTE_IMPOSSIBLE_CODE_SIZE, uint32_t(w.Images()[1].descPos)}}});
    }
    {
        GifWriter w;
        w.Screen(4, 3, Ramp(4)).Xmp("", {0x00});
        const uint32_t at = uint32_t(w.GetBytes().size() - 1);
        w.WriteImage(img).Trailer();
        cases.push_back({"an XMP packet without its trailer", w, {{GF_NOTE_XMP_NO_TRAILER, at}}});
    }
    {
        GifWriter w;
        w.Screen(4, 3, Ramp(4)).Application("NETSCAPE", "2.0", {loop}).WriteImage(img);
        w.Application("NETSCAPE", "2.0", {loop}).WriteImage(img).Trailer();
        cases.push_back({"two loop counts", w, {{GF_NOTE_LOOP_COUNTS, uint32_t(SecondOf(w.GetBytes(), "NETSCAPE"))}}});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Decoded d(c.writer.GetBytes());
        EXPECT_EQ(d.Doc().abortCode, 0u);
        EXPECT_EQ(NotesOf(d), c.want);
    }
}

TEST(DamageNotes, AFileWithNoImageToDeliverStillSaysWhy) {
    Image sizeTwelve = Picture(4, 3, {});
    sizeTwelve.minCodeSize = 12;
    sizeTwelve.codes = {{0, 8}, {0, 8}, {0, 8}};
    GifWriter w;
    w.Screen(4, 3, Ramp(4)).WriteImage(sizeTwelve).Trailer();
    const uint32_t at = uint32_t(w.Images()[0].descPos);
    {
        const Decoded d(w.GetBytes());
        EXPECT_EQ(d.OpenStatus(), GF_OPEN_NOT_GIF);
        EXPECT_EQ(NotesOf(d), (std::vector<std::pair<uint32_t, uint32_t>>{{GF_NOTE_IMPOSSIBLE_CODE_SIZE, at}}));
    }
    // The file ends inside that image's data.
    const Bytes cut = w.Cut(w.Images()[0].endPos - 2);
    const Decoded d(cut);
    EXPECT_EQ(d.OpenStatus(), GF_OPEN_NOT_GIF);
    const auto notes = NotesOf(d);
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0], std::make_pair(uint32_t(GF_NOTE_IMPOSSIBLE_CODE_SIZE), at));
    EXPECT_EQ(notes[1].first, uint32_t(GF_NOTE_NO_TRAILER));
    EXPECT_EQ(notes[1].second, cut.size()) << "where the stream ran out, not where a length byte reached";
}

TEST(DamageNotes, ASessionCollectsEveryNoteOnceAcrossPutBackRecords) {
    // Twenty images without pixels before a real one: more than the ring
    // holds, met by walks in several calls, and met again after a put-back.
    const Image img = Picture(4, 3, Runs(12, 4, 34));
    const Image noPixels = EndedAtOnce(4, 0);
    GifWriter w;
    w.Screen(4, 3, Ramp(4)).WriteImage(img);
    for (int i = 0; i < 10; ++i) w.WriteImage(noPixels);
    w.WriteImage(img);
    for (int i = 0; i < 10; ++i) w.WriteImage(noPixels);
    w.WriteImage(img).Trailer();
    std::vector<uint32_t> want;
    for (size_t i = 0; i < w.Images().size(); ++i)
        if (w.Images()[i].descPos != 0 && i != 0 && i != 11 && i != 22) want.push_back(uint32_t(w.Images()[i].descPos));

    fx::Session s(w.GetBytes());
    ASSERT_EQ(s.Open(), GF_OPEN_OK);
    const auto atStart = s.Save();
    for (int pass = 0; pass < 2; ++pass) {
        s.Restore(atStart);
        for (int image = 0; image < 3; ++image) {
            ASSERT_EQ(s.Section(), FH_CALL_OK);
            ASSERT_EQ(s.Read(), FH_CALL_OK);
        }
        EXPECT_EQ(s.LastBreak(), GF_BREAK_END_OF_FILE);
    }
    uint32_t count = 0;
    const GfNote* notes = fhSessionNotes(s.GetSession(), &count);
    std::vector<uint32_t> got;
    for (uint32_t i = 0; i < count; ++i) {
        EXPECT_EQ(notes[i].kind, uint32_t(GF_NOTE_NO_PIXELS));
        got.push_back(notes[i].position);
    }
    EXPECT_EQ(got, want);
}

} // namespace

// The code-stream layer on its own: byte vectors in, rows of indices out, with
// no host, no GIF blocks and no instance. Each case is a code stream (hand-made
// or from the test writer) with the indices and the results it must give.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "lzw/lzw.h"
#include "lzw/string_table.h"
#include "support/fixture_pixels.h"
#include "support/gif_writer.h"

namespace {

using namespace gifw;

// The image data as a source holds it: the minimum code size byte, the stream
// in sub-blocks of `sizes` (cycled), the terminator, then `after`.
struct Framed {
    Bytes bytes;
    std::vector<size_t> dataPos; // where stream byte k lies in bytes
};

Framed Frame(int minCodeSize, const Bytes& stream, const std::vector<size_t>& sizes = {255}, const Bytes& after = {}) {
    Framed f;
    f.bytes.push_back(uint8_t(minCodeSize));
    for (size_t k = 0, b = 0; k < stream.size(); ++b) {
        const size_t n = std::min(sizes[b % sizes.size()], stream.size() - k);
        f.bytes.push_back(uint8_t(n));
        for (size_t i = 0; i < n; ++i, ++k) {
            f.dataPos.push_back(f.bytes.size());
            f.bytes.push_back(stream[k]);
        }
    }
    f.bytes.push_back(0);
    f.bytes.insert(f.bytes.end(), after.begin(), after.end());
    return f;
}

// A byte vector behind lzw::Io, handing out at most `chunk` bytes a read.
struct Source {
    Bytes bytes;
    uint32_t chunk;
    size_t pos = 0;
    bool tellFails = false;

    const lzw::Heap* heap = nullptr; // where the string table grows; none: it is full from the start

    explicit Source(Bytes data, uint32_t readSize = lzw::kReadChunk) : bytes(std::move(data)), chunk(readSize) {}

    lzw::Io Io() { return {this, &Read, &Tell, heap}; }

    static uint32_t Read(void* context, uint8_t* buffer, uint32_t count) {
        auto& s = *static_cast<Source*>(context);
        const size_t n = std::min({size_t(count), size_t(s.chunk), s.bytes.size() - s.pos});
        if (n != 0) std::memcpy(buffer, s.bytes.data() + s.pos, n);
        s.pos += n;
        return uint32_t(n);
    }
    static uint32_t Tell(void* context) {
        const auto& s = *static_cast<Source*>(context);
        return s.tellFails ? lzw::kNoPosition : uint32_t(s.pos);
    }
};

using Results = std::vector<lzw::Result>;

struct Rows {
    lzw::Result start = lzw::Result::kRowDone; // Start's result
    Indices indices;                           // every row's indices, back to back
    Results results;                           // DecodeIndices' result per row
};

// Rows of `width` that decode `done` indices and then stop for `end`: each row
// the data filled is done, and every row from the one it stopped in gives the end.
Results ResultsOf(size_t rows, uint32_t width, size_t done, lzw::Result end) {
    Results out;
    for (size_t y = 0; y < rows; ++y) out.push_back((y + 1) * width <= done ? lzw::Result::kRowDone : end);
    return out;
}

bool AnyFault(const Results& results) { return std::any_of(results.begin(), results.end(), lzw::IsFault); }

// One stream's buffers, prepared once and used for image after image, as the
// filter uses them: every case runs over the table the cases before it left.
struct Lzw {
    std::vector<uint8_t> blockBuf = std::vector<uint8_t>(lzw::kBlockBufSize);
    std::vector<uint8_t> stack = std::vector<uint8_t>(lzw::kStackSize);
    std::vector<lzw::Entry> table = std::vector<lzw::Entry>(lzw::kTableSize);
    lzw::CodeStream c{};

    Lzw() { lzw::Prepare(c, blockBuf.data(), stack.data(), table.data(), lzw::kTableSize); }

    // Start, then `rows` rows of `width`.
    Rows Decode(Source& src, uint32_t width, size_t rows) {
        const lzw::Result start = lzw::Start(c, src.Io());
        Rows out = More(src, width, rows);
        out.start = start;
        return out;
    }

    Rows More(Source& src, uint32_t width, size_t rows) {
        Rows out;
        std::vector<uint8_t> row(width + lzw::kRowSlack);
        for (size_t y = 0; y < rows; ++y) {
            std::fill_n(row.begin(), width, uint8_t(0xAA)); // what the decoder does not write shows
            const lzw::Decoded d = lzw::DecodeIndices(c, row.data(), width, src.Io());
            EXPECT_EQ(d.indices == width, d.result == lzw::Result::kRowDone);
            out.results.push_back(d.result);
            out.indices.insert(out.indices.end(), row.begin(), row.begin() + width);
        }
        return out;
    }
};

testing::AssertionResult SameIndices(const Indices& got, const Indices& want) {
    if (got.size() != want.size())
        return testing::AssertionFailure() << got.size() << " indices, expected " << want.size();
    for (size_t i = 0; i < got.size(); ++i)
        if (got[i] != want[i])
            return testing::AssertionFailure() << "index " << i << " is " << got[i] << ", expected " << want[i];
    return testing::AssertionSuccess();
}

// The first `done` of `full`, then zeros up to `size`.
Indices PrefixThenZeros(const Indices& full, size_t done, size_t size) {
    Indices out(size, 0);
    std::copy_n(full.begin(), std::min(done, full.size()), out.begin());
    return out;
}

std::vector<uint16_t> ValuesOf(const Codes& codes) {
    std::vector<uint16_t> v;
    for (const Code& c : codes) v.push_back(c.value);
    return v;
}

// Failures so far in this test: a sweep stops at its first failing position.
int Failures() { return testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count(); }

// Pixels decoded once every code whose bits lie in the first `bits` bits is read.
size_t PixelsWithin(const std::vector<CodeTrace>& trace, size_t bits) {
    size_t done = 0;
    for (const CodeTrace& t : trace)
        if (t.bitEnd <= bits) done = t.pixelsDone;
    return done;
}

// ---- hand-made code streams -------------------------------------------------

struct HandCase {
    const char* name;
    int minCodeSize;
    std::vector<uint16_t> codes;
    Indices indices; // everything the stream decodes to before its end
    lzw::Result end; // how it ends
};

TEST(CodeStream, HandMadeStreamsDecodeAsTheTableIsBuilt) {
    constexpr lzw::Result kEnd = lzw::Result::kEndCode, kInvalid = lzw::Result::kInvalidCode;
    const HandCase cases[] = {
        // min code size 2: clear 4, end 5, first string code 6
        {"clear first and mid-stream", 2, {4, 1, 2, 4, 3, 6, 5}, {1, 2, 3, 3, 3}, kEnd},
        {"clear codes in a row", 2, {4, 4, 4, 3, 4, 4, 2, 5}, {3, 2}, kEnd},
        {"clear after the codes widened to 4 bits", 2, {4, 1, 1, 1, 1, 4, 3, 6, 5}, {1, 1, 1, 1, 3, 3, 3}, kEnd},
        {"no leading clear: the first code defines nothing", 2, {1, 6, 2, 5}, {1, 1, 1, 2}, kEnd},
        // A code that names no string ends the stream: what came before stays.
        {"no leading clear, first code firstFree: the stream ends", 2, {6, 1, 5}, {}, kInvalid},
        {"code equal to the next entry", 2, {4, 1, 6, 2, 8, 7, 5}, {1, 1, 1, 2, 2, 2, 1, 1, 2}, kEnd},
        {"each code the next entry, across a widening", 2, {4, 3, 6, 7, 8, 5}, {3, 3, 3, 3, 3, 3, 3, 3, 3, 3}, kEnd},
        {"code above the next entry ends the stream", 2, {4, 1, 7, 0, 5}, {1}, kInvalid},
        {"code above the next entry mid-string run", 2, {4, 1, 2, 6, 10, 0, 2, 9, 5}, {1, 2, 1, 2}, kInvalid},
        {"first code after a clear at firstFree ends the stream", 2, {4, 6, 1, 5}, {}, kInvalid},
        {"first code after a clear above firstFree ends the stream", 2, {4, 7, 1, 5}, {}, kInvalid},
        {"first code after a mid-stream clear at firstFree", 2, {4, 1, 2, 4, 6, 1, 5}, {1, 2}, kInvalid},
        // Entry 7 (1 1 1) exists before the clear; after it the next entry is 6.
        {"a chain that would reach an entry from before the clear",
         2,
         {4, 1, 6, 7, 4, 2, 7, 7, 5},
         {1, 1, 1, 1, 1, 1, 2},
         kInvalid},
        // Each would have made a prefix chain that loops.
        {"a code naming itself as its prefix", 2, {4, 1, 7, 0, 7, 5}, {1}, kInvalid},
        {"two codes naming each other", 2, {4, 1, 1, 1, 10, 9, 0, 9, 5}, {1, 1, 1}, kInvalid},
        {"15 never defined", 2, {4, 1, 1, 1, 15, 0, 9, 5}, {1, 1, 1}, kInvalid},
        {"end code mid-stream: the codes after it unread", 2, {4, 1, 2, 5, 3, 3, 3}, {1, 2}, kEnd},
        {"end code right after a clear", 2, {4, 5, 1}, {}, kEnd},
        // clear 2, end 3, first string code 4: the second code is 3 bits wide
        {"min code size 1", 1, {2, 1, 0, 4, 3}, {1, 0, 1, 0}, kEnd},
        // clear 1, end 2, first string code 3
        {"min code size 0", 0, {1, 0, 3, 0, 2}, {0, 0, 0, 0}, kEnd},
        {"min code size 9: indices 300 and 511 as 0", 9, {512, 300, 511, 513}, {0, 0}, kEnd},
        {"min code size 9: a string of 255 and 300", 9, {512, 255, 300, 514, 513}, {255, 0, 255, 0}, kEnd},
    };
    Lzw z;
    {
        // An 8-bit stream first, so that every entry holds something stale.
        Source warm{Frame(8, PackCodes(LzwEncode(Noise(20000, 256, 5), 8, {.clearWhenFull = false}))).bytes};
        z.Decode(warm, 200, 100);
        ASSERT_EQ(z.c.words.nextCode, lzw::kTableSize);
    }
    for (const HandCase& c : cases) {
        const Bytes data = Frame(c.minCodeSize, PackCodes(WithWidths(c.minCodeSize, c.codes)), {255}, {0x3B}).bytes;
        // One index past the stream's: the end code must be read, and the rest is 0.
        const size_t total = c.indices.size() + 1;
        // Rows narrower than a string: its rest waits for the next row.
        for (uint32_t width : {1u, 2u, 3u, uint32_t(total), uint32_t(total + 5)}) {
            SCOPED_TRACE(std::string(c.name) + ", rows of " + std::to_string(width));
            Source src{data};
            const size_t rows = (total + width - 1) / width;
            const Rows got = z.Decode(src, width, rows);
            EXPECT_TRUE(SameIndices(got.indices, PrefixThenZeros(c.indices, c.indices.size(), rows * width)));
            EXPECT_EQ(got.results, ResultsOf(rows, width, c.indices.size(), c.end));
            EXPECT_EQ(z.c.reader.ended, c.end);
            EXPECT_EQ(z.c.reader.terminatorMet, 0);
        }
        SCOPED_TRACE(std::string(c.name) + ", counted to the end");
        Source src{data};
        EXPECT_EQ(lzw::Start(z.c, src.Io()), lzw::Result::kRowDone);
        const lzw::Decoded counted = lzw::CountToEnd(z.c, src.Io());
        EXPECT_EQ(counted.indices, c.indices.size());
        EXPECT_EQ(counted.result, c.end);
    }
}

// ---- streams from the writer ------------------------------------------------

struct StreamCase {
    std::string name;
    int minCodeSize;
    Indices pixels;
    LzwOptions lzw;
    std::vector<size_t> blocks;
    uint32_t chunk; // bytes the source hands out per read
    bool wide;      // the fixture reaches 12-bit codes
    bool fullTable; // and keeps a full table to its end
};

std::vector<StreamCase> StreamCases() {
    std::vector<StreamCase> cases = {
        {"codes equal to the next entry (runs)", 4, Runs(6144, 16, 3), {}, {255}, lzw::kReadChunk, false, false},
        {"three clears in a row every 11 codes",
         4,
         Runs(3072, 16, 4),
         {.clearRun = 3, .clearEvery = 11},
         {255},
         lzw::kReadChunk,
         false,
         false},
        {"a clear after every code", 3, Noise(2048, 8, 5), {.clearEvery = 1}, {255}, lzw::kReadChunk, false, false},
        {"no leading clear", 8, Noise(3072, 256, 6), {.clearFirst = false}, {255}, lzw::kReadChunk, false, false},
        {"no clear at all, full table",
         8,
         Noise(12288, 256, 7),
         {.clearFirst = false, .clearWhenFull = false},
         {255},
         lzw::kReadChunk,
         true,
         true},
        {"one-byte sub-blocks at 12-bit codes", 8, Noise(12288, 256, 8), {}, {1}, lzw::kReadChunk, true, false},
        {"sub-blocks of 1, 2, 3 and 254, one byte a read",
         7,
         Noise(12288, 128, 9),
         {.clearWhenFull = false},
         {1, 2, 3, 254},
         1,
         true,
         true},
        {"reads of 7 bytes", 5, Runs(20480, 32, 10), {}, {200}, 7, false, false},
        {"no end code: the terminator ends it",
         4,
         Runs(3072, 16, 11),
         {.endCode = false},
         {255},
         lzw::kReadChunk,
         false,
         false},
    };
    // Every minimum code size to 12-bit codes: clearing when full, and keeping the full table.
    for (int m = 1; m <= 9; ++m) {
        const Indices px = Noise(m <= 3 ? 65536 : 16384, 1u << m, uint32_t(20 + m));
        cases.push_back({"min code size " + std::to_string(m), m, px, {}, {255}, lzw::kReadChunk, true, false});
        cases.push_back({"min code size " + std::to_string(m) + ", full table kept",
                         m,
                         px,
                         {.clearWhenFull = false},
                         {255},
                         lzw::kReadChunk,
                         true,
                         true});
    }
    return cases;
}

TEST(CodeStream, WriterStreamsDecodeToTheirPixels) {
    constexpr uint32_t kWidth = 256;
    const Bytes after = {0x21, 0xF9, 0x04};
    Lzw z;
    for (const StreamCase& c : StreamCases()) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.pixels.size() % kWidth, 0u);
        const Codes codes = LzwEncode(c.pixels, c.minCodeSize, c.lzw);
        if (c.wide) {
            ASSERT_TRUE(std::any_of(codes.begin(), codes.end(), [](const Code& k) { return k.bits == 12; }))
                << "the fixture never reaches 12-bit codes";
        }
        const Framed f = Frame(c.minCodeSize, PackCodes(codes), c.blocks, after);
        Source src{f.bytes, c.chunk};
        const size_t rows = c.pixels.size() / kWidth;
        const Rows got = z.Decode(src, kWidth, rows);
        EXPECT_TRUE(SameIndices(got.indices, FitToByte(c.pixels)));
        EXPECT_EQ(got.results, Results(rows, lzw::Result::kRowDone));
        EXPECT_EQ(z.c.reader.ended, lzw::Result::kRowDone) << "a code read past the last pixel";
        if (c.fullTable) {
            EXPECT_EQ(z.c.words.nextCode, lzw::kTableSize);
            EXPECT_EQ(z.c.words.codeSize, lzw::kMaxCodeSize);
        }
        // A row past the image reads the end code, or meets the terminator.
        const Rows past = z.More(src, kWidth, 1);
        const lzw::Result end = c.lzw.endCode ? lzw::Result::kEndCode : lzw::Result::kTerminator;
        EXPECT_EQ(past.results, Results{end});
        EXPECT_EQ(past.indices, Indices(kWidth, 0));
        EXPECT_EQ(z.c.reader.ended, end);
        EXPECT_EQ(z.c.reader.terminatorMet, c.lzw.endCode ? 0 : 1);
        EXPECT_EQ(lzw::SkipToTerminator(z.c.reader, src.Io()), lzw::Result::kTerminator);
        EXPECT_EQ(z.c.reader.ended, end) << "the skip after the end keeps why it ended";
        EXPECT_EQ(z.c.reader.afterData, after[0]);
        EXPECT_EQ(z.c.reader.afterDataPos, f.bytes.size() - after.size());
    }
}

// Counting to the end gives what decoding on would: the indices left, the
// rest of a string that ran past the last row included, and the same end.
TEST(CodeStream, CountToEndGivesTheIndicesAndTheEndDecodingOnWould) {
    constexpr uint32_t kWidth = 97; // rows that end inside strings
    Lzw z;
    for (const StreamCase& c : StreamCases()) {
        SCOPED_TRACE(c.name);
        const Framed f = Frame(c.minCodeSize, PackCodes(LzwEncode(c.pixels, c.minCodeSize, c.lzw)), c.blocks, {0x3B});
        for (const size_t rows : {size_t(0), size_t(5), c.pixels.size() / kWidth}) {
            SCOPED_TRACE(std::to_string(rows) + " rows decoded first");
            Source src{f.bytes, c.chunk};
            z.Decode(src, kWidth, rows);
            const lzw::Decoded tail = lzw::CountToEnd(z.c, src.Io());
            EXPECT_EQ(tail.indices, c.pixels.size() - rows * kWidth);
            const lzw::Result end = c.lzw.endCode ? lzw::Result::kEndCode : lzw::Result::kTerminator;
            EXPECT_EQ(tail.result, end);
            EXPECT_EQ(z.c.reader.ended, end);
            EXPECT_EQ(lzw::SkipToTerminator(z.c.reader, src.Io()), lzw::Result::kTerminator);
            EXPECT_EQ(z.c.reader.afterDataPos, f.bytes.size() - 1);
            EXPECT_EQ(z.c.reader.dataFollows, 0);
        }
    }
}

// ---- taking up a code stream at a clear code ---------------------------------

// Each clear code a straight decode reads, one index a call so that every one
// is the last of some call: the indices given before it, and its place.
struct ClearsSeen {
    Indices indices; // the whole image
    std::vector<std::pair<size_t, lzw::ClearPoint>> clears;
};

ClearsSeen DecodeNotingClears(Lzw& z, Source& src, size_t count) {
    ClearsSeen out;
    EXPECT_EQ(lzw::Start(z.c, src.Io()), lzw::Result::kRowDone);
    std::vector<uint8_t> one(1 + lzw::kRowSlack);
    for (size_t i = 0; i < count; ++i) {
        const lzw::Decoded d = lzw::DecodeIndices(z.c, one.data(), 1, src.Io());
        EXPECT_EQ(d.result, lzw::Result::kRowDone);
        if (d.clear.indices != lzw::kNoClear) out.clears.push_back({i + d.clear.indices, d.clear.at});
        out.indices.push_back(one[0]);
    }
    return out;
}

// A reader started afresh at any clear code's place, over the table the whole
// stream left behind, decodes the rest of the stream as the straight decode
// went on from there, to the same end: after a clear the decoder needs its
// place alone. The place is a length byte of the data and bits within its
// sub-block, whatever the sub-blocks and reads were.
TEST(CodeStream, RestartAtAnyClearGoesOnAsTheStraightDecode) {
    std::vector<StreamCase> cases = StreamCases();
    cases.push_back({"a clear long after the table is full",
                     8,
                     Noise(12288, 256, 30),
                     {.clearWhenFull = false, .clearAt = {9000, 9001}},
                     {255},
                     lzw::kReadChunk,
                     true,
                     true});
    cases.push_back(
        {"a clear in the last sub-block", 4, Runs(3000, 16, 31), {.clearAt = {2990}}, {40}, 5, false, false});
    constexpr uint32_t kChunk = 97; // the rest in calls that end elsewhere than the straight decode's
    Lzw z;
    for (const StreamCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Codes codes = LzwEncode(c.pixels, c.minCodeSize, c.lzw);
        const Framed f = Frame(c.minCodeSize, PackCodes(codes), c.blocks, {0x3B});
        std::vector<bool> lengthByte(f.bytes.size(), true);
        for (const size_t at : f.dataPos) lengthByte[at] = false;
        lengthByte[0] = false; // the minimum code size

        Source src{f.bytes, c.chunk};
        const ClearsSeen straight = DecodeNotingClears(z, src, c.pixels.size());
        const lzw::Decoded tail = lzw::CountToEnd(z.c, src.Io());
        const bool anyClear =
            std::any_of(codes.begin(), codes.end(), [&](const Code& k) { return k.value == (1u << c.minCodeSize); });
        EXPECT_EQ(straight.clears.empty(), !anyClear);

        for (const auto& [pixel, at] : straight.clears) {
            SCOPED_TRACE("the clear before index " + std::to_string(pixel));
            ASSERT_TRUE(at.blockPos < f.bytes.size() && lengthByte[at.blockPos] && f.bytes[at.blockPos] != 0);
            ASSERT_LE(at.bitInBlock, 8u * f.bytes[at.blockPos]);
            Source again{f.bytes, c.chunk};
            ASSERT_EQ(lzw::Start(z.c, again.Io()), lzw::Result::kRowDone);
            again.pos = at.blockPos;
            ASSERT_EQ(lzw::RestartAfterClear(z.c, at, again.Io()), lzw::Result::kRowDone);
            Indices rest;
            std::vector<uint8_t> out(kChunk + lzw::kRowSlack);
            for (size_t i = pixel; i < c.pixels.size(); i += kChunk) {
                const uint32_t n = uint32_t(std::min<size_t>(kChunk, c.pixels.size() - i));
                ASSERT_EQ(lzw::DecodeIndices(z.c, out.data(), n, again.Io()).result, lzw::Result::kRowDone);
                rest.insert(rest.end(), out.begin(), out.begin() + n);
            }
            ASSERT_TRUE(
                SameIndices(rest, Indices(straight.indices.begin() + ptrdiff_t(pixel), straight.indices.end())));
            const lzw::Decoded restTail = lzw::CountToEnd(z.c, again.Io());
            ASSERT_EQ(restTail.indices, tail.indices);
            ASSERT_EQ(restTail.result, tail.result);
        }
    }
}

// A place is known from the source's positions: where it cannot tell them, no clear is noted.
TEST(CodeStream, NoClearIsNotedWhereTheSourceTellsNoPosition) {
    const Indices px = Noise(12288, 256, 32);
    const Framed f = Frame(8, PackCodes(LzwEncode(px, 8, {.clearEvery = 50})));
    Lzw z;
    Source told{f.bytes};
    EXPECT_FALSE(DecodeNotingClears(z, told, px.size()).clears.empty());
    Source untold{f.bytes};
    untold.tellFails = true;
    const ClearsSeen seen = DecodeNotingClears(z, untold, px.size());
    EXPECT_TRUE(seen.clears.empty());
    EXPECT_TRUE(SameIndices(seen.indices, px));
}

// Minimum code size 0 has index 0 alone, so the writer has no pixels to encode:
// random codes, each a defined one or the next entry, through every width to a
// full table. Only the lengths tell, so the end code must come exactly where
// the lengths say and the table must be full.
TEST(CodeStream, QuirkWidenAfterFirstCodeAtMinCodeSizeZeroToAFullTable) {
    constexpr uint16_t kClear = 1, kEnd = 2, kFirst = 3;
    std::vector<uint16_t> values = {kClear, 0};
    std::vector<size_t> length(lzw::kTableSize, 0);
    length[0] = 1;
    size_t total = 1;
    uint32_t next = kFirst, old = 0, seed = 1;
    while (values.size() < 4400) {
        // A string code or the next entry; index 0 now and then.
        const uint32_t pick = NextRandom(seed) % (next - kFirst + 2);
        const uint32_t code =
            next < lzw::kTableSize ? (pick == 0 ? 0 : kFirst + pick - 1) : kFirst + pick % (next - kFirst);
        values.push_back(uint16_t(code));
        const size_t len = code == next ? length[old] + 1 : length[code];
        total += len;
        if (next < lzw::kTableSize) length[next++] = length[old] + 1;
        old = code;
    }
    values.push_back(kEnd);
    ASSERT_EQ(next, lzw::kTableSize);

    Lzw z;
    Source src{Frame(0, PackCodes(WithWidths(0, values)), {255}, {0x3B}).bytes};
    const Rows got = z.Decode(src, uint32_t(total), 1);
    EXPECT_EQ(got.results, Results{lzw::Result::kRowDone});
    EXPECT_EQ(got.indices, Indices(total, 0));
    EXPECT_EQ(z.c.reader.ended, lzw::Result::kRowDone);
    EXPECT_EQ(z.c.words.nextCode, lzw::kTableSize);
    EXPECT_EQ(z.c.words.codeSize, lzw::kMaxCodeSize);
    const Rows past = z.More(src, 1, 1);
    EXPECT_EQ(past.results, Results{lzw::Result::kEndCode});
    EXPECT_EQ(z.c.reader.terminatorMet, 0) << "the end code is the stream's last";
}

// ---- where the stream ends --------------------------------------------------

// A short stream over widths 3 to 5, of indices 1..3, so a code read after the end shows.
const Indices kShort = {1, 1, 1, 2, 3, 2, 3, 2, 3, 3, 3, 3, 1, 2, 1, 2, 1, 1, 1, 1, 3, 2, 1, 3};
constexpr uint32_t kShortWidth = 4;
constexpr size_t kShortRows = 7; // one row past the image

struct Layout {
    const char* name;
    std::vector<size_t> blocks;
    Bytes after;
    uint32_t chunk;
};

const Layout kLayouts[] = {
    {"one sub-block, then the trailer", {255}, {0x3B}, lzw::kReadChunk},
    {"one-byte sub-blocks, one byte a read", {1}, {0x2C, 0x00}, 1},
    {"sub-blocks of 2 and 3, reads of 3", {2, 3}, {0x21}, 3},
    {"nothing after the terminator", {255}, {}, lzw::kReadChunk},
};

// After the image data has ended: SkipToTerminator finds the terminator and
// the byte after it, where the source holds it.
void ExpectTerminatorFound(Lzw& z, Source& src, const Framed& f, const Layout& l) {
    EXPECT_EQ(lzw::SkipToTerminator(z.c.reader, src.Io()), lzw::Result::kTerminator);
    EXPECT_EQ(z.c.reader.terminatorMet, 1);
    EXPECT_EQ(z.c.reader.afterData, l.after.empty() ? 0 : l.after[0]);
    EXPECT_EQ(z.c.reader.afterDataPos, f.bytes.size() - l.after.size());
}

// kShort, its stream ended early and framed as `l` lays it out, decodes to the
// first `done` pixels and zeros after them; the codes end at the end code or
// the terminator (`end`), the decode itself meets the terminator or not
// (`terminatorMet`), and the terminator is found after.
void ExpectShortEndsAfter(Lzw& z, const Framed& f, const Layout& l, size_t done, lzw::Result end, int terminatorMet) {
    Source src{f.bytes, l.chunk};
    const Rows got = z.Decode(src, kShortWidth, kShortRows);
    EXPECT_TRUE(SameIndices(got.indices, PrefixThenZeros(kShort, done, kShortRows * kShortWidth)));
    EXPECT_EQ(got.results, ResultsOf(kShortRows, kShortWidth, done, end));
    EXPECT_EQ(z.c.reader.ended, end);
    EXPECT_EQ(z.c.reader.terminatorMet, terminatorMet);
    ExpectTerminatorFound(z, src, f, l);
}

// An end code before any code ends the image there, the rest 0; nothing after it is read.
TEST(CodeStream, QuirkCodesEndAtEndCodeOrTerminatorForAnEndCodeAnywhere) {
    std::vector<CodeTrace> trace;
    const std::vector<uint16_t> values = ValuesOf(LzwEncode(kShort, 2, {.endCode = false}, &trace));
    Lzw z;
    for (const Layout& l : kLayouts) {
        const int before = Failures();
        for (size_t k = 0; k <= values.size(); ++k) {
            SCOPED_TRACE(std::string(l.name) + ", end code before code " + std::to_string(k));
            std::vector<uint16_t> withEnd = values;
            withEnd.insert(withEnd.begin() + ptrdiff_t(k), 5);
            const Framed f = Frame(2, PackCodes(WithWidths(2, withEnd)), l.blocks, l.after);
            ExpectShortEndsAfter(z, f, l, k == 0 ? 0 : trace[k - 1].pixelsDone, lzw::Result::kEndCode, 0);
            if (Failures() > before) break;
        }
    }
}

// A terminator after any byte ends the image after the whole codes before it.
TEST(CodeStream, QuirkCodesEndAtEndCodeOrTerminatorForATerminatorAtEveryByte) {
    std::vector<CodeTrace> trace;
    const Bytes stream = PackCodes(LzwEncode(kShort, 2, {.endCode = false}, &trace));
    Lzw z;
    for (const Layout& l : kLayouts) {
        const int before = Failures();
        for (size_t b = 0; b <= stream.size(); ++b) {
            SCOPED_TRACE(std::string(l.name) + ", terminator after " + std::to_string(b) + " bytes");
            const Framed f = Frame(2, Bytes(stream.begin(), stream.begin() + ptrdiff_t(b)), l.blocks, l.after);
            ExpectShortEndsAfter(z, f, l, PixelsWithin(trace, 8 * b), lzw::Result::kTerminator, 1);
            if (Failures() > before) break;
        }
    }
}

struct CutCase {
    const char* name;
    int minCodeSize;
    Indices pixels;
    uint32_t width;
    std::vector<size_t> blocks;
    uint32_t chunk;
};

// The data cut after any byte delivers the whole codes before the cut, and no code cut off.
TEST(CodeStream, QuirkOnlyDeliveredBitsForADataCutAtEveryByte) {
    const CutCase cases[] = {
        {"growing widths", 3, Runs(1200, 8, 21), 40, {255}, lzw::kReadChunk},
        {"sub-blocks of 1, 7 and 30, reads of 5", 3, Noise(600, 8, 22), 24, {1, 7, 30}, 5},
        {"one byte a read", 4, Runs(800, 16, 23), 32, {254}, 1},
        // More than one read's worth: cuts on both sides of the 4096-byte reads.
        {"past the first read", 8, Noise(3600, 256, 24, 1), 100, {200}, lzw::kReadChunk},
    };
    Lzw z;
    for (const CutCase& c : cases) {
        const int before = Failures();
        std::vector<CodeTrace> trace;
        const Framed f =
            Frame(c.minCodeSize, PackCodes(LzwEncode(c.pixels, c.minCodeSize, {}, &trace)), c.blocks, {0x3B});
        const size_t imageRows = c.pixels.size() / c.width;
        ASSERT_EQ(imageRows * c.width, c.pixels.size());
        for (size_t cut = 1; cut < f.bytes.size(); ++cut) {
            SCOPED_TRACE(std::string(c.name) + ", cut after " + std::to_string(cut) + " bytes");
            const size_t deliveredBits =
                8 * size_t(std::lower_bound(f.dataPos.begin(), f.dataPos.end(), cut) - f.dataPos.begin());
            const size_t done = PixelsWithin(trace, deliveredBits);
            const bool endCodeDelivered = trace.back().bitEnd <= deliveredBits;
            Source src{Bytes(f.bytes.begin(), f.bytes.begin() + ptrdiff_t(cut)), c.chunk};
            // One row past the image: it reads the end code, or finds the data cut.
            const Rows got = z.Decode(src, c.width, imageRows + 1);
            const lzw::Result end = endCodeDelivered ? lzw::Result::kEndCode : lzw::Result::kDataCut;
            EXPECT_EQ(got.results, ResultsOf(imageRows + 1, c.width, done, end));
            EXPECT_TRUE(SameIndices(got.indices, PrefixThenZeros(c.pixels, done, (imageRows + 1) * c.width)));
            EXPECT_EQ(z.c.reader.ended, end);
            EXPECT_EQ(z.c.reader.terminatorMet, 0);
            EXPECT_EQ(lzw::SkipToTerminator(z.c.reader, src.Io()),
                      cut > f.bytes.size() - 2 ? lzw::Result::kTerminator : lzw::Result::kDataCut);
            if (Failures() > before) break;
        }
    }
}

// A skip while the code stream goes on ends it where the skip ends: at the
// terminator, or where the source does; no later call reads a code.
TEST(CodeStream, SkipWhileCodesGoOnEndsTheStreamThere) {
    const Indices px = Noise(4096, 16, 31);
    const Framed f = Frame(4, PackCodes(LzwEncode(px, 4, {})), {255}, {0x3B});
    struct SkipCase {
        const char* name;
        size_t bytes;      // of f the source holds
        lzw::Result ended; // what the skip returns, and the stream then holds
    };
    const SkipCase cases[] = {
        {"whole data", f.bytes.size(), lzw::Result::kTerminator},
        {"data cut before its terminator", f.bytes.size() - 3, lzw::Result::kDataCut},
    };
    Lzw z;
    for (const SkipCase& c : cases) {
        SCOPED_TRACE(c.name);
        Source src{Bytes(f.bytes.begin(), f.bytes.begin() + ptrdiff_t(c.bytes))};
        const Rows got = z.Decode(src, 64, 4);
        EXPECT_EQ(got.results, Results(4, lzw::Result::kRowDone));
        EXPECT_EQ(lzw::SkipToTerminator(z.c.reader, src.Io()), c.ended);
        EXPECT_EQ(z.c.reader.ended, c.ended);
        EXPECT_EQ(z.c.reader.dataFollows, 1);
        const Rows after = z.More(src, 64, 1);
        EXPECT_EQ(after.results, Results{c.ended});
        EXPECT_EQ(after.indices, Indices(64, 0));
    }
}

// ---- faults -----------------------------------------------------------------

struct FaultCase {
    const char* name;
    Bytes data;
};

// A bad minimum code size is Start's fault, returned once; a caller that goes
// on decodes at a size the tables hold, to an end, with no further fault.
TEST(CodeStream, BadMinimumCodeSizeIsAFaultAndDecodingMayGoOn) {
    const FaultCase cases[] = {
        {"no minimum code size byte", {}},
        {"minimum code size 12", Frame(12, {0x00, 0x04, 0xFF, 0x12}).bytes},
        {"minimum code size 255", Frame(255, Bytes(40, 0x5A)).bytes},
    };
    Lzw z;
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        Source src{c.data};
        const Rows got = z.Decode(src, 8, 600);
        EXPECT_EQ(got.start, lzw::Result::kBadMinCodeSize);
        EXPECT_FALSE(AnyFault(got.results));
        EXPECT_LE(z.c.words.codeSize, lzw::kMaxCodeSize);
        EXPECT_NE(z.c.reader.ended, lzw::Result::kRowDone);
    }
}

// The stack's limit is a guard no input reaches: every code taken as a string
// names an entry defined since the last clear. Streams of the longest strings
// (each code the entry about to be made), codes anywhere at or below the next
// entry, clear codes, and a code above the next entry last, over a table an
// earlier stream filled, decode without a fault.
TEST(CodeStream, NoCodeStreamReachesTheStackLimit) {
    Lzw z;
    {
        Source warm{Frame(8, PackCodes(LzwEncode(Noise(20000, 256, 5), 8, {.clearWhenFull = false}))).bytes};
        z.Decode(warm, 200, 100);
    }
    for (int minCodeSize : {1, 2, 5, 8}) {
        for (uint32_t seed = 1; seed <= 12; ++seed) {
            SCOPED_TRACE("min code size " + std::to_string(minCodeSize) + ", seed " + std::to_string(seed));
            const uint32_t clearCode = 1u << minCodeSize;
            uint32_t state = seed * 2654435761u;
            auto random = [&](uint32_t n) {
                state = state * 1664525u + 1013904223u;
                return (state >> 8) % n;
            };
            std::vector<uint16_t> codes{uint16_t(clearCode)};
            uint32_t next = clearCode + 2;
            bool afterClear = true;
            const bool longest = seed % 3 == 0;
            for (int k = 0; k < 6000; ++k) {
                uint32_t code;
                if (afterClear) {
                    code = random(clearCode);
                } else if (random(997) == 0) {
                    code = clearCode;
                } else if (longest || random(2) == 0) {
                    code = std::min<uint32_t>(next, lzw::kTableSize - 1);
                } else {
                    do code = random(std::min<uint32_t>(next + 1, lzw::kTableSize));
                    while (code == clearCode || code == clearCode + 1);
                }
                codes.push_back(uint16_t(code));
                if (code == clearCode) {
                    next = clearCode + 2;
                    afterClear = true;
                } else if (afterClear) {
                    afterClear = false;
                } else if (next < lzw::kTableSize) {
                    ++next;
                }
            }
            if (next < lzw::kTableSize) codes.push_back(uint16_t(next + 1));
            Source src{Frame(minCodeSize, PackCodes(WithWidths(minCodeSize, codes))).bytes};
            const Rows got = z.Decode(src, 977, 20000);
            EXPECT_FALSE(AnyFault(got.results));
            EXPECT_NE(z.c.reader.ended, lzw::Result::kRowDone);
            EXPECT_NE(z.c.reader.ended, lzw::Result::kDataCut);
        }
    }
}

// ---- packing ----------------------------------------------------------------

// One index per pixel to `depth` bits, first pixel in the high bits; an index
// the depth cannot hold as 0.
Bytes Packed(const Indices& indices, uint32_t depth) {
    Bytes out((indices.size() * depth + 7) / 8, 0);
    for (size_t i = 0; i < indices.size(); ++i) {
        const uint32_t v = indices[i] < (1u << depth) ? indices[i] : 0;
        const size_t bit = i * depth;
        out[bit / 8] = uint8_t(out[bit / 8] | v << (8 - depth - bit % 8));
    }
    return out;
}

Bytes PackRow(const Indices& indices, uint32_t depth) {
    Bytes row(indices.begin(), indices.end());
    row.resize(indices.size() + 8, 0x01); // a pad bit taken from past the row shows
    lzw::PackRow(row.data(), uint32_t(indices.size()), depth);
    row.resize((indices.size() * depth + 7) / 8);
    return row;
}

struct PackCase {
    uint32_t depth;
    Indices indices;
    Bytes want;
};

TEST(CodeStream, PackRowPutsTheFirstPixelHighWithZeroPadAndOutOfDepthAsZero) {
    const PackCase cases[] = {
        {1, {1, 0, 1, 1, 0, 0, 0, 1, 1}, {0xB1, 0x80}},
        {1, {1, 2, 1, 255}, {0xA0}},
        {4, {1, 2, 3}, {0x12, 0x30}},
        {4, {16, 15, 255, 7}, {0x0F, 0x07}},
        {8, {0, 255, 17}, {0x00, 0xFF, 0x11}},
    };
    for (const PackCase& c : cases) {
        SCOPED_TRACE("depth " + std::to_string(c.depth) + ", indices " + testing::PrintToString(c.indices));
        EXPECT_EQ(PackRow(c.indices, c.depth), c.want);
    }
    // Every width through a few 8-index steps, in depth and with indices outside
    // it, so both the 8-at-a-time path and the one-at-a-time path are taken.
    for (uint32_t depth : {1u, 4u, 8u}) {
        for (uint32_t colours : {1u << depth, 256u}) {
            for (uint32_t width = 1; width <= 40; ++width) {
                SCOPED_TRACE("depth " + std::to_string(depth) + ", width " + std::to_string(width) +
                             ", indices below " + std::to_string(colours));
                const Indices indices = Noise(width, colours == 256 && depth < 8 ? (2u << depth) : colours, width);
                EXPECT_EQ(PackRow(indices, depth), Packed(indices, depth));
            }
        }
    }
}

// Rows wide enough for every wide step at 1 and 4 bits (64, 32 and 16 indices a
// step at 1 bit), from another buffer and in place, with runs of in-depth
// indices broken by out-of-depth ones at different places.
TEST(CodeStream, PackRowFromPacksWideRowsAsBitByBit) {
    for (uint32_t depth : {1u, 4u}) {
        for (uint32_t width = 41; width <= 300; width += 7) {
            for (uint32_t spoiled : {0u, 1u, 5u}) { // out-of-depth indices per row
                SCOPED_TRACE("depth " + std::to_string(depth) + ", width " + std::to_string(width) + ", " +
                             std::to_string(spoiled) + " out of depth");
                Indices indices = Noise(width, 1u << depth, width + spoiled);
                for (uint32_t i = 0; i < spoiled; ++i) indices[(i * 97 + width) % width] = uint8_t(1u << depth | i);
                const Bytes want = Packed(indices, depth);
                Bytes in(indices.begin(), indices.end());
                in.resize(width + 64, 0x01); // a pad bit taken from past the row shows
                Bytes out(want.size() + 64, 0xEE);
                lzw::PackRowFrom(in.data(), out.data(), width, depth);
                EXPECT_TRUE(std::equal(want.begin(), want.end(), out.begin())) << "apart";
                EXPECT_EQ(out[want.size()], 0xEE) << "nothing stored past the packed row";
                EXPECT_EQ(PackRow(indices, depth), want) << "in place";
                if (spoiled == 0) { // known to fit, as at a minimum code size up to the depth
                    std::fill(out.begin(), out.end(), 0xEE);
                    lzw::PackRowFrom(in.data(), out.data(), width, depth, true);
                    EXPECT_TRUE(std::equal(want.begin(), want.end(), out.begin())) << "apart, all fit";
                    EXPECT_EQ(out[want.size()], 0xEE) << "nothing stored past the packed row, all fit";
                    lzw::PackRow(in.data(), width, depth, true);
                    EXPECT_TRUE(std::equal(want.begin(), want.end(), in.begin())) << "in place, all fit";
                }
            }
        }
    }
}

TEST(CodeStream, CountAtOrAboveCountsWhatLiesPastATable) {
    // Lengths around the 16-index steps and past the 255 steps a byte counter holds.
    for (const uint32_t count : {0u, 1u, 15u, 16u, 17u, 255u * 16, 255u * 16 + 1, 300u * 16 + 9}) {
        for (const uint32_t bound : {1u, 2u, 16u, 200u, 255u}) {
            SCOPED_TRACE(std::to_string(count) + " indices, bound " + std::to_string(bound));
            const Indices noisy = Noise(count, 256, count + bound);
            const Bytes indices(noisy.begin(), noisy.end());
            const auto want = std::count_if(indices.begin(), indices.end(), [&](uint8_t i) { return i >= bound; });
            EXPECT_EQ(lzw::CountAtOrAbove(indices.data(), count, bound), uint32_t(want));
        }
    }
}

// ---- the interlace store ----------------------------------------------------

// A heap that can refuse its n-th request, alloc or realloc alike.
struct FakeHeap {
    static inline int refuse = -1; // the request refused, counted from 0; -1: none
    static inline std::vector<size_t> requested;
    static inline int live = 0;

    static void* Alloc(size_t size) {
        if (int(requested.size()) == refuse) return requested.push_back(size), nullptr;
        requested.push_back(size);
        ++live;
        return std::malloc(size);
    }
    static void* Realloc(void* block, size_t size) {
        if (int(requested.size()) == refuse) return requested.push_back(size), nullptr;
        requested.push_back(size);
        return std::realloc(block, size);
    }
    static void Free(void* block) {
        if (block) --live;
        std::free(block);
    }
    static constexpr lzw::Heap kHeap = {&Alloc, &Realloc, &Free};
};

struct StoreCase {
    const char* name;
    uint32_t rowBytes;
    uint32_t rows;
    int refuse;
    std::vector<size_t> requested; // sizes asked of the heap, refused one included
    uint32_t held;                 // rows kept
};

TEST(CodeStream, StoreKeepsRowsUntilTheHeapRefusesAndNoneAfter) {
    const StoreCase cases[] = {
        {"every row kept", 60000, 6, -1, {131072, 196608, 262144, 327680, 393216}, 6},
        {"rows of the widest image fill each step", 65535, 5, -1, {131072, 196608, 262144, 327680}, 5},
        {"first allocation refused", 60000, 6, 0, {131072}, 0},
        {"first growth refused", 60000, 6, 1, {131072, 196608}, 2},
        {"a later growth refused", 60000, 6, 3, {131072, 196608, 262144, 327680}, 4},
    };
    for (const StoreCase& c : cases) {
        SCOPED_TRACE(c.name);
        FakeHeap::refuse = c.refuse;
        FakeHeap::requested.clear();
        lzw::RowStore store{};
        for (uint32_t y = 0; y < c.rows; ++y) {
            const Bytes row(c.rowBytes, uint8_t(y + 1));
            EXPECT_EQ(lzw::StoreAppend(store, row.data(), c.rowBytes, FakeHeap::kHeap), y < c.held) << "row " << y;
        }
        EXPECT_EQ(FakeHeap::requested, c.requested);
        for (uint32_t y = 0; y < c.rows; ++y) {
            const uint32_t offset = y * c.rowBytes;
            ASSERT_EQ(lzw::StoreHolds(store, offset, c.rowBytes), y < c.held) << "row " << y;
            if (y < c.held) {
                EXPECT_TRUE(std::all_of(store.rows + offset, store.rows + offset + c.rowBytes,
                                        [&](uint8_t b) { return b == y + 1; }))
                    << "row " << y;
            }
        }
        lzw::StoreFree(store, FakeHeap::kHeap);
        EXPECT_EQ(FakeHeap::live, 0);
        EXPECT_EQ(store.rows, nullptr);
        EXPECT_FALSE(lzw::StoreHolds(store, 0, 1));
    }
}

// ---- the string table ------------------------------------------------------

// One stream's buffers without a string table: it grows on the fake heap.
struct GrowingLzw : Lzw {
    GrowingLzw() { lzw::Prepare(c, blockBuf.data(), stack.data(), nullptr, 0); }
    ~GrowingLzw() { FakeHeap::Free(c.decoder.table); }
    GrowingLzw(const GrowingLzw&) = delete;
    GrowingLzw& operator=(const GrowingLzw&) = delete;
};

uint32_t WidestCode(const Codes& codes) {
    uint32_t widest = 0;
    for (const Code& k : codes) widest = std::max<uint32_t>(widest, k.bits);
    return widest;
}

// The table's sizes, in bytes, for codes from minCodeSize + 1 bits up to `widest`.
std::vector<size_t> TableSizes(int minCodeSize, uint32_t widest) {
    uint32_t entries = std::max<uint32_t>(lzw::kLeastTableEntries, 1u << (minCodeSize + 1));
    std::vector<size_t> sizes = {entries * sizeof(lzw::Entry)};
    while (entries < (1u << widest)) sizes.push_back((entries *= 2) * sizeof(lzw::Entry));
    return sizes;
}

TEST(CodeStream, TheTableGrowsWithTheCodeSizesAnImageReaches) {
    constexpr uint32_t kWidth = 256;
    std::vector<StreamCase> cases = StreamCases();
    // Codes that never pass 6 bits: the table stays at its first size.
    cases.push_back({"a few codes", 2, Runs(512, 4, 30), {.clearEvery = 20}, {255}, lzw::kReadChunk, false, false});
    for (const StreamCase& c : cases) {
        SCOPED_TRACE(c.name);
        FakeHeap::refuse = -1;
        FakeHeap::requested.clear();
        const Codes codes = LzwEncode(c.pixels, c.minCodeSize, c.lzw);
        const Framed f = Frame(c.minCodeSize, PackCodes(codes), c.blocks, {0x3B});
        Source src{f.bytes, c.chunk};
        src.heap = &FakeHeap::kHeap;
        GrowingLzw z;
        const size_t rows = c.pixels.size() / kWidth;
        const Rows got = z.Decode(src, kWidth, rows);
        EXPECT_TRUE(SameIndices(got.indices, FitToByte(c.pixels)));
        EXPECT_EQ(got.results, Results(rows, lzw::Result::kRowDone));
        const std::vector<size_t> sizes = TableSizes(c.minCodeSize, WidestCode(codes));
        EXPECT_EQ(FakeHeap::requested, sizes);
        EXPECT_EQ(z.c.decoder.tableEntries * sizeof(lzw::Entry), sizes.back());
    }
}

// Each growth refused in turn, the first at Start: the code stream ends after
// the string of the code that needed the wider table, told once as a fault;
// every index before it is decoded, every one after it 0.
TEST(CodeStream, ARefusedGrowthEndsTheCodeStreamAtTheCodeThatNeededIt) {
    constexpr uint32_t kWidth = 97;
    constexpr int kMinCodeSize = 8;
    const Indices px = Noise(kWidth * 120, 256, 31);
    std::vector<CodeTrace> trace;
    const Codes codes = LzwEncode(px, kMinCodeSize, {}, &trace);
    const Framed f = Frame(kMinCodeSize, PackCodes(codes), {255}, {0x3B});
    const size_t rows = px.size() / kWidth;
    for (int refuse = 0; refuse <= 3; ++refuse) {
        SCOPED_TRACE("request " + std::to_string(refuse) + " refused");
        // The indices decoded before the first code of the width the refused table was for.
        const uint32_t refusedWidth = kMinCodeSize + 1 + uint32_t(refuse);
        const size_t first =
            size_t(std::find_if(codes.begin(), codes.end(), [&](const Code& k) { return k.bits == refusedWidth; }) -
                   codes.begin());
        ASSERT_LT(first, codes.size());
        const size_t done = refuse == 0 ? 0 : trace[first - 1].pixelsDone;
        for (const bool decodeRows : {true, false}) {
            SCOPED_TRACE(decodeRows ? "decoding rows" : "counting to the end");
            FakeHeap::refuse = refuse;
            FakeHeap::requested.clear();
            Source src{f.bytes};
            src.heap = &FakeHeap::kHeap;
            GrowingLzw z;
            if (!decodeRows) {
                EXPECT_EQ(lzw::Start(z.c, src.Io()),
                          refuse == 0 ? lzw::Result::kTableAllocation : lzw::Result::kRowDone);
                const lzw::Decoded tail = lzw::CountToEnd(z.c, src.Io());
                EXPECT_EQ(tail.indices, done);
                EXPECT_EQ(tail.result, refuse == 0 ? lzw::Result::kTableRefused : lzw::Result::kTableAllocation);
                EXPECT_EQ(z.c.reader.ended, lzw::Result::kTableRefused);
                continue;
            }
            const Rows got = z.Decode(src, kWidth, rows);
            EXPECT_EQ(got.start, refuse == 0 ? lzw::Result::kTableAllocation : lzw::Result::kRowDone);
            EXPECT_TRUE(SameIndices(got.indices, PrefixThenZeros(FitToByte(px), done, px.size())));
            // Rows done, the one fault where a row read the code (none when Start met it), then the end.
            const auto fault = std::find(got.results.begin(), got.results.end(), lzw::Result::kTableAllocation);
            EXPECT_EQ(fault == got.results.end(), refuse == 0);
            const size_t at = fault == got.results.end() ? 0 : size_t(fault - got.results.begin());
            for (size_t y = 0; y < rows; ++y) {
                if (fault != got.results.end() && y == at) continue;
                EXPECT_EQ(got.results[y], y < at ? lzw::Result::kRowDone : lzw::Result::kTableRefused) << "row " << y;
            }
            EXPECT_EQ(z.c.reader.ended, lzw::Result::kTableRefused);
            EXPECT_EQ(FakeHeap::requested.size(), size_t(refuse) + 1) << "no request after the refused one";
        }
    }
}

} // namespace

// ---- the room a string needs past the output ----------------------------------

// The longest strings come soonest from codes that each name the entry about
// to be made: strings of 1, 2, 3, ... indices. Decoding `pixels` indices of
// such a stream, in calls of `chunk`, into outputs of exactly chunk +
// RowSlack(pixels) bytes leaves whatever lies past them untouched, and a string
// that begins at the last index runs past it as far as the bound allows (its
// last store 7 bytes further where it has 8n + 1 indices: 4657 and 18529 pixels).
TEST(CodeStream, NoStringRunsPastTheRowSlackOfItsImage) {
    constexpr uint8_t kFence = 0xAA; // no index of the stream
    constexpr size_t kFenceBytes = 64;
    struct SlackCase {
        int minCodeSize;
        uint32_t pixels;
        uint32_t chunk; // indices a call; the last call takes the rest
    };
    std::vector<SlackCase> cases;
    for (int minCodeSize : {2, 8})
        for (uint32_t pixels : {1u, 2u, 3u, 4u, 7u, 11u, 4096u, 4657u, 4754u, 18529u, 19200u})
            for (uint32_t chunk : {pixels, 7u, 1u}) cases.push_back({minCodeSize, pixels, chunk});
    for (const SlackCase& sc : cases) {
        SCOPED_TRACE("min code size " + std::to_string(sc.minCodeSize) + ", " + std::to_string(sc.pixels) +
                     " pixels in calls of " + std::to_string(sc.chunk));
        const uint32_t clearCode = 1u << sc.minCodeSize;
        std::vector<uint16_t> codes{uint16_t(clearCode), 1};
        // Past the last pixel too, so that the string at the last index runs on.
        for (uint32_t next = clearCode + 2, done = 1; done < sc.pixels + lzw::kStackSize && next < lzw::kTableSize;
             done += next - clearCode, ++next)
            codes.push_back(uint16_t(next));
        codes.push_back(uint16_t(clearCode + 1));
        Source src{Frame(sc.minCodeSize, PackCodes(WithWidths(sc.minCodeSize, codes))).bytes};
        Lzw z;
        ASSERT_EQ(lzw::Start(z.c, src.Io()), lzw::Result::kRowDone);
        const uint32_t slack = lzw::RowSlack(sc.pixels);
        for (uint32_t at = 0; at < sc.pixels && Failures() == 0;) {
            const uint32_t count = std::min(sc.chunk, sc.pixels - at);
            std::vector<uint8_t> out(count + slack + kFenceBytes, kFence);
            const lzw::Decoded d = lzw::DecodeIndices(z.c, out.data(), count, src.Io());
            EXPECT_EQ(d.result, lzw::Result::kRowDone) << "at " << at;
            EXPECT_TRUE(std::all_of(out.begin(), out.begin() + count, [](uint8_t i) { return i == 1; })) << "at " << at;
            EXPECT_TRUE(std::all_of(out.begin() + count + slack, out.end(), [](uint8_t b) { return b == kFence; }))
                << "written past the slack at " << at;
            at += count;
        }
        // Where the last index begins a string (pixels 1 + k (k + 1) / 2), it is
        // the longest the bound allows, and the rest of it waits.
        const uint32_t before = sc.pixels - 1;
        const uint32_t k = lzw::LongestStringAfter(before) - 1;
        if (before == k * (k + 1) / 2) {
            EXPECT_EQ(size_t(z.c.decoder.stackPtr - z.c.decoder.stackBase), k);
        }
    }
}

// Hostile input: files cut at every byte, inputs that fuzzing turned up, and
// (behind GIFFILTER_DIGEST_LIST) digests of everything the filter delivers and
// of every call on the host's stream for a list of files, which
// scripts/sanitize.sh compares across heap fillings and runs under valgrind.
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "giffilter/filterhost_testing.h"
#include "peers/giflib_images.h"
#include "support/filter_fixture.h"
#include "support/fixture_pixels.h"
#include "support/stream_call_digest.h"

namespace {

namespace fs = std::filesystem;
using fx::Bytes;

Bytes ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

const fs::path kSourceDir = fs::path(__FILE__).parent_path().parent_path();

// ---- rows giflib can finish from a prefix ---------------------------------

// For each image, which display rows giflib decodes from these bytes alone. It
// reads whole sub-blocks before decoding, so a row it finishes depends on no
// byte past the prefix.
std::vector<std::vector<bool>> RowsFinishedByGiflib(const Bytes& bytes) {
    std::vector<std::vector<bool>> out;
    fx::GiflibMemory in{&bytes};
    GifFileType* gif = fx::GiflibOpen(in);
    if (gif == nullptr) return out;
    std::vector<GifPixelType> line;
    for (bool going = true; going;) {
        GifRecordType type;
        if (DGifGetRecordType(gif, &type) != GIF_OK) break;
        switch (type) {
            case IMAGE_DESC_RECORD_TYPE: {
                if (DGifGetImageDesc(gif) != GIF_OK) {
                    going = false;
                    break;
                }
                const auto width = uint32_t(gif->Image.Width), height = uint32_t(gif->Image.Height);
                out.emplace_back(height, false);
                line.resize(std::max<uint32_t>(width, 1));
                for (uint32_t k = 0; k < height && going; ++k) {
                    if (DGifGetLine(gif, line.data(), int(width)) != GIF_OK)
                        going = false;
                    else
                        out.back()[gif->Image.Interlace ? giflib_images::DisplayRow(k, height) : k] = true;
                }
                break;
            }
            case EXTENSION_RECORD_TYPE: {
                int code = 0;
                GifByteType* ext = nullptr;
                if (DGifGetExtension(gif, &code, &ext) != GIF_OK) going = false;
                while (going && ext != nullptr)
                    if (DGifGetExtensionNext(gif, &ext) != GIF_OK) going = false;
                break;
            }
            default:
                going = false;
                break;
        }
    }
    int error = 0;
    DGifCloseFile(gif, &error);
    return out;
}

// ---- truncation at every byte ---------------------------------------------

struct Sample {
    std::string name;
    Bytes bytes;
    bool xmp = false;
};

// Small files of each kind: interlaced, animated, local tables, XMP, transparency.
const char* const kCorpusFiles[] = {
    "giflib/pic/treescap-interlaced.gif",
    "pygif-test-suite/interlace.gif",
    "wuffs/hippopotamus.interlaced.gif",
    "pygif-test-suite/animation.gif",
    "gdk-pixbuf/test-animation.gif",
    "pillow/dispose_bgnd.gif",
    "image-rs/images/gif/anim/mixed-disposal.gif",
    "pygif-test-suite/transparent.gif",
    "pillow/first_frame_transparency.gif",
    "pygif-test-suite/xmp-data.gif",
    "exiftool/images/GIF.gif",
    "glide/third_party/gif_decoder/src/test/resources/transparent_disposal_background.gif",
};

Bytes OwnFixture() {
    gifw::Palette palette(8, {1, 2, 3});
    gifw::GifWriter w;
    w.Screen(13, 11, palette);
    gifw::Image a;
    a.width = 13;
    a.height = 11;
    a.interlaced = true;
    for (int i = 0; i < 13 * 11; ++i) a.pixels.push_back(uint16_t(i * 5 % 8));
    a.blockSizes = {1, 3};
    gifw::Image b = a;
    b.interlaced = false;
    b.localTable = gifw::Palette(4);
    for (auto& p : b.pixels) p &= 3;
    b.blockSizes = {7};
    w.Gce(true, 3).WriteImage(a).WriteImage(b).Trailer();
    return w.GetBytes();
}

// Each prefix decodes the whole file again: the sweep is quadratic in the size.
constexpr uintmax_t kLargestSwept = 4096;

std::vector<Sample> Samples() {
    std::vector<Sample> out;
    for (const char* rel : kCorpusFiles) {
        const fs::path path = fs::path(GIFFILTER_CORPUS_DIR) / rel;
        if (!fs::exists(path)) {
            std::fprintf(stderr, "hostile_input_test: corpus file %s absent, skipped\n", path.c_str());
            continue;
        }
        out.push_back({rel, ReadFile(path),
                       std::strstr(rel, "xmp") != nullptr || std::strstr(rel, "GIF.gif") ||
                           std::strstr(rel, "transparent_disposal")});
    }
    if (fs::is_directory(kSourceDir / "samples"))
        for (const auto& e : fs::directory_iterator(kSourceDir / "samples"))
            if (e.file_size() <= kLargestSwept)
                out.push_back({"samples/" + e.path().filename().string(), ReadFile(e.path())});
    out.push_back({"own interlaced and local table", OwnFixture()});
    return out;
}

const std::vector<Sample>& AllSamples() {
    static const std::vector<Sample> all = Samples();
    return all;
}

class Truncation : public ::testing::TestWithParam<size_t> {};

// A cut is never fatal: the file ends with break 2 after what the prefix
// holds. Every delivered pixel is the full decode's or 0, and every row giflib
// finishes from the prefix is the full decode's.
TEST_P(Truncation, EveryPrefixEndsAndKeepsTheRowsItDecodesWhole) {
    const Sample& sample = AllSamples()[GetParam()];
    const fx::Decoded full(sample.bytes);
    ASSERT_EQ(full.result, 0) << sample.name << " does not decode whole";
    for (size_t size = 0; size < sample.bytes.size(); ++size) {
        const Bytes prefix(sample.bytes.begin(), sample.bytes.begin() + std::ptrdiff_t(size));
        FhParams params{};
        if (sample.xmp) params.openFlags = size % 2 ? GF_OPEN_XMP_AS_PROPS : GF_OPEN_XMP_AS_EMBED;
        const fx::Decoded cut(prefix, params);
        const std::string at = sample.name + " cut at byte " + std::to_string(size);
        ASSERT_EQ(cut.Doc().abortCode, 0u) << at;
        if (cut.OpenStatus() != GF_OPEN_OK) continue;
        ASSERT_GE(cut.ImageCount(), 1u) << at;
        ASSERT_LE(cut.ImageCount(), full.ImageCount()) << at;
        EXPECT_EQ(cut.Image(cut.ImageCount() - 1).endBreak, GF_BREAK_END_OF_FILE) << at;
        const std::vector<std::vector<bool>> finished = RowsFinishedByGiflib(prefix);
        for (size_t i = 0; i < cut.ImageCount(); ++i) {
            const FhImage& got = cut.Image(i);
            ASSERT_EQ(got.header.width, full.Image(i).header.width) << at;
            ASSERT_EQ(got.header.height, full.Image(i).header.height) << at;
            ASSERT_EQ(got.header.bitsPerPixel, full.Image(i).header.bitsPerPixel) << at;
            const gifw::Indices mine = cut.GetIndices(i), whole = full.GetIndices(i);
            for (size_t k = 0; k < mine.size(); ++k)
                ASSERT_TRUE(mine[k] == whole[k] || mine[k] == 0) << at << ": image " << i << " pixel " << k << " is "
                                                                 << mine[k] << ", the full decode's " << whole[k];
            const uint32_t rows = std::min<uint32_t>(got.rowsDelivered, got.header.height);
            for (uint32_t r = 0; r < rows; ++r) {
                if (i >= finished.size() || r >= finished[i].size() || !finished[i][r]) continue;
                ASSERT_EQ(cut.PackedRow(i, r), full.PackedRow(i, r)) << at << ": image " << i << " row " << r;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Samples, Truncation, ::testing::Range<size_t>(0, AllSamples().size()),
                         [](const ::testing::TestParamInfo<size_t>& param) {
                             std::string name = AllSamples()[param.param].name;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

// ---- inputs fuzzing turned up ----------------------------------------------

// A stream that gives up after a budget of operations, so that a filter that
// loops over it ends; the count says how much it asked.
struct BudgetStream {
    HostStream ops; // first: the filter knows only these words
    HostStream* inner;
    uint64_t used = 0;
    uint64_t budget;

    static BudgetStream* Of(HostStream* self) { return reinterpret_cast<BudgetStream*>(self); }
    bool Spend() { return used++ < budget; }
    static int32_t Read(HostStream* self, void* buffer, uint32_t count, uint32_t* delivered) {
        BudgetStream* b = Of(self);
        if (b->Spend()) return b->inner->Read(b->inner, buffer, count, delivered);
        *delivered = 0;
        return 1;
    }
    static int32_t Seek(HostStream* self, int16_t mode, uint32_t offset) {
        BudgetStream* b = Of(self);
        return b->Spend() ? b->inner->Seek(b->inner, mode, offset) : 1;
    }
    static int32_t Tell(HostStream* self, uint32_t* position) {
        BudgetStream* b = Of(self);
        return b->Spend() ? b->inner->Tell(b->inner, position) : 1;
    }
    static int32_t Close(HostStream*) { return 0; }

    BudgetStream(HostStream* wrapped, uint64_t limit) : ops{}, inner(wrapped), budget(limit) {
        ops.Close = &BudgetStream::Close;
        ops.Read = &BudgetStream::Read;
        ops.Seek = &BudgetStream::Seek;
        ops.Tell = &BudgetStream::Tell;
    }
};

// Found by fuzz_protocol: with Tell failing, the block walk takes 0xFFFFFFFF as
// the position of an extension sub-block and seeks to 0xFFFFFFFF + size, that
// is size - 1. A 7-byte comment in a file 7 pixels wide lands on the width's
// low byte, 7 again, for ever. A 40-byte file needs a handful of operations.
TEST(FuzzFindings, FailingTellEndsTheBlockWalk) {
    gifw::GifWriter w;
    w.Screen(7, 2, gifw::Palette(2)).Comment("7 bytes").Gce(true, 1);
    gifw::Image img;
    img.width = 7;
    img.height = 2;
    img.pixels = gifw::Indices(14, 1);
    w.WriteImage(img).Trailer();
    const Bytes gif = w.GetBytes();
    HostStream* memory = fhStreamFromMemory(gif.data(), gif.size());
    fhStreamSetFaults(memory, FH_FAULT_TELL);
    BudgetStream stream(memory, 100000);
    FhDocument doc{};
    fhDecode(fx::Filter(), &stream.ops, nullptr, &doc);
    fhDocumentFree(&doc);
    memory->Close(memory);
    EXPECT_LT(stream.used, 10000u) << "stream operations for a " << gif.size() << "-byte file";
}

// Found by fuzz_protocol (then at 5159bbf; fixed since): a code of this mutated
// welcome2.gif made the string table write 8 bytes before the row buffer.
// Decoding it must stay inside the buffers, which the sanitized run checks.
TEST(FuzzFindings, StringTableStaysInsideTheRow) {
    const fs::path path = kSourceDir / "fuzz/regressions/welcome2-string-table-underwrite.gif";
    ASSERT_TRUE(fs::exists(path)) << path;
    const fx::Decoded decoded(ReadFile(path));
    EXPECT_EQ(decoded.OpenStatus(), GF_OPEN_OK);
    if (decoded.Doc().abortCode != 0) {
        EXPECT_EQ(decoded.Doc().abortCode, uint32_t(GF_ABORT_BAD_DATA));
    }
}

// Found by fuzz_wuffs_diff (then at b96e8ac; fixed since): a packet under the
// XMP identifier whose 0x01 0xFF begins no trailer was stepped over by 255
// bytes, onto the file's ";", and the file gave no image where Wuffs decodes
// one (the unminimised input lost its second image so). Walked as sub-blocks
// from its first byte, the packet ends where Wuffs ends it, at the terminator
// at byte 292, and the image after it is the one Wuffs decodes, 256x256.
TEST(FuzzFindings, APacketWithoutItsTrailerIsWalkedAsSubBlocks) {
    const Bytes gif = ReadFile(kSourceDir / "fuzz/regressions/xmp-trailer-step-lands-on-a-block.gif");
    ASSERT_FALSE(gif.empty());
    const fx::Decoded d(gif);
    ASSERT_EQ(d.OpenStatus(), GF_OPEN_OK);
    ASSERT_EQ(d.ImageCount(), 1u);
    EXPECT_EQ(d.Image(0).descriptorPos, 294u);
    EXPECT_EQ(d.Image(0).header.width, 256u);
    EXPECT_EQ(d.Image(0).header.height, 256u);
}

// Found by fuzz_protocol: a section start that SOAbort left at the code stream's start (a bad
// minimum code size byte) leaves the reader unset; the read that follows took
// the record as naming a set-up image and decoded from a null reader position.
// After an abort a read may deliver nothing or abort, never leave the buffers.
// The walk steps over such an image now: a record naming it still gets there.
TEST(FuzzFindings, ReadsAfterAnAbortedSectionStartStayInBounds) {
    for (const uint8_t flags : {uint8_t(0), uint8_t(0x40)}) {
        gifw::GifWriter w;
        gifw::Image first;
        first.width = first.height = 8;
        first.pixels = gifw::Indices(64, 1);
        w.Screen(8, 8, gifw::Palette(4)).WriteImage(first);
        const uint32_t bad = uint32_t(w.GetBytes().size() + 1);
        const Bytes gif =
            w.Raw({0x2C, 0, 0, 0, 0, 8, 0, 8, 0, flags, 12}).GetBytes(); // minimum code size 12, then the end
        fx::Session s(gif);
        ASSERT_EQ(s.Open(), GF_OPEN_OK);
        auto record = s.Save();
        std::memcpy(record.data() + GF_SAVE_IMAGE_POS_OFFSET, &bad, 4);
        s.Restore(record);
        EXPECT_EQ(s.Section(), FH_CALL_ABORTED);
        for (int call = 0; call < 3; ++call) {
            if (s.Read() == FH_CALL_ABORTED) {
                EXPECT_EQ(s.AbortCode(), uint32_t(GF_ABORT_BAD_DATA));
            }
        }
    }
}

// Found by fuzz_abort_returns: an interlaced image whose data is missing went
// on decoding every even row of nothing and grew the interlace store by 64 KiB
// a row (quadratic copying; a 25-byte file took gigabytes). After the data has
// ended there is nothing more to keep: the rows go out as 0 from no store.
TEST(FuzzFindings, MissingInterlacedDataKeepsNoRows) {
    gifw::GifWriter w;
    w.Screen(2048, 4000);
    const Bytes gif =
        w.Raw({0x2C, 0, 0, 0, 0, 0x00, 0x08, 0xA0, 0x0F, 0x40, 0x08}).GetBytes(); // 2048 x 4000, min code size 8
    FhParams params{};
    params.abortReturns = 1;
    fhHeapResetPeak();
    FhHeapStats before{};
    fhHeapStats(&before);
    const fx::Decoded decoded(gif, params);
    FhHeapStats after{};
    fhHeapStats(&after);
    EXPECT_EQ(decoded.Doc().abortCode, 0u);
    ASSERT_EQ(decoded.ImageCount(), 1u);
    EXPECT_EQ(decoded.Image(0).rowsDelivered, 4000u);
    EXPECT_EQ(decoded.Image(0).endBreak, GF_BREAK_END_OF_FILE);
    EXPECT_LT(after.peakBytes - before.liveBytes, uint64_t(2) << 20) << "bytes the filter held at its peak";
}

// Found by fuzz_abort_returns: with an SOAbort that returns, a record taken
// after the abort and put back resumed from the live state the aborted call
// left (a row, no abort); put back again it started the image afresh and
// aborted as a straight read did. One record, one result: after the start of
// an interlaced image whose minimum code size byte is out of range, and after
// a read that aborted mid-image (a minimised fuzz input). Neither aborts now;
// the record put back twice still gives one result.
TEST(FuzzFindings, RecordPutBackAfterAReturnedAbortGivesOneResult) {
    struct Case {
        const char* name;
        Bytes gif;
    };
    std::vector<Case> cases;
    for (const uint8_t flags : {uint8_t(0), uint8_t(0x40)}) {
        gifw::GifWriter w;
        w.Screen(8, 8, gifw::Palette(4));
        gifw::Image first;
        first.width = 8;
        first.height = 8;
        first.pixels = gifw::Indices(64, 1);
        w.WriteImage(first);
        w.Raw({0x2C, 0, 0, 0, 0, 8, 0, 8, 0, flags, 34}); // minimum code size 34, then the end
        cases.push_back({flags ? "interlaced set-up" : "set-up", w.GetBytes()});
    }
    gifw::GifWriter w;
    w.Raw({
        0x96, 0x04, 0x00, 0x32, 0x00, 0x00, 0x00, 0x2C, 0x00, 0x00, 0x00, 0x00, 0x96, 0x00, 0x96, 0x00, 0x00, 0x04,
        0xFE, 0x10, 0xC8, 0x49, 0xAB, 0xBD, 0x38, 0xEB, 0xCD, 0xBB, 0xFF, 0x60, 0x28, 0x8E, 0x64, 0x69, 0x9E, 0x68,
        0xAA, 0xAE, 0x6C, 0xEB, 0xBE, 0x70, 0x2C, 0xCF, 0x74, 0x6D, 0xDF, 0x78, 0xAE, 0xEF, 0x7C, 0xEF, 0xFF, 0xC0,
        0xA0, 0x70, 0x48, 0x2C, 0x1A, 0x8F, 0xC8, 0xA4, 0x72, 0xC9, 0x6C, 0x3A, 0x9F, 0xD0, 0xA8, 0x74, 0x4A, 0xAD,
        0x5A, 0xAF, 0xD8, 0xAC, 0x76, 0xCB, 0x13, 0x8C, 0xBF, 0xE0, 0xB0, 0x78, 0x4C, 0x2E,
    });
    cases.push_back({"read", w.GetBytes()});
    for (const Case& c : cases) {
        fx::CallLog log;
        FhParams params{};
        params.abortReturns = 1;
        params.breakPolicy = FH_BREAKS_STOP_EACH;
        fx::Session s(c.gif, log.Params(params));
        ASSERT_EQ(s.Open(), GF_OPEN_OK) << c.name;
        // The host's order, a row a call, until the first abort or the file's end.
        for (int call = 0; call < 200 && s.AbortCode() == 0 && s.LastBreak() != GF_BREAK_END_OF_FILE; ++call) {
            if (call == 0 || s.LastBreak() == GF_BREAK_NEXT_IMAGE) {
                s.Section();
            } else {
                s.Read();
            }
        }
        s.Read();
        const auto record = s.Save();
        std::vector<std::string> outputs[2];
        for (std::vector<std::string>& output : outputs) {
            log.Clear();
            s.Restore(record);
            s.Read();
            for (const fx::Call& call : log.calls)
                output.push_back(call.Str() + " " + std::string(call.data.begin(), call.data.end()));
        }
        EXPECT_EQ(outputs[0], outputs[1]) << c.name;
    }
}

// Found by fuzz_abort_returns: an interlaced image whose code stream ends at
// once (clear, end) still decoded, packed and stored every even row at section
// start; 15 bytes declaring 65535 x 65535 kept a section start busy for
// seconds, and with an SOAbort that returns, the store's failures did not stop
// it. Rows after the end code are 0 by definition: nothing to decode or keep.
TEST(FuzzFindings, InterlacedImageEndedAtOnceKeepsNoRows) {
    gifw::GifWriter w;
    w.Screen(2048, 4000, gifw::Palette(256));
    gifw::Image img = gifw::EndedAtOnce(2048, 4000, 8);
    img.interlaced = true;
    w.WriteImage(img).Trailer();
    for (const int abortReturns : {0, 1}) {
        FhParams params{};
        params.abortReturns = abortReturns;
        fhHeapResetPeak();
        FhHeapStats before{};
        fhHeapStats(&before);
        const fx::Decoded decoded(w.GetBytes(), params);
        FhHeapStats after{};
        fhHeapStats(&after);
        EXPECT_EQ(decoded.Doc().abortCode, 0u);
        ASSERT_EQ(decoded.ImageCount(), 1u);
        EXPECT_EQ(decoded.Image(0).rowsDelivered, 4000u);
        EXPECT_LT(after.peakBytes - before.liveBytes, uint64_t(2) << 20)
            << "bytes the filter held at its peak, SOAbort " << (abortReturns ? "returning" : "leaving");
    }
}

// ---- digests of everything delivered and asked, for scripts/digest.sh -------

uint64_t Mix(uint64_t h, const void* data, size_t n) {
    const auto* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001B3ull;
    return h;
}

// The same by 8-byte words, the last few bytes one by one: rows can be gigabytes.
uint64_t MixWords(uint64_t h, const uint8_t* p, size_t n) {
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        h = (h ^ w) * 0x100000001B3ull;
    }
    return Mix(h, p + i, n - i);
}

struct Digests {
    uint64_t calls = 0;   // every output call and delivered byte
    uint64_t streams = 0; // every call on the host's streams, with its arguments
};

// Every call and every delivered byte of a straight read, a read stopped at every
// row with XMP as an embedded object, a header-only read with XMP as properties,
// and the first section started again from the record taken after open; and
// every call those runs make on their streams (the host driver's own read of a
// descriptor's interlace flag and the host library's reads of an XMP packet's
// sub-stream among them, which show where the filter leaves the stream).
Digests DigestOf(const Bytes& gif) {
    uint64_t h = 0xCBF29CE484222325ull;
    // Folded as they come, nothing kept: a few bytes can declare gigabytes of rows.
    const auto fold = [&h](const fx::Call& c, const uint8_t* data, size_t size) {
        const std::string s = c.Str();
        h = Mix(h, s.data(), s.size());
        h = MixWords(h, data, size);
    };
    fx::StreamCallDigest streams;
    FhParams modes[3] = {};
    modes[1].openFlags = GF_OPEN_XMP_AS_EMBED;
    modes[1].breakPolicy = FH_BREAKS_STOP_EACH;
    modes[2].openFlags = GF_OPEN_XMP_AS_PROPS;
    modes[2].headerOnly = 1;
    for (const FhParams& mode : modes) {
        fx::CallLog log;
        log.sink = fold;
        FhParams params = log.Params(mode);
        params.discardRows = 1;
        const fx::Decoded decoded(streams.Open(gif), params);
        h = Mix(h, &decoded.result, sizeof decoded.result);
    }
    fx::CallLog log;
    log.sink = fold;
    fx::Session s(streams.Open(gif), log.Params());
    if (s.Open() == GF_OPEN_OK) {
        const auto afterOpen = s.Save();
        if (s.Section() == FH_CALL_OK && s.Read() == FH_CALL_OK) {
            s.Restore(afterOpen);
            if (s.Section() == FH_CALL_OK) s.Read();
        }
    }
    return {h, streams.Value()};
}

// GIFFILTER_DIGEST_LIST names a file of paths, one a line; GIFFILTER_DIGEST_OUT
// (default: standard output) receives "calls streams path" per file: the two
// digests of DigestOf.
TEST(CorpusDigest, PrintsOneDigestPerListedFile) {
    const char* list = std::getenv("GIFFILTER_DIGEST_LIST");
    if (list == nullptr) GTEST_SKIP() << "set GIFFILTER_DIGEST_LIST to a file of paths";
    const char* outPath = std::getenv("GIFFILTER_DIGEST_OUT");
    FILE* out = outPath != nullptr ? std::fopen(outPath, "w") : stdout;
    ASSERT_NE(out, nullptr) << outPath;
    std::ifstream paths(list);
    ASSERT_TRUE(paths) << list;
    size_t files = 0;
    for (std::string path; std::getline(paths, path);) {
        if (path.empty()) continue;
        const Digests d = DigestOf(ReadFile(path));
        std::fprintf(out, "%016llx %016llx %s\n", static_cast<unsigned long long>(d.calls),
                     static_cast<unsigned long long>(d.streams), path.c_str());
        ++files;
    }
    if (out != stdout) std::fclose(out);
    EXPECT_GT(files, 0u);
}

} // namespace

// How the walk reads its stream: in blocks, never more than a read may ask,
// finding the same whatever a host's reads deliver at a time, and with calls
// that do not grow with the sub-blocks it steps over.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>
#include <string>
#include <vector>

#include "giffilter/filterhost_testing.h"
#include "support/filter_fixture.h"
#include "support/fixture_pixels.h"
#include "support/gif_writer.h"

namespace {

using namespace gifw;
namespace fs = std::filesystem;

constexpr uint32_t kMostARead = 4608;

Bytes ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A memory stream seen through a host whose reads deliver at most `most` bytes
// each (0: as asked), noting the largest count asked and, with `calls`, each
// operation the filter asked for.
struct HostView {
    HostStream ops; // first: the filter knows only these words
    HostStream* inner;
    uint32_t most;
    uint32_t largestAsk = 0;
    std::vector<std::string>* calls = nullptr;

    static HostView* Of(HostStream* self) { return reinterpret_cast<HostView*>(self); }
    void Note(const std::string& call) const {
        if (calls != nullptr) calls->push_back(call);
    }
    static int32_t Read(HostStream* self, void* buffer, uint32_t count, uint32_t* delivered) {
        HostView* v = Of(self);
        v->largestAsk = std::max(v->largestAsk, count);
        const uint32_t asked = v->most != 0 && count > v->most ? v->most : count;
        const int32_t result = v->inner->Read(v->inner, buffer, asked, delivered);
        v->Note("Read(" + std::to_string(count) + ") " + std::to_string(*delivered));
        return result;
    }
    static int32_t Seek(HostStream* self, int16_t mode, uint32_t offset) {
        Of(self)->Note("Seek(" + std::to_string(mode) + "," + std::to_string(offset) + ")");
        return Of(self)->inner->Seek(Of(self)->inner, mode, offset);
    }
    static int32_t Tell(HostStream* self, uint32_t* position) {
        Of(self)->Note("Tell");
        return Of(self)->inner->Tell(Of(self)->inner, position);
    }
    static int32_t Close(HostStream*) { return 0; }

    HostView(const Bytes& gif, uint32_t mostARead)
        : ops{}, inner(fhStreamFromMemory(gif.data(), gif.size())), most(mostARead) {
        ops.Close = &HostView::Close;
        ops.Read = &HostView::Read;
        ops.Seek = &HostView::Seek;
        ops.Tell = &HostView::Tell;
    }
    ~HostView() { inner->Close(inner); }
    HostView(const HostView&) = delete;
    HostView& operator=(const HostView&) = delete;
};

struct Decoding {
    std::vector<std::string> calls; // the packet's place, as each section gave it
    std::vector<uint32_t> descriptorPos;
    uint32_t largestAsk = 0;
    uint64_t streamCalls = 0;
};

Decoding Decode(const Bytes& gif, uint32_t mostARead, uint32_t openFlags = GF_OPEN_XMP_AS_EMBED) {
    fx::CallLog log;
    FhParams base{};
    base.openFlags = openFlags;
    const FhParams params = log.Params(base);
    HostView view(gif, mostARead);
    FhDocument doc{};
    Decoding run;
    if (const FhFilter* f = fx::Filter()) fhDecode(f, &view.ops, &params, &doc);
    for (uint32_t i = 0; i < doc.imageCount; ++i) run.descriptorPos.push_back(doc.images[i].descriptorPos);
    fhDocumentFree(&doc);
    for (const std::string& call : log.Strings())
        if (call.rfind("SOEmbedAttr", 0) == 0) run.calls.push_back(call); // where the walk found the packet
    run.largestAsk = view.largestAsk;
    FhStreamStats stats{};
    fhStreamStats(view.inner, &stats); // each call through the view reaches it
    run.streamCalls = stats.reads + stats.seeks + stats.tells;
    return run;
}

Image Small(uint16_t seed, bool localTable) {
    Image img = Picture(9, 5, Noise(45, 4, seed));
    if (localTable) img.localTable = Ramp(4);
    return img;
}

struct Fixture {
    const char* name;
    Bytes gif;
    std::vector<size_t> descriptors; // where the writer put each image's descriptor
    size_t packetAttrs = 0;          // SOEmbedAttr calls: two a section that carries a packet
};

Fixture Made(const char* name, const GifWriter& w) {
    Fixture f{name, w.GetBytes(), {}};
    for (const ImageMarks& m : w.Images()) f.descriptors.push_back(m.descPos);
    return f;
}

std::vector<Fixture> Fixtures() {
    std::vector<Fixture> out;
    {
        GifWriter w;
        w.Screen(9, 5, Ramp(4));
        for (uint16_t k = 0; k < 30; ++k)
            w.Comment(std::string(100 + 37 * k, char('a' + k % 26)))
                .Gce(k % 3 == 0, 2)
                .WriteImage(Small(k, k % 2 == 1));
        out.push_back(Made("extensions and images across many blocks", w.Trailer()));
    }
    {
        GifWriter w;
        w.Screen(9, 5, Ramp(256)).Comment(std::string(20000, 'c'));
        for (uint16_t k = 0; k < 3; ++k) w.WriteImage(Small(k, false));
        out.push_back(Made("a 20,000-byte comment, a 256-entry table", w.Trailer()));
    }
    {
        GifWriter w;
        w.Screen(200, 100, Ramp(256)).WriteImage(Picture(200, 100, Noise(20000, 256, 7)));
        w.WriteImage(Small(1, true)).WriteImage(Small(2, false)).Xmp(std::string(10000, 'x'));
        out.push_back(Made("image data of many blocks, a packet after the images", w.Trailer()));
        out.back().packetAttrs = 6;
    }
    {
        GifWriter w;
        w.Screen(9, 5, Ramp(4)).WriteImage(Small(3, false)).Comment("cut");
        Fixture f = Made("a file cut inside an extension", w);
        f.gif.resize(f.gif.size() - 2);
        out.push_back(f);
    }
    return out;
}

// The walk's findings (each image's descriptor, the packet's place) do not
// depend on how many bytes a host's read delivers at a time.
TEST(StreamCalls, TheWalkFindsTheSameWhateverAReadDelivers) {
    for (const Fixture& f : Fixtures()) {
        SCOPED_TRACE(f.name);
        const Decoding asked = Decode(f.gif, 0);
        ASSERT_EQ(asked.descriptorPos.size(), f.descriptors.size());
        for (size_t i = 0; i < f.descriptors.size(); ++i) EXPECT_EQ(asked.descriptorPos[i], f.descriptors[i]) << i;
        EXPECT_LE(asked.largestAsk, kMostARead);
        EXPECT_EQ(asked.calls.size(), f.packetAttrs);
        for (uint32_t most : {13u, 100u, 1000u}) {
            const Decoding shortReads = Decode(f.gif, most);
            EXPECT_EQ(shortReads.calls, asked.calls) << "reads of at most " << most << " bytes";
            EXPECT_LE(shortReads.largestAsk, kMostARead);
            EXPECT_EQ(shortReads.descriptorPos, asked.descriptorPos) << most;
        }
    }
}

// The walk steps over a comment's sub-blocks in memory: 20,000 bytes of them
// cost a few block reads, not calls by the sub-block.
TEST(StreamCalls, SubBlocksSteppedOverCostBlockReadsNotCallsEach) {
    const auto withComment = [](size_t bytes) {
        GifWriter w;
        w.Screen(9, 5, Ramp(4));
        if (bytes != 0) w.Comment(std::string(bytes, 'c'));
        return w.WriteImage(Small(1, false)).WriteImage(Small(2, false)).Trailer().GetBytes();
    };
    for (uint32_t flags : {0u, uint32_t(GF_OPEN_XMP_AS_EMBED)}) {
        SCOPED_TRACE(flags);
        const uint64_t without = Decode(withComment(0), 0, flags).streamCalls;
        const uint64_t with = Decode(withComment(20000), 0, flags).streamCalls;
        EXPECT_LE(with, without + 20000 / kMostARead + 3) << "stream calls for 79 sub-blocks more";
    }
}

// What a section's palette calls sent, one entry as "r,g,b".
std::vector<std::string> PaletteOf(const fx::CallLog& log) {
    std::vector<std::string> out;
    for (const fx::Call& c : log.Only(SO_PALETTE_ENTRY))
        out.push_back(std::to_string(c.args[0]) + "," + std::to_string(c.args[1]) + "," + std::to_string(c.args[2]));
    return out;
}

std::vector<std::string> EntriesOf(const Palette& table) {
    std::vector<std::string> out;
    for (const Rgb& c : table)
        out.push_back(std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b));
    return out;
}

// Every section that uses the global table sends its own stream's table,
// whether open read it whole or in pieces, and whatever an earlier stream of
// the same instance held; a section after a local table sends the global one again.
TEST(StreamCalls, EverySectionSendsItsOwnStreamsGlobalTable) {
    Palette first = Grey(4), second = Grey(4);
    second[3] = Rgb{9, 8, 7};
    const auto file = [](const Palette& global) {
        GifWriter w;
        w.Screen(9, 5, global).WriteImage(Small(1, false)).WriteImage(Small(2, true)).WriteImage(Small(3, false));
        return w.Trailer().GetBytes();
    };
    const std::vector<std::string> local = EntriesOf(Ramp(4));
    for (uint32_t most : {0u, 13u, 14u}) {
        SCOPED_TRACE(most);
        fx::CallLog log;
        const FhParams params = log.Params();
        FhSession* s = fhSessionBegin(fx::Filter(), &params);
        ASSERT_NE(s, nullptr);
        for (const Palette* table : {&first, &second}) {
            const Bytes gif = file(*table);
            HostView view(gif, most);
            int16_t status = -1;
            fhSessionOpen(s, &view.ops, GF_FILTER_ID, &status);
            ASSERT_EQ(status, GF_OPEN_OK);
            for (const std::vector<std::string>& want : {EntriesOf(*table), local, EntriesOf(*table)}) {
                log.Clear();
                fhSessionSection(s);
                EXPECT_EQ(PaletteOf(log), want);
                for (int reads = 0; reads < 10; ++reads) {
                    fhSessionRead(s);
                    const uint16_t last = fhSessionLastBreak(s);
                    if (last == GF_BREAK_NEXT_IMAGE || last == GF_BREAK_END_OF_FILE) break;
                }
            }
            fhSessionClose(s);
        }
        fhSessionEnd(s);
    }
}

// Everything a host sees of one stream read call by call, a break after every
// row, then the first section again from the record open gave: each stream
// operation asked for, each output call with its data, and after each entry
// point its status, the save record, the damage record and the notes.
std::vector<std::string> HostSees(const Bytes& gif, uint32_t faults, uint32_t openFlags) {
    std::vector<std::string> seen;
    fx::CallLog log;
    log.sink = [&seen](const fx::Call& call, const uint8_t* data, size_t size) {
        seen.push_back(call.Str() + " " + std::string(data, data + size));
    };
    FhParams base{};
    base.openFlags = openFlags;
    base.breakPolicy = FH_BREAKS_STOP_EACH;
    const FhParams params = log.Params(base);
    HostView view(gif, 0);
    view.calls = &seen;
    fhStreamSetFaults(view.inner, faults);
    FhSession* s = fhSessionBegin(fx::Filter(), &params);
    if (s == nullptr) return {"no session"};
    const auto after = [&](const char* entry, int result) {
        std::array<uint8_t, GF_SAVE_SIZE> record{};
        fhSessionGetData(s, record.data());
        const GfDamage damage = fhSessionDamage(s);
        uint32_t count = 0;
        const GfNote* notes = fhSessionNotes(s, &count);
        seen.push_back(std::string(entry) + " " + std::to_string(result) + " " +
                       std::string(record.begin(), record.end()) +
                       std::string(reinterpret_cast<const char*>(&damage), sizeof damage) +
                       std::string(reinterpret_cast<const char*>(notes), count * sizeof(GfNote)));
    };
    int16_t status = -1;
    after("VwStreamOpen", fhSessionOpen(s, &view.ops, GF_FILTER_ID, &status) * 1000 + status);
    if (status == GF_OPEN_OK) {
        std::array<uint8_t, GF_SAVE_SIZE> opened{};
        fhSessionGetData(s, opened.data());
        bool section = true; // the next call starts a section
        for (int calls = 0, result = FH_CALL_OK; result == FH_CALL_OK && calls < 100000; ++calls) {
            result = section ? fhSessionSection(s) : fhSessionRead(s);
            after(section ? "VwStreamSection" : "VwStreamRead", result);
            const uint16_t last = section ? 0 : fhSessionLastBreak(s);
            if (last == GF_BREAK_END_OF_FILE) break;
            section = last == GF_BREAK_NEXT_IMAGE;
        }
        fhSessionSetData(s, opened.data());
        after("VwStreamSection", fhSessionSection(s));
        after("VwStreamRead", fhSessionRead(s));
        fhSessionClose(s);
    }
    fhSessionEnd(s);
    return seen;
}

// Where Tell fails, positions come from the filter's own count of what it
// read, sought and skipped: a host sees the same calls, rows and records as
// with a Tell that works, and the stream is asked for the same operations.
TEST(StreamCalls, QuirkPositionFromOwnCountChangesNothingAHostSees) {
    std::vector<std::pair<std::string, Bytes>> files;
    const fs::path source = fs::path(__FILE__).parent_path().parent_path();
    for (const char* name : {"samples/blink.gif", "samples/gradient.gif", "samples/interlaced-rings.gif"})
        files.emplace_back(name, ReadFile(source / name));
    for (const char* name : {"wuffs/muybridge.gif", "wuffs/harvesters.gif"}) {
        const fs::path path = fs::path(GIFFILTER_CORPUS_DIR) / name;
        if (fs::exists(path)) files.emplace_back(name, ReadFile(path));
    }
    for (const Fixture& f : Fixtures()) files.emplace_back(f.name, f.gif);
    for (const auto& [name, gif] : files) {
        for (uint32_t flags : {0u, uint32_t(GF_OPEN_XMP_AS_EMBED), uint32_t(GF_OPEN_XMP_AS_PROPS)}) {
            SCOPED_TRACE(name + ", open flags " + std::to_string(flags));
            ASSERT_FALSE(gif.empty());
            const std::vector<std::string> working = HostSees(gif, 0, flags);
            const std::vector<std::string> failing = HostSees(gif, FH_FAULT_TELL, flags);
            const auto differ = std::mismatch(working.begin(), working.end(), failing.begin(), failing.end());
            EXPECT_TRUE(differ.first == working.end() && differ.second == failing.end())
                << "from " << (differ.first - working.begin()) << " of " << working.size()
                << " on: " << (differ.first != working.end() ? differ.first->substr(0, 60) : "(end)") << " against "
                << (differ.second != failing.end() ? differ.second->substr(0, 60) : "(end)");
        }
    }
}

} // namespace

namespace {

// Set-up takes the minimum code size byte from the walk only where the walk
// read it: a record naming a descriptor the walk met cut off before that byte
// reads it from the stream, finds none, and says so.
TEST(StreamCalls, ARecordNamingACutImageFindsNoCodeSizeByte) {
    GifWriter w;
    w.Screen(9, 5, Ramp(4)).WriteImage(Small(1, false));
    const uint32_t cut = uint32_t(w.GetBytes().size() + 1);
    const Bytes gif = w.Raw({0x2C, 0, 0, 0, 0, 9, 0, 5, 0, 0}).GetBytes(); // a descriptor, then the end
    fx::Session s(gif);
    ASSERT_EQ(s.Open(), GF_OPEN_OK);
    s.Section();
    for (int reads = 0; reads < 10 && s.LastBreak() != GF_BREAK_END_OF_FILE; ++reads) s.Read();
    ASSERT_EQ(s.LastBreak(), GF_BREAK_END_OF_FILE);
    ASSERT_EQ(s.AbortCode(), 0u);
    std::array<uint8_t, GF_SAVE_SIZE> record = s.Save();
    std::memcpy(record.data() + GF_SAVE_IMAGE_POS_OFFSET, &cut, sizeof cut);
    s.Restore(record);
    s.Section();
    EXPECT_EQ(s.AbortCode(), uint32_t(GF_ABORT_BAD_DATA));
}

} // namespace

// Save records against a straight read: a host that stops after random rows,
// takes records and later puts back an earlier one (of the same image at
// another row, of an earlier image, before a read or before a section call)
// must see, from each put-back on, exactly what a straight read gives from
// that record's row on. Schedules come from fixed seeds, so a failure repeats.
#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "gif/gif_state.h"
#include "giffilter/filterhost_testing.h"
#include "support/filter_fixture.h"
#include "support/fixture_pixels.h"

namespace {

namespace fs = std::filesystem;
using fx::Bytes;
using Record = std::array<uint8_t, GF_SAVE_SIZE>;

// ---- inputs -----------------------------------------------------------

struct Input {
    std::string name;
    Bytes bytes;
};

Bytes ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Interlaced, several images, local tables and transparency, one-byte sub-blocks.
const char* const kCorpusFiles[] = {
    "giflib/pic/treescap-interlaced.gif",
    "giflib/pic/x-trans.gif",
    "pygif-test-suite/animation.gif",
    "pillow/dispose_bgnd.gif",
    "image-rs/images/gif/anim/mixed-disposal.gif",
    "gdk-pixbuf/test-animation.gif",
    "wuffs/artificial-gif/small-frame-interlaced.gif",
    "libvips/invalid_multiframe.gif",
};

gifw::Indices Pattern(int width, int height, int seed) {
    gifw::Indices px(size_t(width) * size_t(height));
    for (size_t i = 0; i < px.size(); ++i) px[i] = uint16_t((i * 7 + i / 5 + size_t(seed)) % 13);
    return px;
}

// Ours: every image kind the record must rebuild, with sub-blocks cut small so
// rows end inside them and across them.
Bytes OwnMultiImage() {
    gifw::Palette palette(16);
    for (size_t i = 0; i < palette.size(); ++i) palette[i] = {uint8_t(i * 16), uint8_t(255 - i * 16), uint8_t(i)};
    gifw::GifWriter w;
    w.Screen(23, 19, palette);
    gifw::Image a;
    a.width = 23;
    a.height = 19;
    a.interlaced = true;
    a.pixels = Pattern(23, 19, 1);
    a.blockSizes = {1, 2, 3, 254};
    w.Gce(true, 5).WriteImage(a);
    gifw::Image b;
    b.width = 17;
    b.height = 11;
    b.localTable = gifw::Palette(4, {9, 9, 9});
    b.pixels = Pattern(17, 11, 2);
    for (auto& p : b.pixels) p &= 3;
    b.blockSizes = {1};
    w.WriteImage(b);
    gifw::Image c;
    c.width = 9;
    c.height = 14;
    c.interlaced = true;
    c.pixels = Pattern(9, 14, 3);
    c.lzw.clearEvery = 5;
    c.blockSizes = {2, 1};
    w.Gce(true, 12).WriteImage(c).Trailer();
    return w.GetBytes();
}

// Data that ends inside the last image: the last section ends with break 2 mid-image.
Bytes OwnTruncated() {
    const Bytes whole = OwnMultiImage();
    return Bytes(whole.begin(), whole.end() - 40);
}

// Code streams that end early or run on: an invalid code mid-image (interlaced),
// an early end code, codes and data after the last pixel.
Bytes OwnDamaged() {
    gifw::GifWriter w;
    w.Screen(6, 9, gifw::Palette(4));
    gifw::Image a;
    a.width = 6;
    a.height = 9;
    a.interlaced = true;
    a.minCodeSize = 2;
    a.codes = gifw::WithWidths(2, {4, 1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 3, 30, 5});
    w.WriteImage(a);
    gifw::Image b = a;
    b.interlaced = false;
    b.codes = gifw::WithWidths(2, {4, 3, 2, 1, 0, 1, 2, 3, 5});
    w.WriteImage(b);
    gifw::Image c;
    c.width = 5;
    c.height = 3;
    c.pixels = Pattern(5, 3, 4);
    for (auto& px : c.pixels) px &= 3;
    c.lzw.endCode = false;
    c.codes = gifw::LzwEncode(c.pixels, 2, c.lzw);
    for (const int extra : {1, 2, 5}) c.codes.push_back({uint16_t(extra), c.codes.back().bits});
    c.filler = {{7, 7, 7}};
    w.WriteImage(c).Trailer();
    return w.GetBytes();
}

std::vector<Input> Inputs() {
    std::vector<Input> out;
    for (const char* rel : kCorpusFiles) {
        const fs::path path = fs::path(GIFFILTER_CORPUS_DIR) / rel;
        if (fs::exists(path))
            out.push_back({rel, ReadFile(path)});
        else
            std::fprintf(stderr, "resume_property_test: corpus file %s absent, skipped\n", path.c_str());
    }
    out.push_back({"own multi-image", OwnMultiImage()});
    out.push_back({"own truncated", OwnTruncated()});
    out.push_back({"own damaged", OwnDamaged()});
    return out;
}

const std::vector<Input>& AllInputs() {
    static const std::vector<Input> all = Inputs();
    return all;
}

// ---- what the host sees -----------------------------------------------

// Every output call of one session, as a host compares them: no addresses,
// host-given embed ids left out, property mark ids counted from the section's first.
class Host {
public:
    FhParams Params(int16_t (*answer)(void*, uint16_t), void* answerCtx) {
        answer_ = answer;
        answerCtx_ = answerCtx;
        FhParams p{};
        p.onCall = &Host::OnCall;
        p.ctx = this;
        return p;
    }

    // rowLength: how long the rows of this call are, when the host knows better than the last header.
    void BeginCall(bool section, uint32_t rowLength = 0) {
        inSection_ = section;
        rowBytesOverride_ = rowLength;
        start.clear();
        rows.clear();
        codes.clear();
        markBase_ = -1;
        aborted = false;
    }

    std::vector<std::string> start;
    std::vector<Bytes> rows;
    std::vector<uint16_t> codes; // the break after each row
    bool aborted = false;
    uint16_t lastBreak = 0;
    uint32_t rowBytes = 0; // from the latest header

private:
    static int16_t OnCall(void* ctx, const FhCall* call, int16_t policyAnswer) {
        return static_cast<Host*>(ctx)->Handle(*call, policyAnswer);
    }

    int16_t Handle(const FhCall& call, int16_t) {
        if (call.id == SO_IMAGE_HEADER) {
            GifBitmapHeader h;
            std::memcpy(&h, call.data, sizeof h);
            rowBytes = uint32_t((uint64_t(h.width) * h.bitsPerPixel + 7) / 8);
        }
        if (call.id == SO_ABORT) aborted = true;
        if (call.id == SO_ROW_DATA) {
            const uint32_t n = rowBytesOverride_ != 0 ? rowBytesOverride_ : rowBytes;
            const auto* p = static_cast<const uint8_t*>(call.data);
            rows.emplace_back(p, p + n);
            return 0;
        }
        if (call.id == SO_BREAK) {
            lastBreak = uint16_t(call.args[0]);
            if (!inSection_) codes.push_back(lastBreak);
        }
        if (inSection_) start.push_back(Describe(call));
        return call.id == SO_BREAK ? answer_(answerCtx_, uint16_t(call.args[0])) : 0;
    }

    std::string Describe(const FhCall& call) {
        std::ostringstream s;
        s << call.name << "(";
        const bool propertyMark =
            (call.id == SO_MARK_BEGIN || call.id == SO_MARK_END) && call.args[0] == GF_MARK_PROPERTY;
        if (propertyMark && markBase_ < 0) markBase_ = int64_t(call.args[1]);
        for (uint32_t i = 0; i < call.argCount; ++i) {
            const bool address = ((call.id == SO_IMAGE_HEADER || call.id == SO_EMBED_OPEN) && i == 0) ||
                ((call.id == SO_MARK_BEGIN || call.id == SO_VALUE_DATA) && i == 2);
            if (address || (call.id == SO_EMBED_PUT && i == 0)) continue;
            s << (propertyMark && i == 1 ? int64_t(call.args[i]) - markBase_ : int64_t(call.args[i])) << ",";
        }
        size_t bytes = 0;
        if (call.data != nullptr) {
            if (call.id == SO_IMAGE_HEADER) bytes = sizeof(GifBitmapHeader);
            if (propertyMark && call.id == SO_MARK_BEGIN) bytes = 12;
            if (call.id == SO_VALUE_DATA) bytes = 4 * size_t(call.args[0] & 0xFF);
        }
        const auto* p = static_cast<const uint8_t*>(call.data);
        for (size_t i = 0; i < bytes; ++i) s << (i ? "" : " ") << int(p[i]) << ".";
        s << ")";
        return s.str();
    }

    int16_t (*answer_)(void*, uint16_t) = nullptr;
    void* answerCtx_ = nullptr;
    bool inSection_ = false;
    uint32_t rowBytesOverride_ = 0;
    int64_t markBase_ = -1;
};

struct Section {
    std::vector<std::string> start;
    uint32_t rowBytes = 0;
    std::vector<Bytes> rows;
    std::vector<uint16_t> codes;
    bool aborts = false; // the straight read ended here with SOAbort, after these rows
    GfDamage damage{};   // the damage record after the section's last break
};

std::string DamageText(const GfDamage& d) {
    return std::string(gfCodeEndName(int(d.end))) + " at " + std::to_string(d.endPixel) + " row " +
        std::to_string(d.endRow) + ", " + std::to_string(d.pixelsFromData) + " from data, " +
        std::to_string(d.beyondTable) + " beyond, flags " + std::to_string(d.flags);
}

int16_t ContinueAnswer(void*, uint16_t code) { return code == GF_BREAK_ROW ? 0 : 1; }
int16_t StopAnswer(void*, uint16_t) { return 1; }

// The reference: every section as a host reading straight through sees it.
std::vector<Section> StraightRead(const Bytes& gif) {
    Host host;
    fx::Session s(gif, host.Params(&ContinueAnswer, nullptr));
    std::vector<Section> out;
    if (s.Open() != GF_OPEN_OK) return out;
    for (int guard = 0; guard < 1000; ++guard) {
        host.BeginCall(true);
        Section sec;
        if (s.Section() != FH_CALL_OK || host.aborted) {
            sec.aborts = true;
            out.push_back(sec);
            break;
        }
        sec.start = host.start;
        sec.rowBytes = host.rowBytes;
        host.BeginCall(false);
        sec.aborts = s.Read() != FH_CALL_OK || host.aborted;
        sec.rows = host.rows;
        sec.codes = host.codes;
        sec.damage = gfProcDamage(s.Proc());
        out.push_back(sec);
        if (sec.aborts || host.lastBreak != GF_BREAK_NEXT_IMAGE) break;
    }
    return out;
}

std::string HexOf(const Bytes& b) {
    std::string s;
    char buf[4];
    for (uint8_t v : b) {
        std::snprintf(buf, sizeof buf, "%02x", v);
        s += buf;
    }
    return s;
}

// ---- a host on a random schedule --------------------------------------

struct Slot {
    bool taken = false;
    Record bytes{};
    bool between = false; // taken after open or after break 3: names the next section
    bool ended = false;   // taken after the file's last break: after a failed walk it names no image
    uint32_t section = 0, row = 0;
};

class RandomHost {
public:
    RandomHost(const Input& input, const std::vector<Section>& straight, uint32_t seed)
        : input_(input), straight_(straight), rng_(seed), seed_(seed) {}

    void Run(int steps) {
        fx::Session s(input_.bytes, host_.Params(&RandomHost::Answer, this));
        session_ = &s;
        ASSERT_EQ(s.Open(), GF_OPEN_OK) << input_.name;
        for (int step = 0; step < steps && !failed_; ++step) {
            const uint32_t op = Pick(10);
            if (op == 0)
                Take(Pick(4));
            else if (op == 1)
                PutBack(Pick(4), Pick(2) == 0);
            else if (phase_ == Phase::BetweenSections)
                NextSection();
            else if (phase_ == Phase::InRows)
                Read();
            else if (!PutBack(Pick(4), Pick(2) == 0))
                break; // the file has ended: go back, or stop
        }
        session_ = nullptr;
    }

private:
    enum class Phase { BetweenSections, InRows, Ended };

    uint32_t Pick(uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(rng_); }

    static int16_t Answer(void* ctx, uint16_t code) {
        auto* self = static_cast<RandomHost*>(ctx);
        if (code != GF_BREAK_ROW) return 1;
        return self->Pick(4) == 0 ? 1 : 0;
    }

    void Fail(const std::string& what) {
        failed_ = true;
        ADD_FAILURE() << input_.name << ", seed " << seed_ << ": " << what << "\nschedule:\n" << history_.str();
    }

    void Note(const std::string& line) { history_ << "  " << line << "\n"; }

    void Take(uint32_t slot) {
        Slot& r = slots_[slot];
        r.taken = true;
        r.bytes = session_->Save();
        r.between = phase_ == Phase::BetweenSections;
        r.ended = phase_ == Phase::Ended;
        r.section = section_;
        r.row = row_;
        Note("take " + std::to_string(slot) + " at section " + std::to_string(section_) + " row " +
             std::to_string(row_) + (r.between ? " (between sections)" : ""));
    }

    bool PutBack(uint32_t slot, bool thenSection) {
        const Slot& r = slots_[slot];
        if (!r.taken) return false;
        if (r.ended) thenSection = false;
        session_->Restore(r.bytes);
        Note("put back " + std::to_string(slot) + ", then " + (thenSection ? "section" : "read"));
        section_ = r.section;
        row_ = r.row;
        if (thenSection) {
            NextSection();
        } else {
            phase_ = r.between ? Phase::BetweenSections : Phase::InRows;
            Read();
        }
        return true;
    }

    void NextSection() {
        host_.BeginCall(true);
        const int result = session_->Section();
        Note("section " + std::to_string(section_));
        if (section_ >= straight_.size()) return Fail("a section the straight read never reached");
        const bool aborted = result != FH_CALL_OK || host_.aborted;
        if (aborted != (straight_[section_].aborts && straight_[section_].start.empty()))
            return Fail(aborted ? "section start aborted"
                                : "section start went through where the straight read aborted");
        if (aborted) {
            phase_ = Phase::Ended;
            return;
        }
        if (host_.start != straight_[section_].start) return Fail("section start differs from the straight read's");
        row_ = 0;
        phase_ = Phase::InRows;
    }

    void Read() {
        const bool rowsDue = phase_ == Phase::InRows && section_ < straight_.size();
        host_.BeginCall(false, rowsDue ? straight_[section_].rowBytes : 0);
        const int result = session_->Read();
        Note("read from row " + std::to_string(row_) + ": " + std::to_string(host_.rows.size()) + " rows");
        if (result != FH_CALL_OK || host_.aborted) {
            if (!rowsDue || !straight_[section_].aborts) return Fail("read aborted");
            phase_ = Phase::Ended; // where the straight read ended too
            return;
        }
        if (!rowsDue) {
            if (!host_.rows.empty()) Fail("a row after a record taken between sections");
            return;
        }
        const Section& want = straight_[section_];
        for (size_t i = 0; i < host_.rows.size(); ++i) {
            const size_t row = row_ + i;
            if (row >= want.rows.size()) {
                // Reading on after the section's last break is the filter's choice; the host stops here.
                phase_ = Phase::Ended;
                return;
            }
            if (host_.rows[i] != want.rows[row])
                return Fail("row " + std::to_string(row) + " of section " + std::to_string(section_) + " is " +
                            HexOf(host_.rows[i]) + ", the straight read's " + HexOf(want.rows[row]));
            if (host_.codes[i] != want.codes[row])
                return Fail("break after row " + std::to_string(row) + " is " + std::to_string(host_.codes[i]) +
                            ", the straight read's " + std::to_string(want.codes[row]));
        }
        row_ += uint32_t(host_.rows.size());
        if (!host_.rows.empty() && row_ == want.rows.size() && host_.lastBreak != GF_BREAK_ROW) {
            const std::string got = DamageText(gfProcDamage(session_->Proc())), wanted = DamageText(want.damage);
            if (got != wanted)
                return Fail("damage record of section " + std::to_string(section_) + ": " + got +
                            ", the straight read's " + wanted);
        }
        if (host_.rows.empty())
            phase_ = Phase::Ended;
        else if (host_.lastBreak == GF_BREAK_NEXT_IMAGE) {
            phase_ = Phase::BetweenSections;
            ++section_;
            row_ = 0;
        } else if (host_.lastBreak == GF_BREAK_END_OF_FILE) {
            phase_ = Phase::Ended;
        }
    }

    const Input& input_;
    const std::vector<Section>& straight_;
    std::mt19937 rng_;
    uint32_t seed_;
    Host host_;
    fx::Session* session_ = nullptr;
    Slot slots_[4];
    Phase phase_ = Phase::BetweenSections;
    uint32_t section_ = 0, row_ = 0;
    bool failed_ = false;
    std::ostringstream history_;
};

class ResumeProperty : public ::testing::TestWithParam<size_t> {
protected:
    const Input& CurrentInput() const { return AllInputs()[GetParam()]; }
};

TEST_P(ResumeProperty, RandomStopsAndPutBackRecordsGoOnLikeAStraightRead) {
    const std::vector<Section> straight = StraightRead(CurrentInput().bytes);
    ASSERT_FALSE(straight.empty()) << CurrentInput().name << " gives no section";
    for (uint32_t seed = 1; seed <= 6; ++seed) {
        RandomHost host(CurrentInput(), straight, seed);
        host.Run(300);
    }
}

// One schedule that every input must pass, step by step: the section is started
// afresh from a record, and then a record of a later row goes back before a read.
// The rows before that row are decoded again, and none of them goes out.
TEST_P(ResumeProperty, QuirkReplayIsSilentForALaterRowAfterAFreshStart) {
    const std::vector<Section> straight = StraightRead(CurrentInput().bytes);
    ASSERT_FALSE(straight.empty());
    const Section& first = straight[0];
    const size_t k = first.rows.size() / 2;
    if (k == 0) GTEST_SKIP() << CurrentInput().name << ": its first image has one row";

    Host host;
    fx::Session s(CurrentInput().bytes, host.Params(&StopAnswer, nullptr));
    ASSERT_EQ(s.Open(), GF_OPEN_OK);
    host.BeginCall(true);
    ASSERT_EQ(s.Section(), FH_CALL_OK);
    const Record atStart = s.Save();
    for (size_t i = 0; i < k; ++i) {
        host.BeginCall(false);
        ASSERT_EQ(s.Read(), FH_CALL_OK);
    }
    const Record atRowK = s.Save();

    s.Restore(atStart);
    host.BeginCall(true);
    ASSERT_EQ(s.Section(), FH_CALL_OK);
    EXPECT_EQ(host.start, first.start);

    s.Restore(atRowK);
    for (size_t row = k; row < first.rows.size(); ++row) {
        host.BeginCall(false, first.rowBytes);
        ASSERT_EQ(s.Read(), FH_CALL_OK);
        ASSERT_EQ(host.rows.size(), 1u) << "row " << row;
        ASSERT_EQ(host.rows[0], first.rows[row])
            << CurrentInput().name << ": row " << row << " after resuming at row " << k;
        ASSERT_EQ(host.codes[0], first.codes[row]) << "row " << row;
    }
}

INSTANTIATE_TEST_SUITE_P(Inputs, ResumeProperty, ::testing::Range<size_t>(0, AllInputs().size()),
                         [](const ::testing::TestParamInfo<size_t>& param) {
                             std::string name = AllInputs()[param.param].name;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

// ---- records of the documented fields alone ---------------------------------

// A record as a host that keeps only the documented fields has it: every other byte 0.
Record DocumentedFieldsOnly(const Record& full) {
    using gif::GifSave;
    const struct {
        size_t at, size;
    } kept[] = {
        {offsetof(GifSave, imagePos), 4},         {offsetof(GifSave, rowsDone), 2},
        {offsetof(GifSave, resumePos), 4},        {offsetof(GifSave, markCounter), 4},
        {offsetof(GifSave, savedBufBasePos), 4},  {offsetof(GifSave, savedLzwWords), 12},
        {offsetof(GifSave, savedReaderPtrs), 16}, {offsetof(GifSave, savedBitOffset), 2},
        {offsetof(GifSave, savedAfterData), 1},   {offsetof(GifSave, savedAfterDataPos), 4},
        {offsetof(GifSave, optionsRead), 4},
    };
    Record out{};
    for (const auto& k : kept) std::memcpy(out.data() + k.at, full.data() + k.at, k.size);
    return out;
}

// The calls a host sees, the embed ids it hands out left aside.
std::vector<std::string> Seen(const fx::CallLog& log, size_t from) {
    std::vector<std::string> out;
    for (size_t i = from; i < log.calls.size(); ++i) {
        const fx::Call& c = log.calls[i];
        if (c.id == SO_EMBED_OPEN || c.id == SO_EMBED_PUT) continue;
        out.push_back(c.Str() + " " + HexOf(c.data));
    }
    return out;
}

// Section and reads, a row a call, from a record taken between sections (or
// within one) to the end of the file.
void ReadOn(fx::Session& s, bool between) {
    for (int guard = 0; guard < 2000; ++guard) {
        if (between) {
            if (s.Section() != FH_CALL_OK) return;
            between = false;
            continue;
        }
        if (s.Read() != FH_CALL_OK) return;
        const uint16_t code = s.LastBreak();
        if (code == GF_BREAK_NEXT_IMAGE) between = true;
        if (code == GF_BREAK_END_OF_FILE || code == 0) return;
    }
}

TEST(ResumeZeroed, ARecordOfTheDocumentedFieldsAloneResumesAsAStraightRead) {
    // A transparent interlaced image and two more with XMP packets between them, and damaged code streams.
    gifw::GifWriter withXmp;
    withXmp.Screen(9, 7, gifw::Palette(8));
    gifw::Image img;
    img.width = 9;
    img.height = 7;
    img.pixels = Pattern(9, 7, 5);
    for (auto& px : img.pixels) px &= 7;
    img.interlaced = true;
    withXmp.Xmp("<x:xmpmeta>one</x:xmpmeta>").Gce(true, 3).WriteImage(img);
    img.interlaced = false;
    withXmp.WriteImage(img).Xmp("<x:xmpmeta>two</x:xmpmeta>").Gce(true, 200).WriteImage(img).Trailer();
    const struct {
        const char* name;
        Bytes gif;
    } files[] = {{"multi-image", OwnMultiImage()}, {"with XMP", withXmp.GetBytes()}, {"damaged", OwnDamaged()}};
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        FhParams params{};
        params.breakPolicy = FH_BREAKS_STOP_EACH;
        params.openFlags = GF_OPEN_XMP_AS_EMBED;
        struct Point {
            Record record;
            bool between;
            size_t from;
        };
        std::vector<Point> points;
        fx::CallLog log;
        {
            fx::Session s(f.gif, log.Params(params));
            ASSERT_EQ(s.Open(), GF_OPEN_OK);
            bool between = true;
            for (int guard = 0; guard < 2000; ++guard) {
                points.push_back({s.Save(), between, log.calls.size()});
                if (between) {
                    ASSERT_EQ(s.Section(), FH_CALL_OK);
                    between = false;
                    continue;
                }
                ASSERT_EQ(s.Read(), FH_CALL_OK);
                if (s.LastBreak() == GF_BREAK_NEXT_IMAGE) between = true;
                if (s.LastBreak() == GF_BREAK_END_OF_FILE) break;
            }
            points.push_back({s.Save(), false, log.calls.size()});
        }
        for (size_t k = 0; k < points.size(); ++k) {
            SCOPED_TRACE("record " + std::to_string(k) + (points[k].between ? ", between sections" : ""));
            fx::CallLog again;
            fx::Session s(f.gif, again.Params(params));
            ASSERT_EQ(s.Open(), GF_OPEN_OK);
            again.Clear();
            for (size_t i = 0; i < points[k].from; ++i)
                if (log.calls[i].id == SO_IMAGE_HEADER) {
                    GifBitmapHeader h;
                    std::memcpy(&h, log.calls[i].data.data(), sizeof h);
                    again.ExpectRows(uint32_t((uint64_t(h.width) * h.bitsPerPixel + 7) / 8));
                }
            s.Restore(DocumentedFieldsOnly(points[k].record));
            ReadOn(s, points[k].between);
            EXPECT_EQ(Seen(again, 0), Seen(log, points[k].from));
            if (testing::Test::HasFailure()) break;
        }
    }
}

// ---- records that name a clear code -------------------------------------------

// After a clear code the decoder needs only its place in the data, so a record
// names the last clear before its row, and a read from it decodes from there
// instead of from the image's first code. Images with clears at awkward places.
struct ClearFixture {
    std::string name;
    Bytes gif;
    bool named = true; // some record of it names a clear
    // Every record of its first image from this row on names one: the rows of
    // a batch decoded together have the last clear before the batch at least.
    uint32_t namedFrom = UINT32_MAX;
};

gifw::Image ClearImage(uint16_t width, uint16_t height, gifw::Indices pixels, int minCodeSize) {
    gifw::Image img;
    img.width = width;
    img.height = height;
    img.pixels = std::move(pixels);
    img.minCodeSize = minCodeSize;
    return img;
}

Bytes OneImage(const gifw::Palette& palette, const gifw::Image& img) {
    gifw::GifWriter w;
    w.Screen(img.width, img.height, palette);
    w.WriteImage(img).Trailer();
    return w.GetBytes();
}

// The end of the first string from pixel `from` on that runs across a row's
// end and stops inside the next row: a clear there follows a string two rows share.
size_t AfterStringAcrossRowEnd(const gifw::Image& img, size_t from) {
    std::vector<gifw::CodeTrace> trace;
    gifw::LzwEncode(img.pixels, img.minCodeSize, img.lzw, &trace);
    size_t start = 0;
    for (const gifw::CodeTrace& t : trace) {
        const size_t end = t.pixelsDone;
        if (start >= from && end > start && start / img.width != (end - 1) / img.width && end % img.width != 0)
            return end;
        start = end;
    }
    ADD_FAILURE() << "no string runs across a row's end";
    return 0;
}

std::vector<ClearFixture> ClearFixtures() {
    std::vector<ClearFixture> out;
    const gifw::Palette p16 = gifw::Ramp(16), p256 = gifw::Ramp(256);
    // Narrow rows are decoded many at a time, a record names a clear before
    // the rows decoded with its own: rows of 1024 and more, a few to a batch.
    {
        // A clear as the first code, at a row's end, three in one row, right
        // after a string two rows share, before the last pixel, and at 4096
        // entries; sub-blocks of 1 to 3 bytes. A second image, so that records
        // of the first go back while the live state is in the second.
        gifw::Image a = ClearImage(1024, 40, gifw::Runs(40960, 16, 1), 4);
        a.blockSizes = {1, 2, 3};
        a.lzw.clearAt = {18 * 1024, 20 * 1024 + 5, 20 * 1024 + 7, 20 * 1024 + 8, 40959};
        a.lzw.clearAt.push_back(AfterStringAcrossRowEnd(a, 22 * 1024));
        gifw::Image b = ClearImage(1024, 20, gifw::Noise(20480, 16, 2), 4);
        b.lzw.clearEvery = 300;
        gifw::GifWriter w;
        w.Screen(1024, 40, p16);
        w.WriteImage(a).WriteImage(b).Trailer();
        out.push_back({"awkward places, two images", w.GetBytes()});
    }
    {
        gifw::Image img = ClearImage(2048, 10, gifw::Noise(20480, 256, 3), 8);
        img.lzw.clearFirst = false;
        img.lzw.clearWhenFull = false;
        out.push_back({"no clear at all, the table full", OneImage(p256, img), false});
    }
    {
        gifw::Image img = ClearImage(3000, 12, gifw::Noise(36000, 256, 4), 8);
        img.lzw.clearFirst = false;
        img.blockSizes = {1};
        const Bytes whole = OneImage(p256, img);
        out.push_back({"no leading clear, clears at 4096 entries, one-byte sub-blocks", whole, true, 5});
        out.push_back(
            {"the same cut inside its data", Bytes(whole.begin(), whole.begin() + ptrdiff_t(whole.size() * 7 / 10))});
    }
    {
        gifw::Image img = ClearImage(3000, 8, gifw::Noise(24000, 256, 5), 8);
        img.lzw.clearWhenFull = false;
        img.lzw.clearAt = {15000, 15001};
        out.push_back({"clears long after the table is full, one code apart", OneImage(p256, img)});
    }
    {
        gifw::Image img = ClearImage(1024, 40, gifw::Runs(40960, 16, 6), 4);
        img.lzw.clearEvery = 3;
        img.lzw.clearRun = 2;
        out.push_back({"several clears a row, two at a time", OneImage(p16, img)});
    }
    {
        gifw::Image img = ClearImage(1024, 41, gifw::Noise(41984, 16, 7), 4);
        img.interlaced = true;
        img.lzw.clearEvery = 700;
        out.push_back({"interlaced, clears in every pass", OneImage(p16, img)});
        gifw::Image big = ClearImage(2048, 20, gifw::Noise(40960, 256, 8), 8);
        big.interlaced = true;
        const Bytes whole = OneImage(p256, big);
        out.push_back({"interlaced, clears at 4096 entries among the odd rows", whole});
        out.push_back({"the same cut among its odd rows, which go out as 0 from there",
                       Bytes(whole.begin(), whole.begin() + ptrdiff_t(whole.size() * 85 / 100))});
    }
    {
        gifw::Image img = ClearImage(4200, 5, gifw::Noise(21000, 256, 9), 8);
        out.push_back({"rows wider than those decoded ahead, one a call", OneImage(p256, img)});
    }
    {
        gifw::Image img = ClearImage(1024, 20, gifw::Noise(20480, 8, 11), 3);
        img.lzw.clearEvery = 500;
        out.push_back({"indices past a 4-entry table", OneImage(gifw::Ramp(4), img)});
        gifw::Image wide = ClearImage(1024, 20, gifw::Noise(20480, 512, 12), 9);
        wide.lzw.clearEvery = 400;
        out.push_back({"minimum code size 9, indices above 255", OneImage(p256, wide)});
    }
    return out;
}

// The record's clear bytes zeroed: a record of an older build, or one a host cleared.
Record WithoutClear(Record r) {
    const size_t from = offsetof(gif::GifSave, pad77);
    std::memset(r.data() + from, 0, r.size() - from);
    return r;
}

uint32_t WordAt(const Record& r, size_t at) {
    uint32_t v;
    std::memcpy(&v, r.data() + at, sizeof v);
    return v;
}

struct RowRecord {
    Record record;
    uint32_t section, row;
};

// The record of every row of every section, taken before the read that delivers it.
std::vector<RowRecord> EveryRowRecord(const Bytes& gif) {
    std::vector<RowRecord> out;
    Host host;
    fx::Session s(gif, host.Params(&StopAnswer, nullptr));
    if (s.Open() != GF_OPEN_OK) return out;
    for (uint32_t section = 0; section < 100; ++section) {
        host.BeginCall(true);
        if (s.Section() != FH_CALL_OK) break;
        for (uint32_t row = 0;; ++row) {
            out.push_back({s.Save(), section, row});
            host.BeginCall(false);
            if (s.Read() != FH_CALL_OK || host.rows.empty()) return out;
            if (host.lastBreak != GF_BREAK_ROW) break;
        }
        if (host.lastBreak != GF_BREAK_NEXT_IMAGE) break;
    }
    return out;
}

int16_t AnswerUnlessStopped(void* stop, uint16_t code) {
    return code == GF_BREAK_ROW && !*static_cast<const bool*>(stop) ? 0 : 1;
}

// One instance and the host it calls; `stop` ends each read after a row.
struct Resumer {
    bool stop = false;
    Host host;
    fx::Session s;

    explicit Resumer(const Bytes& gif) : s(gif, host.Params(&AnswerUnlessStopped, &stop)) {
        EXPECT_EQ(s.Open(), GF_OPEN_OK);
    }

    // Puts the record of `row` back and reads on to the section's end: what the
    // straight read gave from that row on, breaks and damage record too.
    void ExpectResumes(const Record& record, const Section& want, uint32_t row) {
        stop = false;
        s.Restore(record);
        host.BeginCall(false, want.rowBytes);
        ASSERT_EQ(s.Read(), FH_CALL_OK);
        ASSERT_EQ(host.rows.size(), want.rows.size() - row);
        for (size_t i = 0; i < host.rows.size(); ++i) {
            ASSERT_EQ(host.rows[i], want.rows[row + i]) << "row " << row + i;
            ASSERT_EQ(host.codes[i], want.codes[row + i]) << "break after row " << row + i;
        }
        EXPECT_EQ(DamageText(gfProcDamage(s.Proc())), DamageText(want.damage));
    }

    // Puts the record back and reads one row: the record of the row after it.
    Record OneRowFrom(const Record& record) {
        stop = true;
        s.Restore(record);
        host.BeginCall(false);
        EXPECT_EQ(s.Read(), FH_CALL_OK);
        return s.Save();
    }

    uint64_t Seeks() const {
        FhStreamStats stats{};
        fhStreamStats(s.Stream(), &stats);
        return stats.seeks;
    }
};

// Every row's record, with and without its clear, resumes as the straight read
// went on: put back into a fresh instance, into one whose live state another
// resume left anywhere in the file, and into one at an earlier row of the same
// image; so do the records a resumed read gives.
TEST(ResumeAtClear, EveryRowsRecordResumesAsAStraightReadFromAnyLiveState) {
    for (const ClearFixture& f : ClearFixtures()) {
        SCOPED_TRACE(f.name);
        const std::vector<Section> straight = StraightRead(f.gif);
        const std::vector<RowRecord> records = EveryRowRecord(f.gif);
        ASSERT_FALSE(records.empty());
        size_t named = 0, takenUp = 0;
        Resumer kept(f.gif);
        for (size_t k = 0; k < records.size(); ++k) {
            const RowRecord& r = records[k];
            SCOPED_TRACE("the record of section " + std::to_string(r.section) + " row " + std::to_string(r.row));
            ASSERT_LT(r.section, straight.size());
            const Section& want = straight[r.section];
            const bool namesClear = WordAt(r.record, offsetof(gif::GifSave, clearBlockPos)) != 0;
            named += namesClear;
            if (r.section == 0 && r.row >= f.namedFrom) {
                EXPECT_TRUE(namesClear);
            }
            uint64_t seeks[2] = {};
            for (const bool clear : {true, false}) {
                const Record record = clear ? r.record : WithoutClear(r.record);
                Resumer fresh(f.gif);
                const uint64_t before = fresh.Seeks();
                fresh.ExpectResumes(record, want, r.row);
                seeks[clear] = fresh.Seeks() - before;
                kept.ExpectResumes(record, want, r.row);
                if (r.row > 1) {
                    kept.OneRowFrom(records[k - r.row].record); // the live state at row 1 of the image
                    kept.ExpectResumes(record, want, r.row);
                }
                if (testing::Test::HasFailure()) return;
            }
            // A clear among the rows the set-up leaves to decode is taken up: one seek, to its sub-block.
            const gif::GifState& live = fhSessionProc(kept.s.GetSession())->state;
            const uint32_t setUpDecodes = live.interlaced ? (uint32_t(live.height) + 1) / 2 * live.width : 0;
            const bool takeUp = namesClear && WordAt(r.record, offsetof(gif::GifSave, clearPixel)) > setUpDecodes;
            EXPECT_EQ(seeks[1], seeks[0] + (takeUp ? 1 : 0));
            takenUp += takeUp;
            if (r.row + 1 < want.rows.size()) {
                Resumer once(f.gif);
                const Record next = once.OneRowFrom(r.record);
                Resumer fresh(f.gif);
                fresh.ExpectResumes(next, want, r.row + 1);
            }
        }
        if (f.named) {
            EXPECT_GT(named, 0u);
            EXPECT_GT(takenUp, 0u);
        } else {
            EXPECT_EQ(named, 0u);
        }
    }
}

// The record of the last row names the clear that stands in the data's last
// sub-block, and the read from it ends the image as the straight read did.
TEST(ResumeAtClear, ClearInTheLastSubBlockResumesTheLastRow) {
    gifw::Image img = ClearImage(1024, 16, gifw::Indices(16384, 3), 2);
    img.lzw.clearAt = {15 * 1024 - 1};
    // The data in two sub-blocks, the second from just before the clear on.
    std::vector<gifw::CodeTrace> trace;
    const size_t bytes = gifw::PackCodes(gifw::LzwEncode(img.pixels, 2, img.lzw, &trace)).size();
    const auto clear = std::find_if(trace.begin(), trace.end(),
                                    [](const gifw::CodeTrace& t) { return t.pixelsDone == 15 * 1024 - 1; });
    ASSERT_NE(clear, trace.end());
    const size_t first = clear->bitEnd / 8 - 1;
    ASSERT_LT(bytes - first, 255u);
    img.blockSizes = {first, 255};
    gifw::GifWriter w;
    w.Screen(1024, 16, gifw::Ramp(4));
    w.WriteImage(img).Trailer();
    const std::vector<Section> straight = StraightRead(w.GetBytes());
    ASSERT_EQ(straight.size(), 1u);
    const std::vector<RowRecord> records = EveryRowRecord(w.GetBytes());
    ASSERT_EQ(records.size(), 16u);
    const std::vector<size_t>& blocks = w.Images()[0].blockPos;
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(WordAt(records[15].record, offsetof(gif::GifSave, clearBlockPos)), blocks.back());
    EXPECT_EQ(WordAt(records[15].record, offsetof(gif::GifSave, clearPixel)), 15u * 1024 - 1);
    Resumer fresh(w.GetBytes());
    fresh.ExpectResumes(records[15].record, straight[0], 15);
}

// ---- found by fuzz_protocol -----------------------------------------------

gifw::Image SmallImage(int seed) {
    gifw::Image img;
    img.width = 5;
    img.height = 4;
    img.pixels = Pattern(5, 4, seed);
    for (auto& p : img.pixels) p &= 3;
    return img;
}

// An XMP packet that the walk meets only after the first image: restarting the
// first image from the record taken at open sends it as its first start did.
TEST(ResumeFindings, XmpMetAfterAnImageStaysOutOfThatImagesRestart) {
    gifw::GifWriter w;
    w.Screen(5, 4, gifw::Palette(4));
    w.WriteImage(SmallImage(1)).Xmp("<x:xmpmeta xmlns:x='adobe:ns:meta/'/>").WriteImage(SmallImage(2)).Trailer();
    for (const uint32_t flags : {uint32_t(GF_OPEN_XMP_AS_EMBED), uint32_t(GF_OPEN_XMP_AS_PROPS)}) {
        Host host;
        FhParams params = host.Params(&ContinueAnswer, nullptr);
        params.openFlags = flags;
        fx::Session s(w.GetBytes(), params);
        ASSERT_EQ(s.Open(), GF_OPEN_OK);
        const Record atOpen = s.Save();
        host.BeginCall(true);
        ASSERT_EQ(s.Section(), FH_CALL_OK);
        const std::vector<std::string> first = host.start;
        host.BeginCall(false);
        ASSERT_EQ(s.Read(), FH_CALL_OK);
        ASSERT_EQ(host.lastBreak, GF_BREAK_NEXT_IMAGE);
        s.Restore(atOpen);
        host.BeginCall(true);
        ASSERT_EQ(s.Section(), FH_CALL_OK);
        EXPECT_EQ(host.start, first) << "open flags " << flags;
    }
}

// The image after the packet starts alike whether the walk to it ran once or
// again after a record of the image before it was put back.
TEST(ResumeFindings, XmpBetweenImagesGoesOutAlikeAfterTheWalkRunsAgain) {
    gifw::GifWriter w;
    w.Screen(5, 4, gifw::Palette(4));
    w.WriteImage(SmallImage(1)).Xmp("<x:xmpmeta xmlns:x='adobe:ns:meta/'/>").WriteImage(SmallImage(2)).Trailer();
    for (const uint32_t flags : {uint32_t(GF_OPEN_XMP_AS_EMBED), uint32_t(GF_OPEN_XMP_AS_PROPS)}) {
        Host host;
        FhParams params = host.Params(&StopAnswer, nullptr);
        params.openFlags = flags;
        fx::Session s(w.GetBytes(), params);
        ASSERT_EQ(s.Open(), GF_OPEN_OK);
        host.BeginCall(true);
        ASSERT_EQ(s.Section(), FH_CALL_OK);
        host.BeginCall(false);
        ASSERT_EQ(s.Read(), FH_CALL_OK);
        const Record atRow1 = s.Save();
        for (int row = 1; row < 4; ++row) {
            host.BeginCall(false);
            ASSERT_EQ(s.Read(), FH_CALL_OK);
        }
        ASSERT_EQ(host.lastBreak, GF_BREAK_NEXT_IMAGE);
        host.BeginCall(true);
        ASSERT_EQ(s.Section(), FH_CALL_OK);
        const std::vector<std::string> second = host.start;

        s.Restore(atRow1);
        for (int row = 1; row < 4; ++row) {
            host.BeginCall(false);
            ASSERT_EQ(s.Read(), FH_CALL_OK);
        }
        ASSERT_EQ(host.lastBreak, GF_BREAK_NEXT_IMAGE);
        host.BeginCall(true);
        ASSERT_EQ(s.Section(), FH_CALL_OK);
        EXPECT_EQ(host.start, second) << "open flags " << flags;
    }
}

// Found by fuzz_protocol after the two faults above were fixed: a record of an
// image put back before a read, read to the image's end, walks on to the next
// image; that image must go out with the packet a straight read gives it, not
// with one the live state met later in the file.
TEST(ResumeFindings, ImageAfterAResumedOneKeepsItsOwnXmpPacket) {
    gifw::GifWriter w;
    w.Screen(5, 4, gifw::Palette(4));
    w.WriteImage(SmallImage(1)).Xmp("<x:xmpmeta xmlns:x='adobe:ns:meta/'>first</x:xmpmeta>");
    w.WriteImage(SmallImage(2)).WriteImage(SmallImage(3));
    w.Xmp("<x:xmpmeta xmlns:x='adobe:ns:meta/'>second, later</x:xmpmeta>").WriteImage(SmallImage(4)).Trailer();
    for (const uint32_t flags : {uint32_t(GF_OPEN_XMP_AS_EMBED), uint32_t(GF_OPEN_XMP_AS_PROPS)}) {
        const std::vector<Section> straight = [&] {
            Host host;
            FhParams params = host.Params(&ContinueAnswer, nullptr);
            params.openFlags = flags;
            fx::Session s(w.GetBytes(), params);
            std::vector<Section> out;
            if (s.Open() != GF_OPEN_OK) return out;
            for (int k = 0; k < 4; ++k) {
                Section sec;
                host.BeginCall(true);
                s.Section();
                sec.start = host.start;
                host.BeginCall(false);
                s.Read();
                out.push_back(sec);
            }
            return out;
        }();
        ASSERT_EQ(straight.size(), 4u);

        Host host;
        FhParams params = host.Params(&StopAnswer, nullptr);
        params.openFlags = flags;
        fx::Session s(w.GetBytes(), params);
        ASSERT_EQ(s.Open(), GF_OPEN_OK);
        Record imageTwoRowOne{};
        for (int k = 0; k < 4; ++k) { // every section, to the end of the file
            host.BeginCall(true);
            ASSERT_EQ(s.Section(), FH_CALL_OK);
            for (int row = 0; row < 4; ++row) {
                host.BeginCall(false);
                ASSERT_EQ(s.Read(), FH_CALL_OK);
                if (k == 1 && row == 0) imageTwoRowOne = s.Save();
            }
        }
        s.Restore(imageTwoRowOne);
        for (int row = 1; row < 4; ++row) {
            host.BeginCall(false);
            ASSERT_EQ(s.Read(), FH_CALL_OK);
        }
        ASSERT_EQ(host.lastBreak, GF_BREAK_NEXT_IMAGE);
        host.BeginCall(true);
        ASSERT_EQ(s.Section(), FH_CALL_OK);
        EXPECT_EQ(host.start, straight[2].start) << "open flags " << flags;
    }
}

// A record taken after break 3 delivers no row before a read; taken again after
// that read, it still names the space between the sections.
TEST(ResumeFindings, RecordBetweenSectionsStaysBetweenAfterAReadThatGaveNoRow) {
    gifw::GifWriter w;
    w.Screen(5, 4, gifw::Palette(4));
    w.WriteImage(SmallImage(1)).WriteImage(SmallImage(2)).Trailer();
    Host host;
    fx::Session s(w.GetBytes(), host.Params(&StopAnswer, nullptr));
    ASSERT_EQ(s.Open(), GF_OPEN_OK);
    host.BeginCall(true);
    ASSERT_EQ(s.Section(), FH_CALL_OK);
    for (int row = 0; row < 4; ++row) {
        host.BeginCall(false);
        ASSERT_EQ(s.Read(), FH_CALL_OK);
    }
    ASSERT_EQ(host.lastBreak, GF_BREAK_NEXT_IMAGE);
    const Record between = s.Save();
    host.BeginCall(true);
    ASSERT_EQ(s.Section(), FH_CALL_OK); // the second image, one row read
    host.BeginCall(false);
    ASSERT_EQ(s.Read(), FH_CALL_OK);

    s.Restore(between);
    host.BeginCall(false);
    ASSERT_EQ(s.Read(), FH_CALL_OK);
    EXPECT_TRUE(host.rows.empty());
    s.Restore(s.Save());
    host.BeginCall(false);
    ASSERT_EQ(s.Read(), FH_CALL_OK);
    EXPECT_TRUE(host.rows.empty()) << "a record taken after a read that gave no row delivered rows";
}

// ---- records a host stored badly ---------------------------------------

// Random records and real ones with one field bent must not lead the filter
// outside its buffers (the sanitized run proves that): the calls return, and
// an abort carries code 9.
TEST(ResumeGarbage, BadRecordsNeverAbortWithAnotherCode) {
    std::mt19937 rng(7);
    const uint32_t bent[] = {0, 1, 0xFF, 0xFFFF, 0x10000, 0x7FFFFFFF, 0xFFFFFFFF};
    for (const Input& input : AllInputs()) {
        for (int trial = 0; trial < 48; ++trial) {
            Host host;
            fx::Session s(input.bytes, host.Params(&ContinueAnswer, nullptr));
            ASSERT_EQ(s.Open(), GF_OPEN_OK);
            host.BeginCall(true);
            s.Section();
            host.BeginCall(false);
            s.Read();
            Record record = s.Save();
            if (trial % 3 == 0) {
                for (uint8_t& b : record) b = uint8_t(rng());
            } else {
                const size_t at = 4 * (rng() % (GF_SAVE_SIZE / 4));
                const uint32_t v = bent[rng() % std::size(bent)];
                std::memcpy(record.data() + at, &v, trial % 2 ? 4 : 2);
            }
            s.Restore(record);
            for (int call = 0; call < 4; ++call) {
                host.BeginCall(call % 2 == 0 && trial % 4 == 1);
                const int result = call % 2 == 0 && trial % 4 == 1 ? s.Section() : s.Read();
                if (result == FH_CALL_ABORTED) {
                    EXPECT_EQ(s.AbortCode(), uint32_t(GF_ABORT_BAD_DATA)) << input.name;
                }
            }
        }
    }
}

// ---- the costs a host relies on -----------------------------------------

TEST(ResumeCost, UnchangedRecordCostsOneSeek) {
    const Bytes gif = OwnMultiImage();
    Host host;
    fx::Session s(gif, host.Params(&StopAnswer, nullptr));
    ASSERT_EQ(s.Open(), GF_OPEN_OK);
    host.BeginCall(true);
    ASSERT_EQ(s.Section(), FH_CALL_OK);
    host.BeginCall(false);
    ASSERT_EQ(s.Read(), FH_CALL_OK);
    // Row 2 of the interlaced first image comes from the store: the read makes no other seek.
    host.BeginCall(false);
    ASSERT_EQ(s.Read(), FH_CALL_OK);
    s.Restore(s.Save());
    FhStreamStats before{}, after{};
    fhStreamStats(s.Stream(), &before);
    host.BeginCall(false);
    ASSERT_EQ(s.Read(), FH_CALL_OK);
    fhStreamStats(s.Stream(), &after);
    EXPECT_EQ(host.rows.size(), 1u);
    EXPECT_EQ(after.seeks - before.seeks, 1u);
}

} // namespace

// The scripted host behind both fuzz targets.
//
// Input: [flags] [policy | script length << 2] [script bytes] [heap byte, when
// asked for] [GIF file]. The script is read cyclically wherever the host has a
// choice: what to answer to a row break, when to take a save record into one of
// four slots, when to put one back (as taken, or with a byte changed) and
// whether a section or a read call follows.
//
// Each input is first read straight through. Unless the script mangles records,
// the heap is made to fail, Tell fails or the order is free, every row and
// section start after a put-back record is held against that straight read:
// a record resumes with exactly the rows a straight read gives from its row
// on, and starts its image afresh before a section call.
//
// Three more checks hold on every input:
// - a record put back twice (when the script asks) gives the same calls and
//   rows both times, whatever the call before it did, an SOAbort that left it too;
// - once a call has sent a section's last break (2 or 3), a read with no record
//   put back since delivers no row and no break (header only excepted: its
//   section start ends with break 2 and the host never reads);
// - a cut of the file at the point the script's first two bytes choose (as a
//   fraction of the file; the middle without them) is decoded straight beside
//   the whole file: every pixel it delivers is the whole file's at the same
//   image, row and column, or 0, and it aborts only where the whole file
//   aborted too, at or before that point.
#include "fuzz/protocol_driver.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "giffilter/filterhost.h"

namespace fz {

namespace {

bool Tracing();

enum Flag : uint8_t {
    kHeaderOnly = 0x01,
    kXmpEmbed = 0x02,
    kXmpProps = 0x04,
    kNoOpenWords = 0x08,
    kTellFault = 0x10,
    kOpenRangeFault = 0x20,
    kFreeOrder = 0x40,    // calls in any order, not only the host's
    kHeapFailure = 0x80,  // the byte after the script names the failing allocation
};

enum Policy { kContinue = 0, kStopEach = 1 }; // 2, 3: the script answers

constexpr uint32_t kMaxRows = 1024;        // per run, so every input stays quick
constexpr uint64_t kMaxRowBytes = 1u << 15; // likewise, for wide rows
constexpr uint32_t kMaxSteps = 128;   // entry calls of the scripted run
// Returning aborts per run before the host gives up and leaves the call: every
// abort of a looping chain hands back up to 4096 indices, so a small input
// with a huge interlaced image could otherwise keep a section start decoding
// for minutes.
constexpr uint32_t kMaxAborts = 64;
constexpr uint32_t kSlots = 4;
constexpr uint32_t kNoRowBytes = 0xFFFFFFFF;

const FhFilter* Filter() {
    static char error[256] = {};
    static FhFilter* filter = fhFilterLoad(GIFFILTER_FUZZ_FILTER_PATH, 30, error, sizeof error);
    if (filter == nullptr) {
        std::fprintf(stderr, "cannot load %s: %s\n", GIFFILTER_FUZZ_FILTER_PATH, error);
        std::abort();
    }
    return filter;
}

// Eight bytes a step: rows are hashed on every run, under the sanitizers.
uint64_t Mix(uint64_t h, const void* data, size_t n) {
    const auto* p = static_cast<const uint8_t*>(data);
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        h = (h ^ w) * 0x9E3779B97F4A7C15ull;
        h ^= h >> 29;
    }
    for (; i < n; ++i) h = (h ^ p[i]) * 0x100000001B3ull;
    return h;
}

uint64_t MixWord(uint64_t h, uint64_t v) { return Mix(h, &v, sizeof v); }

constexpr uint64_t kHashSeed = 0xCBF29CE484222325ull;

struct Row {
    uint64_t hash = 0;
    uint16_t code = 0; // the break after it; 0 when none came
};

// What one entry call produced.
struct CallOutput {
    uint64_t startHash = kHashSeed;  // every call of a section start, addresses left out
    uint64_t callHash = kHashSeed;   // every call, rows with their bytes, addresses left out
    bool endBreak = false;           // a break 2 or 3 came
    bool sawMark = false;
    uint32_t markBase = 0;           // property mark ids count from the first one
    std::vector<Row> rows;
    uint16_t lastBreak = 0;
    bool aborted = false;
};

class Script {
public:
    Script(const uint8_t* bytes, size_t size) : bytes_(bytes), size_(size) {}
    uint8_t Next() {
        if (size_ == 0) return 0;
        const uint8_t b = uint8_t(bytes_[at_ % size_] + 31 * (at_ / size_));
        ++at_;
        return b;
    }

private:
    const uint8_t* bytes_;
    size_t size_;
    size_t at_ = 0;
};

// The rows of one section as delivered, kept by a straight read.
struct Picture {
    uint32_t width = 0, height = 0, bitsPerPixel = 0, rowBytes = 0;
    uint32_t rows = 0;
    std::vector<uint8_t> bytes; // rows * rowBytes

    uint32_t Index(uint32_t row, uint32_t column) const {
        const uint8_t* p = bytes.data() + size_t(row) * rowBytes;
        switch (bitsPerPixel) {
        case 1: return (p[column / 8] >> (7 - column % 8)) & 1;
        case 4: return (p[column / 2] >> (column % 2 ? 0 : 4)) & 15;
        default: return p[column];
        }
    }
};

// Where a call stood: section 0 is the open, 1 the first section start, and so
// on; the row counts the rows that section had delivered.
struct Point {
    uint32_t section = 0, row = 0;
    bool operator<=(const Point& o) const { return section < o.section || (section == o.section && row <= o.row); }
};

// What a script answers to breaks: as it comes, or the answers of an earlier
// call again, so that a call made twice is answered the same.
enum class Answers { Live, Record, Replay };

// Sees every output call of one run.
struct Host {
    Script* script = nullptr;       // null: answers by policy
    bool freeOrder = false;
    uint32_t rowBytes = kNoRowBytes; // from the latest header
    uint32_t hashRowBytes = kNoRowBytes; // what rows are hashed with; kNoRowBytes: rowBytes
    bool inSection = false;         // the running call is VwStreamSection
    uint32_t rowsTotal = 0;
    uint64_t rowBytesTotal = 0;
    uint32_t abortsTotal = 0;
    CallOutput out;
    Answers answers = Answers::Live;
    std::vector<uint8_t> answerLog;
    size_t replayAt = 0;
    std::vector<Picture>* pictures = nullptr; // a straight read keeps every row here, by section
    Point at;                                 // kept up by a straight read
    bool aborted = false;                     // an SOAbort came, first at `firstAbort`
    Point firstAbort;

    bool OverLimit() const {
        return rowsTotal >= kMaxRows || rowBytesTotal >= kMaxRowBytes || abortsTotal >= kMaxAborts;
    }

    static int16_t OnCall(void* ctx, const FhCall* call, int16_t policyAnswer) {
        return static_cast<Host*>(ctx)->Handle(*call, policyAnswer);
    }

    uint8_t NextAnswer() {
        if (answers == Answers::Replay && replayAt < answerLog.size()) return answerLog[replayAt++];
        const uint8_t b = script->Next();
        if (answers == Answers::Record) answerLog.push_back(b);
        return b;
    }

    int16_t Handle(const FhCall& call, int16_t policyAnswer) {
        if (call.id != SO_ROW_DATA) out.callHash = HashCall(out.callHash, call);
        switch (call.id) {
        case SO_IMAGE_HEADER: {
            GifBitmapHeader h;
            std::memcpy(&h, call.data, sizeof h);
            rowBytes = uint32_t((uint64_t(h.width) * h.bitsPerPixel + 7) / 8);
            if (pictures != nullptr && at.section > 0) {
                pictures->resize(at.section);
                Picture& p = pictures->back();
                p = Picture{};
                p.width = h.width;
                p.height = h.height;
                p.bitsPerPixel = h.bitsPerPixel;
                p.rowBytes = rowBytes;
            }
            break;
        }
        case SO_ROW_DATA: {
            ++rowsTotal;
            ++at.row;
            const uint32_t n = hashRowBytes != kNoRowBytes ? hashRowBytes : rowBytes;
            rowBytesTotal += n != kNoRowBytes ? n : 0;
            Row row;
            if (n != kNoRowBytes && call.data != nullptr) row.hash = Mix(kHashSeed, call.data, n);
            out.rows.push_back(row);
            out.callHash = MixWord(MixWord(out.callHash, call.id), row.hash);
            if (pictures != nullptr && at.section > 0 && pictures->size() == at.section && call.data != nullptr) {
                Picture& p = pictures->back();
                const auto* bytes = static_cast<const uint8_t*>(call.data);
                p.bytes.insert(p.bytes.end(), bytes, bytes + p.rowBytes);
                ++p.rows;
            }
            return 0;
        }
        case SO_BREAK: {
            const auto code = uint16_t(call.args[0]);
            out.lastBreak = code;
            if (code == GF_BREAK_NEXT_IMAGE || code == GF_BREAK_END_OF_FILE) out.endBreak = true;
            if (!out.rows.empty() && out.rows.back().code == 0 && !inSection) out.rows.back().code = code;
            if (inSection) out.startHash = MixWord(MixWord(out.startHash, call.id), code);
            if (OverLimit()) return 1;
            if (script == nullptr) return policyAnswer;
            const uint8_t b = NextAnswer();
            // A host answers the end of a section with non-zero; only free order tries 0.
            if (code != GF_BREAK_ROW && !freeOrder) return 1;
            return int16_t(b & 1);
        }
        case SO_ABORT:
            out.aborted = true;
            if (!aborted) firstAbort = at;
            aborted = true;
            if (++abortsTotal >= kMaxAborts) return 1;
            break;
        default: break;
        }
        if (inSection) HashStartCall(call);
        return 0;
    }

    void HashStartCall(const FhCall& call) {
        if (Tracing() && call.id != SO_PUT_CODE) {
            std::fprintf(stderr, "  %s", call.name);
            for (uint32_t i = 0; i < call.argCount && i < 6; ++i)
                std::fprintf(stderr, " %llx", static_cast<unsigned long long>(call.args[i]));
            std::fprintf(stderr, "\n");
        }
        out.startHash = HashCall(out.startHash, call);
    }

    uint64_t HashCall(uint64_t h, const FhCall& call) {
        h = MixWord(h, call.id);
        const bool mark = call.id == SO_MARK_BEGIN || call.id == SO_MARK_END;
        const bool propertyMark = mark && call.args[0] == GF_MARK_PROPERTY;
        if (propertyMark && !out.sawMark) {
            out.sawMark = true;
            out.markBase = uint32_t(call.args[1]);
        }
        for (uint32_t i = 0; i < call.argCount && i < 6; ++i) {
            // Addresses, host-given embed ids and mark ids (which count on from the record) are left out.
            const bool address = ((call.id == SO_IMAGE_HEADER || call.id == SO_ROW_DATA || call.id == SO_EMBED_OPEN) &&
                                  i == 0) ||
                                 ((call.id == SO_MARK_BEGIN || call.id == SO_VALUE_DATA) && i == 2);
            const bool embedId = call.id == SO_EMBED_PUT && i == 0;
            if (address || embedId) continue;
            uint64_t v = call.args[i];
            if (propertyMark && i == 1) v = uint32_t(v - out.markBase);
            h = MixWord(h, v);
        }
        if (call.data != nullptr) {
            if (call.id == SO_IMAGE_HEADER) h = Mix(h, call.data, sizeof(GifBitmapHeader));
            if (propertyMark && call.id == SO_MARK_BEGIN) h = Mix(h, call.data, 12);
            if (call.id == SO_VALUE_DATA) h = Mix(h, call.data, 4 * size_t(call.args[0] & 0xFF));
        }
        return h;
    }
};

struct SectionRecord {
    uint64_t startHash = 0;
    uint32_t rowBytes = 0;
    std::vector<Row> rows;
    bool complete = false; // ended with break 2 or 3, nothing cut by the row limit
};

struct Setup {
    FhParams params{};
    uint32_t faults = 0;     // FhStreamFault bits
    bool freeOrder = false;
    uint64_t failingAllocation = UINT64_MAX; // the heap's allocation count just before the one made to fail
};

uint64_t Allocations() {
    FhHeapStats stats;
    fhHeapStats(&stats);
    return stats.allocations;
}

// The host's stream gives up after this many operations, as a real one would
// time out: a filter that loops over the stream ends the run instead of the
// fuzzer's time (a failing Tell made the block walk loop; see the report).
constexpr uint32_t kMaxStreamOps = 200000;

struct CappedStream {
    HostStream ops; // first: the filter knows only these words
    HostStream* inner;
    uint32_t left;

    static CappedStream* Of(HostStream* self) { return reinterpret_cast<CappedStream*>(self); }
    bool Spend() {
        if (left == 0) return false;
        --left;
        return true;
    }
    static int32_t Read(HostStream* self, void* buffer, uint32_t count, uint32_t* delivered) {
        CappedStream* c = Of(self);
        if (!c->Spend()) {
            if (delivered != nullptr) *delivered = 0;
            return 1;
        }
        return c->inner->Read(c->inner, buffer, count, delivered);
    }
    static int32_t Seek(HostStream* self, int16_t mode, uint32_t offset) {
        CappedStream* c = Of(self);
        return c->Spend() ? c->inner->Seek(c->inner, mode, offset) : 1;
    }
    static int32_t Tell(HostStream* self, uint32_t* position) {
        CappedStream* c = Of(self);
        return c->Spend() ? c->inner->Tell(c->inner, position) : 1;
    }
    static int32_t OpenRange(HostStream** out, uint32_t kind, const StreamRange* range, uint32_t flag) {
        if (range == nullptr || range->parent == nullptr) return 1;
        CappedStream* c = Of(range->parent);
        if (Tracing())
            std::fprintf(stderr, "  OpenRange %llu..%llu\n", static_cast<unsigned long long>(range->start),
                         static_cast<unsigned long long>(range->end));
        StreamRange inner = *range;
        inner.parent = c->inner;
        return c->Spend() ? c->inner->OpenRange(out, kind, &inner, flag) : 1;
    }
    static int32_t Close(HostStream* self) {
        CappedStream* c = Of(self);
        c->inner->Close(c->inner);
        delete c;
        return 0;
    }
};

HostStream* OpenStream(const uint8_t* gif, size_t size, const Setup& setup) {
    HostStream* stream = fhStreamFromMemory(gif, size);
    if (stream == nullptr) return nullptr;
    if (setup.faults != 0) fhStreamSetFaults(stream, setup.faults);
    auto* capped = new CappedStream{};
    capped->ops.Close = &CappedStream::Close;
    capped->ops.Read = &CappedStream::Read;
    capped->ops.Seek = &CappedStream::Seek;
    capped->ops.Tell = &CappedStream::Tell;
    capped->ops.OpenRange = &CappedStream::OpenRange;
    capped->inner = stream;
    capped->left = kMaxStreamOps;
    return &capped->ops;
}

// A straight read with the host's usual answers: the reference for resumes
// and for cuts.
struct Straight {
    bool usable = false;                 // no abort got in the way
    std::vector<SectionRecord> sections; // complete only where no abort or limit got in the way
    std::vector<Picture> pictures;       // by section, each row as delivered
    bool aborted = false;
    Point firstAbort;
    bool toItsEnd = false; // nothing but the file ended it: open failed, or break 2 came
};

bool StreamSpent(HostStream* stream) { return CappedStream::Of(stream)->left == 0; }

Straight ReadStraight(const uint8_t* gif, size_t size, const Setup& setup) {
    Straight out;
    Host host;
    host.pictures = &out.pictures;
    FhParams params = setup.params;
    params.breakPolicy = FH_BREAKS_CONTINUE;
    params.onCall = &Host::OnCall;
    params.ctx = &host;
    HostStream* stream = OpenStream(gif, size, setup);
    if (stream == nullptr) return out;
    FhSession* s = fhSessionBegin(Filter(), &params);
    bool usable = s != nullptr;
    int16_t status = -1;
    if (usable && (fhSessionOpen(s, stream, GF_FILTER_ID, &status) != FH_CALL_OK || host.out.aborted)) usable = false;
    if (usable && status != GF_OPEN_OK) out.toItsEnd = true;
    while (usable && status == GF_OPEN_OK) {
        host.out = CallOutput{};
        host.inSection = true;
        ++host.at.section;
        host.at.row = 0;
        const int r = fhSessionSection(s);
        host.inSection = false;
        if (r != FH_CALL_OK || host.out.aborted) {
            usable = false;
            break;
        }
        SectionRecord rec;
        rec.startHash = host.out.startHash;
        rec.rowBytes = host.rowBytes;
        if (host.out.lastBreak == GF_BREAK_END_OF_FILE) { // header only
            rec.complete = true;
            out.sections.push_back(rec);
            out.toItsEnd = true;
            break;
        }
        uint16_t end = 0;
        while (end == 0) {
            host.out = CallOutput{};
            if (fhSessionRead(s) != FH_CALL_OK || host.out.aborted) {
                usable = false;
                break;
            }
            rec.rows.insert(rec.rows.end(), host.out.rows.begin(), host.out.rows.end());
            if (host.out.lastBreak == GF_BREAK_END_OF_FILE || host.out.lastBreak == GF_BREAK_NEXT_IMAGE)
                end = host.out.lastBreak;
            else if (host.OverLimit() || host.out.rows.empty())
                break;
        }
        rec.complete = end != 0;
        out.sections.push_back(rec);
        if (end == GF_BREAK_END_OF_FILE && !host.OverLimit() && !StreamSpent(stream)) out.toItsEnd = true;
        if (end != GF_BREAK_NEXT_IMAGE) break;
    }
    if (s != nullptr) fhSessionEnd(s);
    stream->Close(stream);
    out.usable = usable;
    out.aborted = host.aborted;
    out.firstAbort = host.firstAbort;
    return out;
}

// GIFFILTER_FUZZ_TRACE=1 prints what the scripted host does, to read a finding.
bool Tracing() {
    static const bool on = std::getenv("GIFFILTER_FUZZ_TRACE") != nullptr;
    return on;
}

// GIFFILTER_FUZZ_RESUME_CHECK=0 leaves the output checks (resumes and the three
// above) unchecked, to hunt memory faults past a known fault of output.
bool ResumeChecked() {
    static const bool on = [] {
        const char* v = std::getenv("GIFFILTER_FUZZ_RESUME_CHECK");
        return v == nullptr || std::strcmp(v, "0") != 0;
    }();
    return on;
}

void Finding(const char* check, const char* what, uint32_t section, uint32_t row) {
    if (Tracing() || ResumeChecked()) std::fprintf(stderr, "%s: %s (section %u, row %u)\n", check, what, section, row);
    if (ResumeChecked()) std::abort();
}

void Mismatch(const char* what, uint32_t section, uint32_t row) { Finding("resume mismatch", what, section, row); }

// The cut against the whole file; sections count from 1 here, as in Point.
void CheckCut(const Straight& full, const Straight& cut) {
    for (size_t i = 0; i < cut.pictures.size(); ++i) {
        const Picture& got = cut.pictures[i];
        const Picture* whole = i < full.pictures.size() ? &full.pictures[i] : nullptr;
        if (whole != nullptr && whole->rowBytes == 0) whole = nullptr; // no header came there
        const auto section = uint32_t(i + 1);
        if (got.bitsPerPixel != 1 && got.bitsPerPixel != 4 && got.bitsPerPixel != 8) continue;
        if (whole != nullptr && (whole->width != got.width || whole->height != got.height ||
                                 whole->bitsPerPixel != got.bitsPerPixel)) {
            Finding("cut", "image header differs from the whole file's", section, 0);
            return;
        }
        for (uint32_t r = 0; r < got.rows; ++r) {
            const bool known = whole != nullptr && r < whole->rows;
            // Past what the whole file delivered, it has no pixel there, unless a limit or an abort stopped it.
            if (!known && !full.toItsEnd) break;
            for (uint32_t c = 0; c < got.width; ++c) {
                const uint32_t index = got.Index(r, c);
                if (index != 0 && (!known || index != whole->Index(r, c))) {
                    const char* what = known ? "pixel neither the whole file's nor 0" : "pixel where the whole file has none";
                    Finding("cut", what, section, r);
                    return;
                }
            }
        }
    }
    if (cut.aborted && !(full.aborted && full.firstAbort <= cut.firstAbort) && (full.aborted || full.toItsEnd))
        Finding("cut", "aborts where the whole file does not", cut.firstAbort.section, cut.firstAbort.row);
}

// Where the host stands, as far as it can tell.
enum class Phase { BetweenSections, InRows, Ended, Aborted };

struct Record {
    bool taken = false;
    uint8_t bytes[GF_SAVE_SIZE] = {};
    bool between = false;   // taken after open or after break 3
    bool known = false;     // section and row below are what the host knows of it
    uint32_t section = 0, row = 0;
};

class ScriptedRun {
public:
    ScriptedRun(const Setup& setup, Script& script, const std::vector<SectionRecord>* straight)
        : setup_(setup), script_(script), straight_(straight) {}

    void Run(const uint8_t* gif, size_t size) {
        stream_ = OpenStream(gif, size, setup_);
        if (stream_ == nullptr) return;
        host_.script = setup_.params.breakPolicy >= 2 ? &script_ : nullptr;
        host_.freeOrder = freeOrder();
        FhParams params = setup_.params;
        if (params.breakPolicy >= 2) params.breakPolicy = FH_BREAKS_CONTINUE;
        params.onCall = &Host::OnCall;
        params.ctx = &host_;
        s_ = fhSessionBegin(Filter(), &params);
        if (s_ != nullptr) {
            if (Open()) freeOrder() ? Free() : Ordered();
            fhSessionEnd(s_);
        }
        stream_->Close(stream_);
    }

private:
    bool freeOrder() const { return setup_.freeOrder; }
    bool headerOnly() const { return setup_.params.headerOnly != 0; }

    bool Open() {
        host_.out = CallOutput{};
        int16_t status = -1;
        sectionOver_ = false;
        const int r = fhSessionOpen(s_, stream_, GF_FILTER_ID, &status);
        if (r != FH_CALL_OK || status != GF_OPEN_OK) return freeOrder();
        phase_ = Phase::BetweenSections;
        known_ = straight_ != nullptr;
        section_ = 0;
        row_ = 0;
        return true;
    }

    const SectionRecord* Expected(uint32_t section) const {
        if (!known_ || straight_ == nullptr || section >= straight_->size()) return nullptr;
        return &(*straight_)[section];
    }

    // The entry calls that deliver, each followed by the last-break check.
    int CallSection() {
        host_.out = CallOutput{};
        host_.inSection = true;
        sectionOver_ = false;
        const int r = fhSessionSection(s_);
        host_.inSection = false;
        if (host_.out.endBreak) sectionOver_ = true;
        return r;
    }

    int CallRead() {
        // Header only, break 2 ends the section start and a read (which such a host never makes) decodes rows.
        const bool nothingDue = sectionOver_ && !headerOnly();
        host_.out = CallOutput{};
        const int r = fhSessionRead(s_);
        if (nothingDue && (!host_.out.rows.empty() || host_.out.lastBreak != 0))
            Finding("read after the last break", host_.out.rows.empty() ? "a break came" : "a row came", section_,
                    row_);
        if (host_.out.endBreak) sectionOver_ = true;
        return r;
    }

    void SetData(const uint8_t* bytes) {
        fhSessionSetData(s_, bytes);
        sectionOver_ = false;
    }

    void Section() {
        const SectionRecord* expected = Expected(section_);
        const int r = CallSection();
        if (r != FH_CALL_OK || host_.out.aborted) {
            if (Tracing()) std::fprintf(stderr, "section %u: aborted\n", section_);
            phase_ = Phase::Aborted;
            known_ = false;
            return;
        }
        if (Tracing())
            std::fprintf(stderr, "section %u%s: break %u\n", section_, known_ ? "" : " (unknown)", host_.out.lastBreak);
        if (expected != nullptr && host_.out.startHash != expected->startHash) {
            Mismatch("section start", section_, 0);
            known_ = false;
        }
        if (known_ && straight_ != nullptr && section_ >= straight_->size()) known_ = false;
        row_ = 0;
        phase_ = host_.out.lastBreak == GF_BREAK_END_OF_FILE ? Phase::Ended : Phase::InRows;
    }

    void Read() {
        const SectionRecord* expected = phase_ == Phase::InRows ? Expected(section_) : nullptr;
        const bool noRowsDue = known_ && phase_ == Phase::BetweenSections;
        host_.hashRowBytes = expected != nullptr ? expected->rowBytes : kNoRowBytes;
        const int r = CallRead();
        host_.hashRowBytes = kNoRowBytes;
        if (r != FH_CALL_OK || host_.out.aborted) {
            if (Tracing()) std::fprintf(stderr, "read: aborted\n");
            phase_ = Phase::Aborted;
            known_ = false;
            return;
        }
        if (Tracing())
            std::fprintf(stderr, "read section %u from row %u%s: %zu rows, last break %u\n", section_, row_,
                         known_ ? "" : " (unknown)", host_.out.rows.size(), host_.out.lastBreak);
        if (noRowsDue && !host_.out.rows.empty()) {
            Mismatch("row after a record taken between sections", section_, 0);
            known_ = false;
        }
        if (expected != nullptr) {
            for (size_t i = 0; i < host_.out.rows.size(); ++i) {
                const uint32_t row = row_ + uint32_t(i);
                if (row >= expected->rows.size()) {
                    // Past the straight read's end (a record taken after break 2, read on):
                    // what comes there is the filter's choice.
                    known_ = false;
                    break;
                }
                const Row& got = host_.out.rows[i];
                const bool bytesDiffer = got.hash != expected->rows[row].hash;
                if (bytesDiffer || got.code != expected->rows[row].code) {
                    Mismatch(bytesDiffer ? "row bytes" : "break code", section_, row);
                    known_ = false;
                    break;
                }
            }
        }
        if (phase_ != Phase::InRows) return; // a read that had no rows to give
        row_ += uint32_t(host_.out.rows.size());
        switch (host_.out.lastBreak) {
        case GF_BREAK_NEXT_IMAGE:
            phase_ = Phase::BetweenSections;
            ++section_;
            row_ = 0;
            break;
        case GF_BREAK_END_OF_FILE: phase_ = Phase::Ended; break;
        default:
            if (host_.out.rows.empty()) phase_ = Phase::Ended; // nothing more comes
            break;
        }
    }

    void Take(uint32_t slot) {
        Record& rec = records_[slot % kSlots];
        fhSessionGetData(s_, rec.bytes);
        rec.taken = true;
        rec.between = phase_ == Phase::BetweenSections;
        // After the file's last break a record may name no image (after a failed
        // walk imagePos is the byte after the data): what it restarts is not known.
        rec.known = known_ && phase_ != Phase::Aborted && phase_ != Phase::Ended;
        rec.section = section_;
        rec.row = row_;
        if (Tracing()) {
            const char* when = rec.between                  ? " between sections"
                               : phase_ != Phase::Aborted   ? ""
                               : setup_.params.abortReturns ? " after an abort"
                                                            : " after a call SOAbort left";
            std::fprintf(stderr, "take slot %u: section %u row %u%s\n", slot % kSlots, section_, row_, when);
        }
    }

    // Puts a record back and makes the call that follows; false when the slot is
    // empty. Twice: once more, the same bytes and the same call, which must give
    // the same calls and rows.
    bool PutBack(uint32_t slot, bool mangle, bool thenSection, bool twice) {
        Record& rec = records_[slot % kSlots];
        if (!rec.taken) return false;
        // Like an exact resume, one result is promised only while every record put back was real.
        twice = twice && !mangle && !garbageSeen_;
        uint8_t bytes[GF_SAVE_SIZE];
        std::memcpy(bytes, rec.bytes, sizeof bytes);
        if (mangle) {
            const uint8_t at = script_.Next();
            bytes[at % GF_SAVE_SIZE] = script_.Next();
        }
        if (headerOnly()) thenSection = true; // a header-only host never reads rows
        // A garbage record may leave live state behind (what a walk from a bent
        // position found): exact resumes are promised only while every record put back was real.
        if (mangle) garbageSeen_ = true;
        const uint32_t rowBytes = host_.rowBytes;
        const uint64_t allocationsBefore = Allocations();
        CallOutput first;
        for (int pass = 0; pass < (twice ? 2 : 1); ++pass) {
            SetData(bytes);
            if (Tracing())
                std::fprintf(stderr, "put back slot %u%s%s, then %s\n", slot % kSlots, mangle ? " mangled" : "",
                             pass == 1 ? " again" : "", thenSection ? "section" : "read");
            known_ = rec.known && !garbageSeen_ && straight_ != nullptr;
            section_ = rec.section;
            row_ = rec.row;
            host_.rowBytes = rowBytes;
            host_.answers = !twice ? Answers::Live : pass == 0 ? Answers::Record : Answers::Replay;
            if (pass == 0) host_.answerLog.clear();
            host_.replayAt = 0;
            if (thenSection) {
                Section();
            } else {
                phase_ = rec.between ? Phase::BetweenSections : Phase::InRows;
                Read();
            }
            if (pass == 0) first = host_.out;
        }
        host_.answers = Answers::Live;
        // A limit reached on the way changes the host's answers, not the filter;
        // the one allocation made to fail fails only once.
        const bool failedOnTheWay = setup_.failingAllocation >= allocationsBefore &&
                                    setup_.failingAllocation < Allocations();
        if (twice && !host_.OverLimit() && !StreamSpent(stream_) && !failedOnTheWay) SameAgain(first, host_.out);
        if (mangle) known_ = false;
        return true;
    }

    void SameAgain(const CallOutput& first, const CallOutput& again) {
        const uint32_t n = uint32_t(std::min(first.rows.size(), again.rows.size()));
        for (uint32_t i = 0; i < n; ++i) {
            if (first.rows[i].hash != again.rows[i].hash || first.rows[i].code != again.rows[i].code) {
                Finding("record put back twice", first.rows[i].hash != again.rows[i].hash ? "row bytes" : "break code",
                        section_, row_ + i);
                return;
            }
        }
        if (first.rows.size() != again.rows.size())
            Finding("record put back twice", "number of rows", section_, row_ + n);
        else if (first.aborted != again.aborted)
            Finding("record put back twice", "one aborted", section_, row_);
        else if (first.callHash != again.callHash)
            Finding("record put back twice", "calls", section_, row_);
    }

    // The host's calling order, with records taken and put back on the way.
    void Ordered() {
        for (uint32_t step = 0; step < kMaxSteps && !host_.OverLimit(); ++step) {
            const uint8_t op = script_.Next();
            const uint32_t slot = (op >> 3) & 3;
            const bool thenSection = (op & 0x20) != 0;
            const bool twice = (op & 0x80) != 0;
            switch (op & 7) {
            case 1: Take(slot); continue;
            case 2:
                if (PutBack(slot, false, thenSection, twice)) continue;
                break;
            case 3:
                if (PutBack(slot, true, thenSection, twice)) continue;
                break;
            case 4: // a read whatever the phase: after a section's last break it must deliver nothing
                if (phase_ != Phase::InRows && !headerOnly()) {
                    Read();
                    continue;
                }
                break;
            default: break;
            }
            switch (phase_) {
            case Phase::BetweenSections: Section(); break;
            case Phase::InRows: Read(); break;
            case Phase::Ended:
            case Phase::Aborted:
                // Going back to an earlier record, or done.
                if ((op & 0x40) == 0 || !PutBack(slot, false, thenSection, twice)) return;
                break;
            }
        }
    }

    // Any call at any time, as a careless host might make them.
    void Free() {
        for (uint32_t step = 0; step < kMaxSteps && !host_.OverLimit(); ++step) {
            const uint8_t op = script_.Next();
            const uint32_t slot = (op >> 3) & 3;
            host_.out = CallOutput{};
            switch (op & 7) {
            case 0:
                if (Tracing()) std::fprintf(stderr, "free: section\n");
                CallSection();
                break;
            case 1:
                if (Tracing()) std::fprintf(stderr, "free: read\n");
                CallRead();
                break;
            case 2: Take(slot); break;
            case 3:
            case 4: {
                Record& rec = records_[slot];
                if (!rec.taken) break;
                if (op & 4) rec.bytes[script_.Next() % GF_SAVE_SIZE] = script_.Next();
                SetData(rec.bytes);
                break;
            }
            case 5:
                fhSessionClose(s_);
                sectionOver_ = false; // no section is open to have ended
                break;
            case 6: {
                int16_t status = -1;
                sectionOver_ = false;
                fhSessionOpen(s_, stream_, GF_FILTER_ID, &status);
                break;
            }
            default: return;
            }
        }
    }

    Setup setup_;
    Script& script_;
    const std::vector<SectionRecord>* straight_;
    HostStream* stream_ = nullptr;
    FhSession* s_ = nullptr;
    Host host_;
    Record records_[kSlots];
    Phase phase_ = Phase::Ended;
    bool known_ = false;
    bool garbageSeen_ = false;
    bool sectionOver_ = false; // a call sent break 2 or 3 and no record was put back since
    uint32_t section_ = 0, row_ = 0;
};

} // namespace

void RunProtocol(const uint8_t* data, size_t size, bool abortReturns) {
    if (size < 2) return;
    const uint8_t flags = data[0];
    const uint32_t policy = data[1] & 3;
    const size_t scriptSize = data[1] >> 2;
    size_t at = 2;
    if (size < at + scriptSize) return;
    Script script(data + at, scriptSize);
    at += scriptSize;
    uint8_t heapFail = 0;
    if (flags & kHeapFailure) {
        if (size < at + 1) return;
        heapFail = data[at++];
    }
    const uint8_t* gif = data + at;
    const size_t gifSize = size - at;

    Setup setup;
    setup.params.headerOnly = flags & kHeaderOnly;
    if (flags & kXmpEmbed) setup.params.openFlags |= GF_OPEN_XMP_AS_EMBED;
    if (flags & kXmpProps) setup.params.openFlags |= GF_OPEN_XMP_AS_PROPS;
    setup.params.noOpenWords = (flags & kNoOpenWords) != 0;
    setup.params.abortReturns = abortReturns;
    setup.params.breakPolicy = int(policy == kStopEach ? FH_BREAKS_STOP_EACH : policy == kContinue ? FH_BREAKS_CONTINUE : 2);
    if (flags & kTellFault) setup.faults |= FH_FAULT_TELL;
    if (flags & kOpenRangeFault) setup.faults |= FH_FAULT_OPEN_RANGE;

    // A straight read is the reference only where a resume must match it.
    const bool checked = ResumeChecked() && (flags & (kFreeOrder | kHeapFailure | kTellFault)) == 0;
    Straight whole;
    if (ResumeChecked()) {
        whole = ReadStraight(gif, gifSize, setup);
        // The cut: the script's first two bytes as a fraction of the file.
        const size_t fraction = scriptSize >= 2 ? size_t(data[2]) | size_t(data[3]) << 8 : 0x8000;
        const size_t cutSize = gifSize * fraction >> 16;
        if (Tracing()) std::fprintf(stderr, "cut at %zu of %zu bytes\n", cutSize, gifSize);
        CheckCut(whole, ReadStraight(gif, cutSize, setup));
    }
    const bool haveStraight = checked && whole.usable;

    setup.freeOrder = (flags & kFreeOrder) != 0;
    if (heapFail != 0) {
        setup.failingAllocation = Allocations() + heapFail - 1;
        fhHeapFailNth(heapFail);
    }
    ScriptedRun run(setup, script, haveStraight ? &whole.sections : nullptr);
    run.Run(gif, gifSize);
    fhHeapFailNth(0);
}

} // namespace fz

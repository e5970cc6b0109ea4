// Restore: the cost of the read that resumes from a record, on a large photo.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ours.h"
#include "sections.h"
#include "synthetic.h"
#include "table_text.h"
#include "timing.h"

namespace bench {

namespace {

constexpr uint64_t kRecordRow = 2000, kAheadLive = 100, kBehindLive = 2900, kHeight = 3000;
using Record = std::vector<uint8_t>;

// What one resume cost and gave: the time of SetData and of the read that delivers the record's row.
struct Resume {
    double set = 0, read = 0;
    bool rowOk = false, aborted = false;
};

// The record put back into `s` and one row read: it must be `want`.
Resume ResumeOneRow(OursSession& s, const Record& record, const std::vector<uint8_t>& want) {
    RowSink& sink = s.Sink();
    sink.keepRow = true;
    sink.rowBytes = uint32_t(want.size()); // a host that never saw the section start knows it from its own
    Resume r;
    auto start = Clock::now();
    s.SetRecord(record.data());
    r.set = SecondsSince(start);
    const uint64_t before = sink.rows;
    sink.lastBreak = 0; // the section's end the live state met is not the record's
    start = Clock::now();
    s.ReadUntil(before + 1);
    r.read = SecondsSince(start);
    r.rowOk = sink.rows == before + 1 && sink.lastRow == want;
    r.aborted = sink.aborted;
    return r;
}

// One photo: the record of row 2000 put back with the live state at another row,
// then the records of many rows, each put back with the live state past its row.
void RestoreTable(const Options& o, const FhFilter* filter, bool interlaced, double fullDecode, const Bytes& file) {
    const int samples = std::max(9, 2 * o.rounds + 1);
    // Every row of the plain photo; a sample of the interlaced one, whose every
    // resume from a live state past the row decodes its even rows again.
    const uint64_t stride = interlaced ? 97 : 1;

    // The records of a straight read, each taken before the read of its row, and the rows.
    std::vector<Record> records(kHeight, Record(GF_SAVE_SIZE));
    std::vector<std::vector<uint8_t>> rows(kHeight);
    {
        OursSession s(filter, file.data(), file.size());
        if (!s.OpenAndStartSection()) {
            std::printf("\n== Restore: the filter could not open the photo\n");
            return;
        }
        s.Sink().keepRow = true;
        for (uint64_t row = 0; row < kHeight; ++row) {
            s.GetRecord(records[row].data());
            s.ReadUntil(row + 1);
            rows[row] = s.Sink().lastRow;
        }
    }

    std::printf("\n== Restore on the 4000x3000 photo%s: the VwStreamRead that resumes (its first row), %d samples\n",
                interlaced ? ", interlaced" : "", samples);
    Rule(122);
    std::printf("%-46s %11s %11s %9s %9s %10s %s\n", "", "SetData us", "1st row us", "vs plain", "% decode", "rows on",
                "row ok");
    Rule(122);
    const auto line = [&](const std::string& label, double set, double read, double plain, uint64_t rowsOn, bool ok) {
        std::printf("%-46s %11.2f %11.1f %8.0fx %8.2f%% %10llu %s\n", label.c_str(), 1e6 * set, 1e6 * read,
                    plain > 0 ? read / plain : 0, 100 * read / fullDecode, static_cast<unsigned long long>(rowsOn),
                    ok ? "yes" : "NO");
    };

    struct Case {
        const char* label;
        uint64_t liveRow; // rows delivered when the record goes back in
        bool restore;
        bool started = true; // the instance has started the section: else it is only opened
    };
    const Case cases[] = {
        {"plain continuing read at row 2000", kRecordRow, false},
        {"restore row-2000 record, live at row 100", kAheadLive, true},
        {"restore row-2000 record, live at row 2900", kBehindLive, true},
        {"restore row-2000 record, no section started", 0, true, false},
    };
    double plain = 0;
    std::vector<std::string> problems;
    for (const Case& c : cases) {
        std::vector<double> setTimes, readTimes;
        bool rowOk = true, aborted = false;
        uint64_t rowsAfter = 0;
        for (int i = 0; i < samples; ++i) {
            OursSession s(filter, file.data(), file.size());
            if (!(c.started ? s.OpenAndStartSection() : s.Open())) return;
            s.ReadUntil(c.liveRow);
            Resume r;
            if (c.restore) {
                r = ResumeOneRow(s, records[kRecordRow], rows[kRecordRow]);
            } else { // the unchanged record: no SetData at all
                s.Sink().keepRow = true;
                const uint64_t before = s.Sink().rows;
                const auto start = Clock::now();
                s.ReadUntil(before + 1);
                r.read = SecondsSince(start);
                r.rowOk = s.Sink().rows == before + 1 && s.Sink().lastRow == rows[kRecordRow];
            }
            setTimes.push_back(r.set);
            readTimes.push_back(r.read);
            rowOk = rowOk && r.rowOk;
            aborted = aborted || r.aborted;
            if (i == 0) { // the rest of the image must follow too
                const uint64_t before = s.Sink().rows;
                s.Sink().keepRow = false;
                s.ReadUntil(~0ull);
                rowsAfter = s.Sink().rows - before + 1;
            }
        }
        const double set = Median(setTimes), read = Median(readTimes);
        if (!c.restore) plain = read;
        const bool ok = rowOk && rowsAfter == kHeight - kRecordRow;
        line(c.label, set, read, plain, rowsAfter, ok);
        if (!ok)
            problems.push_back(std::string(c.label) + ": " + (aborted ? "the resuming read ended in SOAbort; " : "") +
                               (rowOk ? "" : "the first row is not row 2000; ") + std::to_string(rowsAfter) +
                               " rows to the end instead of " + std::to_string(kHeight - kRecordRow));
    }

    // Row by row from the last down, so that the live state always stands past
    // the record's row; the best of three rounds for each row.
    std::vector<double> best((kHeight + stride - 1) / stride, 1e9), sets;
    bool allOk = true;
    for (int round = 0; round < 3; ++round) {
        OursSession s(filter, file.data(), file.size());
        if (!s.OpenAndStartSection()) return;
        s.ReadUntil(kHeight);
        for (uint64_t k = best.size(); k-- > 0;) {
            const uint64_t row = k * stride;
            const Resume r = ResumeOneRow(s, records[row], rows[row]);
            best[k] = std::min(best[k], r.read);
            sets.push_back(r.set);
            allOk = allOk && r.rowOk;
        }
    }
    const auto worst = std::max_element(best.begin(), best.end());
    const std::string which = std::to_string(uint64_t(worst - best.begin()) * stride);
    const std::string of = interlaced ? "every 97th row's record" : "every row's record";
    line("restore " + of + ", live past it: worst (" + which + ")", Median(sets), *worst, plain, best.size(), allOk);
    line("restore " + of + ", live past it: median", Median(sets), Median(best), plain, best.size(), allOk);
    Rule(122);
    if (!allOk) problems.push_back("a row resumed from its record differs from the straight read's");
    for (const std::string& p : problems) std::printf("(!) %s\n", p.c_str());
    std::printf("a whole decode of the photo takes %.1f ms; %% decode: the resuming read against it; rows on: rows "
                "delivered from the resume to the end (want %llu)\n",
                1e3 * fullDecode, static_cast<unsigned long long>(kHeight - kRecordRow));
}

} // namespace

void RestoreCost(const Options& o, const FhFilter* filter) {
    for (const bool interlaced : {false, true}) {
        const Bytes file = EncodeGif(MakePhoto(4000, 3000, interlaced, 1));
        const double fullDecode =
            Measure({[&] { return DecodeOurs(filter, file.data(), file.size()).touch; }}, 3, o.minTime)[0].best;
        RestoreTable(o, filter, interlaced, fullDecode, file);
    }
}

} // namespace bench

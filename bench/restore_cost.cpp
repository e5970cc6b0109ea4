// Restore: the cost of the read that resumes from a record, on a large photo.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "ours.h"
#include "sections.h"
#include "synthetic.h"
#include "table_text.h"
#include "timing.h"

namespace bench {

void restoreCost(const Options& o, const FhFilter* filter) {
    const GifImage img = makePhoto(4000, 3000, false, 1);
    const Bytes file = encodeGif(img);
    constexpr uint64_t kRecordRow = 2000, kAheadLive = 100, kBehindLive = 2900, kHeight = 3000;
    const int samples = std::max(9, 2 * o.rounds + 1);

    // The record at row 2000 of a straight read, and the row that follows it.
    uint8_t record[GF_SAVE_SIZE] = {};
    std::vector<uint8_t> rowAfterRecord;
    {
        OursSession s(filter, file.data(), file.size());
        if (!s.openAndStartSection()) {
            std::printf("\n== Restore: the filter could not open the photo\n");
            return;
        }
        s.readUntil(kRecordRow);
        s.getRecord(record);
        s.sink().keepRow = true;
        s.readUntil(kRecordRow + 1);
        rowAfterRecord = s.sink().lastRow;
    }

    struct Case {
        const char* label;
        uint64_t liveRow; // rows delivered when the record goes back in
        bool restore;
    };
    const Case cases[] = {
        {"plain continuing read at row 2000", kRecordRow, false},
        {"restore row-2000 record, live at row 100", kAheadLive, true},
        {"restore row-2000 record, live at row 2900", kBehindLive, true},
    };
    const double fullDecode =
        measure({[&] { return decodeOurs(filter, file.data(), file.size()).touch; }}, 3, o.minTime)[0].best;

    std::printf("\n== Restore on the 4000x3000 photo: the VwStreamRead that resumes (its first row), %d samples\n",
                samples);
    rule(110);
    std::printf("%-44s %12s %12s %12s %10s %s\n", "", "SetData us", "1st row us", "vs plain", "rows on", "row ok");
    rule(110);
    double plain = 0;
    std::vector<std::string> problems;
    for (const Case& c : cases) {
        std::vector<double> setTimes, readTimes;
        bool rowOk = true, aborted = false;
        uint64_t rowsAfter = 0;
        for (int i = 0; i < samples; ++i) {
            OursSession s(filter, file.data(), file.size());
            if (!s.openAndStartSection()) return;
            s.readUntil(c.liveRow);
            RowSink& sink = s.sink();
            sink.keepRow = true;
            auto start = Clock::now();
            if (c.restore) s.setRecord(record);
            setTimes.push_back(secondsSince(start));
            // The record resumes at row 2000; the sink counts rows of this session, so stop one row on.
            const uint64_t before = sink.rows;
            start = Clock::now();
            s.readUntil(before + 1);
            readTimes.push_back(secondsSince(start));
            if (sink.rows != before + 1 || sink.lastRow != rowAfterRecord) rowOk = false;
            aborted = aborted || sink.aborted;
            if (i == 0) { // the rest of the image must follow too
                sink.keepRow = false;
                s.readUntil(~0ull);
                rowsAfter = sink.rows - before;
            }
        }
        const double set = median(setTimes), read = median(readTimes);
        if (!c.restore) plain = read;
        const bool ok = rowOk && rowsAfter == kHeight - kRecordRow;
        std::printf("%-44s %12.2f %12.1f %11.0fx %10llu %s\n", c.label, 1e6 * set, 1e6 * read,
                    plain > 0 ? read / plain : 0, static_cast<unsigned long long>(rowsAfter), ok ? "yes" : "NO");
        if (!ok)
            problems.push_back(std::string(c.label) + ": " + (aborted ? "the resuming read ended in SOAbort; " : "") +
                               (rowOk ? "" : "the first row is not row 2000; ") + std::to_string(rowsAfter) +
                               " rows to the end instead of " + std::to_string(kHeight - kRecordRow));
    }
    rule(110);
    for (const std::string& p : problems) std::printf("(!) %s\n", p.c_str());
    std::printf(
        "a whole decode of the photo takes %.1f ms; rows on: rows delivered from the resume to the end (want %llu)\n",
        1e3 * fullDecode, static_cast<unsigned long long>(kHeight - kRecordRow));
}

} // namespace bench

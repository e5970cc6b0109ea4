// The fuzz host's output routines: every call of the filter is hashed (rows
// with their bytes, addresses left out) so that two runs can be compared; a
// straight read keeps every row as well. Breaks are answered by policy or by
// the script.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/script.h"
#include "giffilter/filterhost.h"

namespace fz {

constexpr uint32_t kMaxRows = 1024;         // per run, so every input stays quick
constexpr uint64_t kMaxRowBytes = 1u << 15; // likewise, for wide rows
// Returning aborts per run before the host gives up and leaves the call: every
// abort of a looping chain hands back up to 4096 indices, so a small input
// with a huge interlaced image could otherwise keep a section start decoding
// for minutes.
constexpr uint32_t kMaxAborts = 64;
constexpr uint32_t kNoRowBytes = 0xFFFFFFFF;
constexpr uint64_t kHashSeed = 0xCBF29CE484222325ull;

// Eight bytes a step: rows are hashed on every run, under the sanitizers.
uint64_t Mix(uint64_t h, const void* data, size_t n);
uint64_t MixWord(uint64_t h, uint64_t v);

struct Row {
    uint64_t hash = 0;
    uint16_t code = 0; // the break after it; 0 when none came
};

// What one entry call produced.
struct CallOutput {
    uint64_t startHash = kHashSeed; // every call of a section start, addresses left out
    uint64_t callHash = kHashSeed;  // every call, rows with their bytes, addresses left out
    bool endBreak = false;          // a break 2 or 3 came
    bool sawMark = false;
    uint32_t markBase = 0; // property mark ids count from the first one
    std::vector<Row> rows;
    uint16_t lastBreak = 0;
    bool aborted = false;
};

// The rows of one section as delivered, kept by a straight read.
struct Picture {
    uint32_t width = 0, height = 0, bitsPerPixel = 0, rowBytes = 0;
    uint32_t rows = 0;
    std::vector<uint8_t> bytes; // rows * rowBytes

    // The image an SOImageHeader announces, no row yet.
    static Picture Of(const GifBitmapHeader& header);
    uint32_t Index(uint32_t row, uint32_t column) const;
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
    Script* script = nullptr; // null: answers by policy
    bool freeOrder = false;
    uint32_t rowBytes = kNoRowBytes;     // from the latest header
    uint32_t hashRowBytes = kNoRowBytes; // what rows are hashed with; kNoRowBytes: rowBytes
    bool inSection = false;              // the running call is VwStreamSection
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

    // FhParams.onCall, with a Host as its context.
    static int16_t OnCall(void* ctx, const FhCall* call, int16_t policyAnswer);

private:
    uint8_t NextAnswer();
    int16_t Handle(const FhCall& call, int16_t policyAnswer);
    void HashStartCall(const FhCall& call);
    uint64_t HashCall(uint64_t h, const FhCall& call);
};

} // namespace fz

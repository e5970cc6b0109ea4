// A straight read with the host's usual answers: the reference for resumes
// and for cuts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/capped_stream.h"
#include "fuzz/recording_host.h"

namespace fz {

struct SectionRecord {
    uint64_t startHash = 0;
    uint32_t rowBytes = 0;
    std::vector<Row> rows;
    bool complete = false;    // ended with break 2 or 3, nothing cut by the row limit
    bool damageKnown = false; // its rows ended with break 2 or 3: `damage` is the image's record
    GfDamage damage{};
};

struct Straight {
    bool usable = false;                 // no abort got in the way
    std::vector<SectionRecord> sections; // complete only where no abort or limit got in the way
    std::vector<Picture> pictures;       // by section, each row as delivered
    bool aborted = false;
    Point firstAbort;
    bool toItsEnd = false; // nothing but the file ended it: open failed, or break 2 came
};

Straight ReadStraight(const uint8_t* gif, size_t size, const Setup& setup);

} // namespace fz

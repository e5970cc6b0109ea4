// The checks of one run's output against what it must be: the straight read
// for a resume, the first pass for a record put back twice, the whole file
// for a cut, nothing after a section's last break. A check that fails is a
// Finding.
#pragma once

#include <cstdint>

#include "fuzz/recording_host.h"
#include "fuzz/straight_read.h"

namespace fz {

// A section start against the straight read's; false (and a finding) when it differs.
bool SameSectionStart(const SectionRecord& expected, const CallOutput& got, uint32_t section);

enum class RowsMatch {
    Same,   // every row and break as the straight read gave them
    Past,   // the same up to the straight read's end; past it the filter chooses
    Differ, // a row or break differs (reported)
};
// Rows from `firstRow` of a section against the straight read's.
RowsMatch SameRows(const SectionRecord& expected, const CallOutput& got, uint32_t section, uint32_t firstRow);

// The damage record once a section's last break went out, against the straight read's.
void SameDamage(const SectionRecord& expected, const GfDamage& got, uint32_t section, uint32_t row);

// A record put back a second time gives what the first gave.
void SameAgain(const CallOutput& first, const CallOutput& again, uint32_t section, uint32_t row);

// A read with no record put back since a section's last break delivers nothing.
void NothingAfterLastBreak(const CallOutput& got, uint32_t section, uint32_t row);

// The cut against the whole file; sections count from 1 here, as in Point.
void CheckCut(const Straight& full, const Straight& cut);

} // namespace fz

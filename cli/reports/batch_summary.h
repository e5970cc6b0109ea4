// The one line on stderr that ends a batch of several files.
#pragma once

#include "reports/file_report.h"
#include "reports/verdict.h"

#include <cstdint>
#include <string>

class BatchSummary {
public:
    explicit BatchSummary(FailOn level) : level_(level) {}

    // Counts a file reported: failed (not read, or fails the level), with warnings, or clean.
    void Add(const FileReport& report);
    uint64_t Files() const { return files_; }

    // "giffilter: 1,213 files: 640 clean, 372 with warnings, 201 failed; 9,804 images; 2.31 s".
    std::string Line(double seconds) const;

private:
    FailOn level_;
    uint64_t files_ = 0, clean_ = 0, warned_ = 0, failed_ = 0, images_ = 0;
};

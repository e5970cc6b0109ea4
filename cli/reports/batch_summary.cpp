/*
 * Sorts each reported file into exactly one of failed, warned or clean and formats the totals with
 * the image count and elapsed time.
 */
#include "reports/batch_summary.h"

#include "reports/counted.h"

#include <cstdio>

void BatchSummary::Add(const FileReport& report) {
    ++files_;
    images_ += report.images;
    // Failure is tested first, so a failed file that also has warnings counts only as failed.
    if (report.GetGrade() == Grade::Unreadable || Fails(report.GetGrade(), level_)) {
        ++failed_;
    } else if (report.GetGrade() != Grade::Clean || !report.Warnings().empty()) {
        ++warned_;
    } else {
        ++clean_;
    }
}

std::string BatchSummary::Line(double seconds) const {
    char time[32];
    std::snprintf(time, sizeof time, "%.2f s", seconds);
    return "giffilter: " + Grouped(files_) + (files_ == 1 ? " file: " : " files: ") + Grouped(clean_) + " clean, " +
        Grouped(warned_) + " with warnings, " + Grouped(failed_) + " failed; " + Grouped(images_) +
        (images_ == 1 ? " image; " : " images; ") + time;
}

#include "reports/batch_summary.h"

#include "reports/counted.h"

#include <cstdio>

void BatchSummary::add(const FileReport& report) {
    ++files_;
    images_ += report.images;
    if (report.grade() == Grade::Unreadable || fails(report.grade(), level_)) {
        ++failed_;
    } else if (report.grade() != Grade::Clean || !report.warnings().empty()) {
        ++warned_;
    } else {
        ++clean_;
    }
}

std::string BatchSummary::line(double seconds) const {
    char time[32];
    std::snprintf(time, sizeof time, "%.2f s", seconds);
    return "giffilter: " + grouped(files_) + (files_ == 1 ? " file: " : " files: ") + grouped(clean_) + " clean, " +
        grouped(warned_) + " with warnings, " + grouped(failed_) + " failed; " + grouped(images_) +
        (images_ == 1 ? " image; " : " images; ") + time;
}

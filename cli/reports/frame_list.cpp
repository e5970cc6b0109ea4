/*
 * Parses a list of image numbers into inclusive ranges and answers which images they select. No
 * ranges at all means every image, and an open end is stored as the largest 32-bit value, so one
 * comparison serves both kinds of range. Overlapping ranges select an image once, but PastEnd
 * reports on each range separately.
 */
#include "reports/frame_list.h"

#include <algorithm>
#include <charconv>

namespace {

// Decimal digits only, within 32 bits.
bool Number(const std::string& text, uint32_t& value) {
    const char* end = text.data() + text.size();
    const auto [stop, problem] = std::from_chars(text.data(), end, value);
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos && problem == std::errc() &&
        stop == end;
}

} // namespace

bool FrameList::Parse(const std::string& text, FrameList& list, std::string& problem) {
    // Set before parsing so that each failing return carries it; success clears it.
    problem = "'" + text + "' is not a list of image numbers (0, 2-5, 1,3 or 4-: from 4 to the last)";
    list.ranges_.clear();
    size_t from = 0;
    for (;;) {
        const size_t comma = text.find(',', from);
        const std::string item = text.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
        const size_t dash = item.find('-');
        Range range{};
        if (dash == std::string::npos) {
            if (!Number(item, range.first)) return false;
            range.last = range.first;
        } else if (!Number(item.substr(0, dash), range.first)) {
            return false;
        } else if (dash + 1 == item.size()) {
            range.last = kToTheEnd;
        } else if (!Number(item.substr(dash + 1), range.last) || range.last < range.first || range.last == kToTheEnd) {
            // Also refuses "5-2", and a written end equal to the open-end marker.
            return false;
        }
        list.ranges_.push_back(range);
        if (comma == std::string::npos) {
            problem.clear();
            return true;
        }
        // After a trailing comma the next item is empty, which Number refuses.
        from = comma + 1;
    }
}

bool FrameList::Selects(uint32_t index) const {
    if (ranges_.empty()) {
        return true;
    }
    for (const Range& range : ranges_) {
        if (index >= range.first && index <= range.last) {
            return true;
        }
    }
    return false;
}

uint32_t FrameList::CountIn(uint32_t count) const {
    uint32_t selected = 0;
    for (uint32_t k = 0; k < count; ++k) {
        selected += Selects(k) ? 1 : 0;
    }
    return selected;
}

std::string FrameList::PastEnd(uint32_t count) const {
    std::string text;
    for (const Range& range : ranges_) {
        if (range.last != kToTheEnd && range.last < count) {
            continue;
        }
        // "4-" past the end wants images that are not there; "1-" of 3 images has them.
        if (range.last == kToTheEnd && range.first < count) {
            continue;
        }
        // For 5 images, "2-9" gives "5-9" and "2-5" gives "5": the part inside the file is trimmed
        // off.
        const uint32_t first = std::max(range.first, count);
        text += (text.empty() ? "" : ",") + std::to_string(first);
        if (range.last == kToTheEnd) {
            text += "-";
        } else if (range.last > first) {
            text += "-" + std::to_string(range.last);
        }
    }
    return text;
}

#include "file_report.h"

#include <cstdio>
#include <iostream>

FileOutcome worse(FileOutcome a, FileOutcome b) {
    return static_cast<int>(a) > static_cast<int>(b) ? a : b;
}

void FileReport::print(std::string text) {
    lines_.push_back({false, std::move(text)});
}

void FileReport::warn(const std::string& path, const std::string& message) {
    lines_.push_back({true, "giffilter: " + path + ": warning: " + message});
    warnings_.push_back(message);
    outcome_ = worse(outcome_, FileOutcome::Warned);
}

void FileReport::fail(const std::string& path, const std::string& message) {
    lines_.push_back({true, "giffilter: " + path + ": " + message});
    failures_.push_back(message);
    outcome_ = FileOutcome::Failed;
}

// Through stdio, not std::cerr: the host layer mutes std::cerr process-wide while it
// parses an XMP packet, which on another worker would swallow these lines.
void FileReport::emit() const {
    for (const Line& line : lines_) {
        if (line.toStderr) {
            std::cout.flush();
            std::fprintf(stderr, "%s\n", line.text.c_str());
        } else {
            std::cout << line.text << '\n';
        }
    }
    std::cout.flush();
}

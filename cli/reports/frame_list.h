// The images a command shows or writes, as --frames LIST names them: "0", "2-5", "1,3", "4-",
// numbered as the image lines number them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class FrameList {
public:
    // Every image.
    FrameList() = default;

    // Parses `text` into `list`; false, with `problem` saying why, when it is no list.
    static bool Parse(const std::string& text, FrameList& list, std::string& problem);

    bool Selects(uint32_t index) const;
    bool All() const { return ranges_.empty(); }
    // How many of images 0 .. count-1 it selects.
    uint32_t CountIn(uint32_t count) const;
    // The part of the list past a file of `count` images, as written ("5,7-9", "4-"); empty when
    // every image it names is in the file.
    std::string PastEnd(uint32_t count) const;

private:
    static constexpr uint32_t kToTheEnd = UINT32_MAX; // "4-"
    struct Range {
        uint32_t first, last; // last kToTheEnd: every image from first on
    };
    std::vector<Range> ranges_;
};

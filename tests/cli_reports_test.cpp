// The tool's reports on what a file holds: its summary, extensions, palettes,
// checksums of the decoded pixels, and the comparison of two files.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <vector>

#include "support/cli_fixture.h"
#include "support/gif_writer.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

const gifw::Palette kFour = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};

gifw::Image image(uint16_t width, uint16_t height, const gifw::Indices& pixels) {
    gifw::Image img;
    img.width = width;
    img.height = height;
    img.pixels = pixels;
    return img;
}

gifw::Image solid(uint16_t width, uint16_t height, uint16_t index) {
    return image(width, height, gifw::Indices(size_t{width} * height, index));
}

gifw::Bytes loopBlock(uint16_t count) {
    return {1, static_cast<uint8_t>(count & 0xFF), static_cast<uint8_t>(count >> 8)};
}

void save(const fs::path& path, const gifw::GifWriter& w) {
    writeBytes(path, std::string(w.bytes().begin(), w.bytes().end()));
}

json onlyJsonLine(const ToolRun& run) {
    const std::vector<std::string> got = lines(run.out);
    EXPECT_EQ(got.size(), 1u) << run.out;
    return got.empty() ? json() : json::parse(got[0]);
}

TEST_F(CliTest, InfoEndsEachFileWithItsImagesDurationAndLoopCount) {
    struct Case {
        const char* name;
        std::vector<uint16_t> delays; // one image each; no Graphic Control extension when empty
        int loop;                     // -1: no looping extension
        const char* summary;
        uint64_t durationMs;
    };
    const Case cases[] = {
        {"still", {}, -1, "1 image, 0.00 s, no loop", 0},
        {"forever", {10, 25, 100}, 0, "3 images, 1.35 s, loop count 0 (forever)", 1350},
        {"five-times", {7, 7}, 5, "2 images, 0.14 s, loop count 5", 140},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gifw::GifWriter w;
        w.screen(4, 2, kFour);
        if (c.loop >= 0) {
            w.application("NETSCAPE", "2.0", {loopBlock(static_cast<uint16_t>(c.loop))});
        }
        for (uint16_t delay : c.delays) {
            w.gce(false, 0, 4, delay).image(solid(4, 2, 1));
        }
        if (c.delays.empty()) {
            w.image(solid(4, 2, 1));
        }
        w.trailer();
        const fs::path gif = dir_ / (std::string(c.name) + ".gif");
        save(gif, w);

        const ToolRun text = run("info " + quoted(gif));
        EXPECT_EQ(text.status, 0) << text.err;
        const std::vector<std::string> got = lines(text.out);
        ASSERT_FALSE(got.empty());
        EXPECT_EQ(got.back(), gif.string() + ": " + c.summary);

        const json file = onlyJsonLine(run("info --json " + quoted(gif)));
        EXPECT_EQ(file["imageCount"], std::max<size_t>(c.delays.size(), 1));
        EXPECT_EQ(file["durationMs"], c.durationMs);
    }
}

} // namespace

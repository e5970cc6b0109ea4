// The tool's trace of every call, as text and JSON, and what it shows and writes of a file's XMP packet.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "giffilter/giffilter.h"
#include "support/cli_fixture.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// The image lines of `plain`, `under` after the first: the filter sends the one packet with
// every image, and it is shown once.
std::vector<std::string> WithLinesUnderFirstImage(const std::vector<std::string>& plain,
                                                  const std::vector<std::string>& under) {
    // Works by position: lines are copied until two are out, then `under` goes in. The size moves
    // past 2 with the next line or the insertion, so this happens once; a `plain` of fewer than
    // two lines comes back unchanged.
    std::vector<std::string> out;
    for (const std::string& line : plain) {
        out.push_back(line);
        if (out.size() == 2) { // after the screen's line and the first image's
            out.insert(out.end(), under.begin(), under.end());
        }
    }
    return out;
}

} // namespace

// Compares the complete output, line by line and in order, so an extra, missing or swapped call
// fails, not just a wrong argument.
TEST_F(CliTest, TraceShowsEveryCallInTheHostsOrder) {
    const fs::path gif = dir_ / "tiny.gif";
    // The last 1 is the transparent index, which comes back as transparent=1 in the expected image
    // header. The four pixels are two rows of two indices, 0 1 and 1 0.
    WriteGif(gif, {{2, 2, {{255, 0, 0}, {0, 0, 255}}, {0, 1, 1, 0}, 1}});

    std::vector<std::string> expected = {
        "VwStreamOpen " + gif.string() + " -> 0 (opened)",
        "VwStreamSection (image 0)",
        "  SOSectionKind 0x8000",
    };
    // Pairs of id and value. The index gives the record's number, so the first pair yields
    // "record{235,2}" under mark 0 and "SOValueData 1 0 -> 2"; the group ends by closing mark 0
    // again.
    const std::pair<int, int> properties[] = {{235, 2}, {236, 2}, {237, 1}};
    for (int i = 0; i < 3; ++i) {
        const std::string id = std::to_string(properties[i].first);
        expected.push_back("  SOMarkBegin 0xa0010004 " + std::to_string(i) + " record{" + id + "," +
                           std::to_string(properties[i].second) + "}");
        expected.push_back("  SOMarkBegin 0xa0100000 " + id + " null");
        // Thirteen identical lines, so a property takes 19 lines in all and the three together 57.
        expected.insert(expected.end(), 13, "  SOPutCode 0x101");
        expected.push_back("  SOMarkEnd 0xa0100000 " + id);
        expected.push_back("  SOValueKind 2 0 " + id);
        expected.push_back("  SOValueData 1 0 -> " + std::to_string(properties[i].second));
        expected.push_back("  SOMarkEnd 0xa0010004 " + std::to_string(i));
    }
    // The rows are packed at one bit a pixel, first pixel highest: indices 0 1 give 0x40 and 1 0
    // give 0x80. SOBreak is answered 0 after the first row and 1 after the last. The two header
    // literals have no comma between them and form one line.
    expected.insert(
        expected.end(),
        {
            "  SOSectionInfo 4 0 0",
            "  SOImageHeader size=52 kind=8 width=2 height=2 widthAgain=2 bpp=1 flags=0x10 transparent=1"
            " (planes=1 reserved28=1 reserved32=0 reserved36=0 reserved44=0)",
            "  SOPaletteBegin",
            "  SOPaletteEntry 255 0 0",
            "  SOPaletteEntry 0 0 255",
            "  SOPaletteEnd",
            "VwStreamRead",
            "  SORowData row 0, 1 byte: 40",
            "  SOBreak 8 0 -> 0",
            "  SORowData row 1, 1 byte: 80",
            "  SOBreak 2 0 -> 1",
            "damage (image 0): end code, pixel 4 of 4 (row 2), 4 from the data, 0 beyond the table, flags 0",
            "VwStreamClose",
            "notes (0)",
        });

    const ToolRun trace = Run("trace " + Quoted(gif));
    EXPECT_EQ(trace.status, 0) << trace.err;
    EXPECT_EQ(Lines(trace.out), expected);
    // Tracing leaves no output file behind.
    EXPECT_EQ(Written(), std::vector<std::string>{});
}

TEST_F(CliTest, XmpModeChoosesWhatInfoRenderAndTraceShowOfThePacket) {
    const fs::path gif = dir_ / "harbour.gif";
    const XmpGif made = WriteXmpGif(gif);
    // The output with the packet switched off is the baseline; the expected text of the other
    // modes is built from it, so this test need not spell out the screen and image lines.
    const ToolRun plain = Run("info --xmp off " + Quoted(gif));
    ASSERT_EQ(plain.status, 0) << plain.err;
    // The helper inserts by line position, so the baseline's shape is pinned before anything is
    // built on it.
    ASSERT_EQ(Lines(plain.out).size(), 4u);
    // The doubled backslash stands for a backslash and an n in the output: a line break inside a
    // value is printed escaped, which keeps a property on one line.
    const std::vector<std::string> props = {"  dc:title[1]: Harbour", "  dc:title[1]/?xml:lang: x-default",
                                            "  dc:description[1]: Two\\nlines",
                                            "  dc:description[1]/?xml:lang: x-default"};
    // Size and position come from what the fixture reports it wrote, so a change to the sample
    // packet needs no new numbers here.
    const std::vector<std::string> embed = {"  xmp: packet of " + std::to_string(made.packet.size()) + " bytes at " +
                                            std::to_string(made.packetPos)};
    // Plain `info` and `info --xmp props` must agree, which makes props the default; `render` must
    // print the same embed line as `info`.
    const struct {
        std::string args;
        std::vector<std::string> under;
    } cases[] = {
        {"info", props},
        {"info --xmp props", props},
        {"info --xmp embed", embed},
        {"render -o . --xmp embed", embed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const ToolRun result = Run(c.args + " " + Quoted(gif));
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(Lines(result.out), WithLinesUnderFirstImage(Lines(plain.out), c.under));
    }

    // Here `count` is how often the exact line occurs. Unlike `info`, which shows the packet once,
    // the trace shows it each time it is sent, hence 2; with the packet off, the mark must not
    // appear at all.
    const struct {
        std::string args;
        std::string line;
        size_t count;
    } traces[] = {
        {"trace", "  SOMarkBegin 0x80400001 1 docprop{dc:title[0] \"Harbour\"}", 2},
        {"trace --xmp embed",
         "  SOEmbedAttr 193 8 " + std::to_string(made.packetPos) + " " + std::to_string(made.packet.size()), 2},
        {"trace --xmp off", "  SOMarkBegin 0x80400000 268435456 null", 0},
    };
    for (const auto& t : traces) {
        SCOPED_TRACE(t.args);
        const ToolRun result = Run(t.args + " " + Quoted(gif));
        EXPECT_EQ(result.status, 0) << result.err;
        const std::vector<std::string> got = Lines(result.out);
        // std::count gives a signed number, so it is cast to compare with the unsigned `count`.
        EXPECT_EQ(static_cast<size_t>(std::count(got.begin(), got.end(), t.line)), t.count) << result.out;
    }
}

TEST_F(CliTest, XmpWritesThePacketsBytesOrSaysThereIsNone) {
    const fs::path gif = dir_ / "harbour.gif";
    const XmpGif made = WriteXmpGif(gif);

    // The relative output name lands in out_, where the packet is read back. With a file named,
    // standard output must stay empty.
    const ToolRun toFile = Run("xmp " + Quoted(gif) + " -o packet.xmp");
    EXPECT_EQ(toFile.status, 0) << toFile.err;
    EXPECT_EQ(toFile.out, "");
    EXPECT_EQ(ReadText(out_ / "packet.xmp"), made.packet);

    // No option, `-o -` and `--output -` all mean standard output. The comparison is exact, so not
    // even a closing newline may be added.
    for (const char* output : {"", " -o -", " --output -"}) {
        SCOPED_TRACE(output);
        const ToolRun toStdout = Run("xmp " + Quoted(gif) + output);
        EXPECT_EQ(toStdout.status, 0) << toStdout.err;
        EXPECT_EQ(toStdout.out, made.packet);
    }

    const fs::path plainGif = dir_ / "plain.gif";
    WriteGif(plainGif, {{2, 2, DistinctPalette(2), {0, 1, 1, 0}}});
    const fs::path notGif = dir_ / "not.gif";
    WriteBytes(notGif, "plain text");
    const struct {
        fs::path file;
        std::string error;
    } failures[] = {
        {plainGif, "no XMP packet the filter can give a host"},
        {notGif, "not a GIF file"},
        {dir_ / "missing.gif", "cannot open: No such file or directory"},
    };
    // One failure of each kind: a GIF without a packet, a file that is no GIF, and a missing file.
    // Each must exit with 1, print nothing on standard output and give a single line on standard
    // error with the path and the reason.
    for (const auto& f : failures) {
        SCOPED_TRACE(f.file);
        const ToolRun result = Run("xmp " + Quoted(f.file) + " -o never.xmp");
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "giffilter: " + f.file.string() + ": " + f.error + "\n");
    }
    // Shows that none of the failures created never.xmp, and that the "-" forms made no file of
    // that name.
    EXPECT_EQ(Written(), std::vector<std::string>{"packet.xmp"});

    // A full disk (writing through a link to /dev/full) leaves no file of the name, and spoils
    // none that was there: the packet goes to NAME.part, renamed once written.
    WriteBytes(out_ / "packet.xmp", "the packet of an earlier run");
    // The first name already has a file and the second has none, so both halves of the rule are
    // tried.
    for (const char* name : {"packet.xmp", "new.xmp"}) {
        SCOPED_TRACE(name);
        // Planted before the run, so that opening the part file follows the link and the write
        // fails with ENOSPC. The message must still give the name the user asked for, not the part
        // file's.
        fs::create_symlink("/dev/full", out_ / (std::string(name) + ".part"));
        const ToolRun full = Run("xmp " + Quoted(gif) + " -o " + name);
        EXPECT_EQ(full.status, 1);
        EXPECT_EQ(full.err,
                  "giffilter: " + gif.string() + ": cannot write " + name + ": " + std::strerror(ENOSPC) + "\n");
    }
    EXPECT_EQ(ReadText(out_ / "packet.xmp"), "the packet of an earlier run");
    EXPECT_EQ(Written(), std::vector<std::string>{"packet.xmp"}) << "no part file is left";
}

TEST_F(CliTest, XmpWritesAPacketThatFollowsTheLastImage) {
    const std::string packet = "<?xpacket begin=''?><x:xmpmeta xmlns:x='adobe:ns:meta/'/><?xpacket end='w'?>";
    gifw::GifWriter w;
    w.Screen(2, 2, {{0, 0, 0}, {255, 255, 255}});
    // Blocks are written in the order of the calls, so the packet lies after both images and
    // before the trailer: the tool has to read on past the image data to find it.
    w.WriteImage(Solid(0, 0, 2, 2, 1)).WriteImage(Solid(0, 0, 2, 2, 0)).Xmp(packet).Trailer();
    const fs::path gif = dir_ / "late.gif";
    WriteGifw(gif, w.GetBytes());
    const ToolRun late = Run("xmp " + Quoted(gif));
    EXPECT_EQ(late.status, 0) << late.err;
    EXPECT_EQ(late.out, packet);

    // The XMP toolkit's own test file holds its packet after the image; exiftool reads the same bytes.
    const fs::path blueSquare = fs::path(GIFFILTER_CORPUS_DIR) / "exempi" / "BlueSquare.gif";
    // Without the corpus file the test prints a note and returns, so it counts as passed on the
    // checks above, not as skipped.
    if (!fs::exists(blueSquare)) {
        std::fprintf(stderr, "*** SKIPPED: no %s\n", blueSquare.c_str());
        return;
    }
    const ToolRun ours = Run("xmp " + Quoted(blueSquare));
    EXPECT_EQ(ours.status, 0) << ours.err;
    EXPECT_EQ(ours.out.size(), 2558u);
    // The shell's `command -v` succeeds only where exiftool is installed; elsewhere the size check
    // above is the last one made.
    if (std::system("command -v exiftool >/dev/null 2>&1") == 0) {
        EXPECT_EQ(ours.out, Shell("exiftool -b -XMP " + Quoted(blueSquare), dir_ / "exiftool.err").out);
    }
}

TEST_F(CliTest, TraceJsonHasAnObjectForEachLineOfTheTextTrace) {
    const fs::path gif = dir_ / "tiny.gif";
    WriteGif(gif, {{2, 2, {{255, 0, 0}, {0, 0, 255}}, {0, 1, 1, 0}, 1}});
    const ToolRun text = Run("trace " + Quoted(gif));
    const ToolRun asJson = Run("trace --json " + Quoted(gif));
    ASSERT_EQ(text.status, 0) << text.err;
    ASSERT_EQ(asJson.status, 0) << asJson.err;
    const std::vector<std::string> textLines = Lines(text.out);
    const std::vector<json> objects = JsonLines(asJson.out);
    // Must stop the test on a mismatch, since the loop below uses one index for both lists.
    ASSERT_EQ(objects.size(), textLines.size());
    for (size_t i = 0; i < objects.size(); ++i) {
        // An object names itself under "entry" or "call". One of the two has to be there:
        // operator[] on a const json must not be given an absent key.
        const std::string name = objects[i].contains("entry") ? objects[i]["entry"] : objects[i]["call"];
        std::istringstream words(textLines[i]);
        std::string first;
        // Extraction skips leading blanks, so the indented "  SOBreak 8 0 -> 0" yields "SOBreak".
        words >> first;
        EXPECT_EQ(name, first) << "line " << i;
    }
    // Counts objects equal as a whole: a field too many or too few makes the count 0, while the
    // order of keys does not matter.
    const auto has = [&](const json& object) { return std::count(objects.begin(), objects.end(), object); };
    EXPECT_EQ(objects.front(), (json{{"entry", "VwStreamOpen"}, {"file", gif.string()}, {"status", 0}}));
    EXPECT_EQ(has({{"entry", "VwStreamSection"}, {"image", 0}}), 1);
    EXPECT_EQ(has({{"entry", "VwStreamRead"}}), 1);
    EXPECT_EQ(has({{"call", "SOBreak"}, {"args", {8, 0}}, {"answer", 0}}), 1);
    EXPECT_EQ(has({{"call", "SOBreak"}, {"args", {2, 0}}, {"answer", 1}}), 1);
    EXPECT_EQ(has({{"call", "SORowData"}, {"args", json::array()}, {"row", 1}, {"data", "80"}}), 1);
    EXPECT_EQ(has({{"call", "SOPaletteEntry"}, {"args", {0, 0, 255}}}), 1);
    // Two, because properties 235 and 236 both have the value 2; 237 has 1.
    EXPECT_EQ(has({{"call", "SOValueData"}, {"args", {1, 0}}, {"value", 2}}), 2);
    // value() with a default lets the search pass over objects that have no "call" key.
    const auto header = std::find_if(objects.begin(), objects.end(),
                                     [](const json& o) { return o.value("call", "") == "SOImageHeader"; });
    ASSERT_NE(header, objects.end());
    // The record is given as a "header" object instead of arguments. Its numbers are plain
    // decimal, so the flags the text trace prints as 0x10 are 16 here.
    EXPECT_EQ((*header)["args"], json::array());
    // Every word of the record under the header's own field names.
    EXPECT_EQ((*header)["header"],
              (json{{"size", 52},
                    {"kind", 8},
                    {"width", 2},
                    {"height", 2},
                    {"widthAgain", 2},
                    {"planes", 1},
                    {"bitsPerPixel", 1},
                    {"reserved28", 1},
                    {"reserved32", 0},
                    {"reserved36", 0},
                    {"flags", 16},
                    {"reserved44", 0},
                    {"transparentIndex", 1}}));
}

TEST_F(CliTest, TraceGivesTheCauseBesideSOAbort) {
    // The one code SOAbort gets does not say why; the cause byte of the instance does.
    const fs::path gif = dir_ / "one.gif";
    WriteGif(gif, {{2, 2, DistinctPalette(2), {0, 1, 1, 0}}});
    // Taken from the library's own name function, so the test follows a change of wording.
    const std::string cause = gfFatalCauseName(GF_FATAL_STORE_ALLOCATION);
    const ToolRun text = Run(kAbortingFilter + "trace " + Quoted(gif), AbortAtSection(0));
    EXPECT_EQ(text.status, 1);
    const std::vector<std::string> textLines = Lines(text.out);
    // The text trace puts the cause in parentheses after the code, and the abort must be reported
    // exactly once.
    EXPECT_EQ(std::count(textLines.begin(), textLines.end(), "  SOAbort 9 (" + cause + ")"), 1) << text.out;

    const ToolRun asJson = Run(kAbortingFilter + "trace --json " + Quoted(gif), AbortAtSection(0));
    EXPECT_EQ(asJson.status, 1);
    const std::vector<json> objects = JsonLines(asJson.out);
    // In JSON the cause is a field of its own, and "args" holds just the code the call was given.
    const json abort = {{"call", "SOAbort"}, {"args", {9}}, {"cause", cause}};
    EXPECT_EQ(std::count(objects.begin(), objects.end(), abort), 1) << asJson.out;
}

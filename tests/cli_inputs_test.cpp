// The tool's inputs and batches: files, folders, standard input and lists, jobs side by side,
// the JSON records, the progress bar, and files cut or not GIFs at all.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cerrno>
#include <filesystem>
#include <map>
#include <numeric>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/cli_fixture.h"
#include "support/fixture_pixels.h"
#include "support/gif_writer.h"

#include <giffilter/giffilter.h>

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// The file an info or render line is about: the text before " image N: ".
std::vector<std::string> FilesInOrder(const std::string& out) {
    // A file's name is added only when it differs from the last one added, so a file of three
    // images gives one entry. A file whose lines were split by another's would give two, which is
    // how the order checks notice mixed output.
    std::vector<std::string> files;
    for (const std::string& line : Lines(out)) {
        // The last match is taken, so a path that itself holds " image " is not cut short. Screen
        // and summary lines do not match: "1 image, 0.00 s" has a comma after the word, not a
        // space.
        const size_t at = line.rfind(" image ");
        if (at != std::string::npos && (files.empty() || files.back() != line.substr(0, at))) {
            files.push_back(line.substr(0, at));
        }
    }
    return files;
}

// Runs the tool with stderr on a pseudo-terminal `columns` wide and stdout into `stdoutFile`;
// returns what reached the terminal.
std::string RunOnTerminal(const fs::path& workDir, const std::string& args, const fs::path& stdoutFile,
                          unsigned short columns, int& status) {
    // If no terminal can be had, the test is marked failed and status stays as the caller set it,
    // which is why callers start it at -1.
    int terminal = -1, side = -1;
    winsize size{};
    size.ws_row = 24;
    size.ws_col = columns;
    if (openpty(&terminal, &side, nullptr, nullptr, &size) != 0) {
        ADD_FAILURE() << "openpty failed";
        return {};
    }
    // With exec the shell becomes the tool, so the status waited for is the tool's own. Standard
    // output and input are redirected, which leaves only stderr on the terminal.
    const std::string command = "cd '" + workDir.string() + "' && exec '" GIFFILTER_BUILD_DIR "/giffilter' " + args +
        " >'" + stdoutFile.string() + "' </dev/null";
    const pid_t child = fork();
    if (child == 0) {
        // Stderr must be pointed at the terminal before side is closed, as the descriptor is gone
        // after that.
        dup2(side, STDERR_FILENO);
        close(terminal);
        close(side);
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        // Reached only if the shell could not be started. _exit leaves at once, without running
        // the exit handlers or flushing the buffers copied from the test process.
        _exit(127);
    }
    // The parent's copy must go: while it is open the terminal still has a user, and the read loop
    // below would wait on after the tool has ended.
    close(side);
    std::string seen;
    char buffer[4096];
    // On Linux the read fails once the last user of the other side has closed it, and that ends
    // the loop as an end of file would. Reading comes before waitpid because a tool with more to
    // say than the terminal buffers would otherwise block while we wait for it.
    for (ssize_t n; (n = read(terminal, buffer, sizeof buffer)) > 0;) {
        seen.append(buffer, static_cast<size_t>(n));
    }
    close(terminal);
    int raw = 0;
    waitpid(child, &raw, 0);
    // -1 when a signal ended the tool, which no exit status can equal.
    status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return seen;
}

} // namespace

// Each kind of bad input goes to three commands, and each must answer with status 1 and a single
// line that holds both the path and the reason.
TEST_F(CliTest, BadInputIsNamedOnStderrAndNothingIsWritten) {
    struct BadCase {
        const char* file;
        std::optional<std::string> content; // none: the file does not exist
        const char* reason;
    };
    const BadCase cases[] = {
        {"text.gif", "this is not a picture\n", "not a GIF file"},
        {"empty.gif", "", "not a GIF file"},
        {"missing.gif", std::nullopt, "cannot open"},
    };
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.file);
        const fs::path path = dir_ / c.file;
        // missing.gif has no content and so is not created, while empty.gif has an empty content
        // and is.
        if (c.content) {
            WriteBytes(path, *c.content);
        }
        for (const std::string command : {"render", "info", "trace"}) {
            SCOPED_TRACE(command);
            const ToolRun result = Run(command + " " + Quoted(path));
            EXPECT_EQ(result.status, 1);
            const std::vector<std::string> errLines = Lines(result.err);
            // Stops the test when the count is wrong, so that errLines[0] below is not read from
            // an empty list.
            ASSERT_EQ(errLines.size(), 1u) << result.err;
            EXPECT_NE(errLines[0].find(path.string()), std::string::npos) << errLines[0];
            EXPECT_NE(errLines[0].find(c.reason), std::string::npos) << errLines[0];
            EXPECT_EQ(Written(), std::vector<std::string>{});
        }
    }
}

// The bad file is named first, so the good one is rendered only if the batch goes on after the
// failure. The status still reports the failure.
TEST_F(CliTest, ABadFileDoesNotStopTheOthers) {
    const fs::path bad = dir_ / "bad.gif";
    const fs::path good = dir_ / "good.gif";
    WriteBytes(bad, "PNG, really");
    WriteGif(good, {{2, 2, DistinctPalette(2), {0, 1, 1, 0}}});
    const ToolRun render = Run("render " + Quoted(bad) + " " + Quoted(good));
    EXPECT_EQ(render.status, 1);
    EXPECT_NE(render.err.find(bad.string()), std::string::npos);
    EXPECT_EQ(Written(), std::vector<std::string>{"good-0.png"});
}

// One run with a single job sets the reference, checked line by line; runs with 2 and 8 jobs must
// then give the same output, diagnostics, summary and status.
TEST_F(CliTest, DirectoriesGiveEveryFileUnderThemSortedAndAnyJobCountPrintsTheSame) {
    const fs::path tree = dir_ / "tree";
    fs::create_directories(tree / "sub" / "deeper");
    fs::create_directories(tree / "empty-subdir");
    // A larger first file, so that with several jobs later files tend to finish before it.
    WriteGif(tree / "a.gif", {{600, 400, DistinctPalette(256), PatternPixels(600, 400, 256)}});
    // No .gif ending, so the file is found only if the walk takes files whatever their name. The
    // colon and comma show that the name passes unchanged through lines that use both as
    // punctuation.
    WriteGif(tree / "sub" / "b:c,d", {kSmall});
    WriteGif(tree / "sub" / "deeper" / "Z.GIF", {kSmall, kSmall});
    WriteBytes(tree / "sub" / "notes.txt", "not a picture");
    WriteGif(tree / "sub" / "truncated.gif", {{32, 40, DistinctPalette(16), PatternPixels(32, 40, 16, 1)}});
    // Half the bytes are kept, so the header is whole and the image's data is not: the file is
    // read, with a warning.
    fs::resize_file(tree / "sub" / "truncated.gif", fs::file_size(tree / "sub" / "truncated.gif") / 2);
    const fs::path loose = dir_ / "loose.gif";
    WriteGif(loose, {kSmall});

    const std::string args = Quoted(loose) + " " + Quoted(tree);
    const ToolRun one = Run("info -j 1 " + args);
    // Because of notes.txt, which is not a GIF. The cut file alone would leave the status at 0.
    EXPECT_EQ(one.status, 1);
    EXPECT_EQ(FilesInOrder(one.out),
              (std::vector<std::string>{loose.string(), (tree / "a.gif").string(), (tree / "sub" / "b:c,d").string(),
                                        (tree / "sub" / "deeper" / "Z.GIF").string(),
                                        (tree / "sub" / "truncated.gif").string()}));
    const std::vector<std::string> errLines = Diagnostics(one.err);
    ASSERT_EQ(errLines.size(), 2u) << one.err;
    // Clean are loose.gif, a.gif, b:c,d and Z.GIF; truncated.gif warns and notes.txt fails. The
    // images are 1 for each readable file and 2 for Z.GIF, so 6.
    EXPECT_EQ(BatchSummary(one.err), "giffilter: 6 files: 4 clean, 1 with warnings, 1 failed; 6 images");
    EXPECT_EQ(errLines[0].rfind("giffilter: " + (tree / "sub" / "notes.txt").string() + ": not a GIF file", 0), 0u);
    EXPECT_EQ(errLines[1].rfind("giffilter: " + (tree / "sub" / "truncated.gif").string() + ": warning: ", 0), 0u);

    for (const char* jobs : {"2", "8"}) {
        SCOPED_TRACE(jobs);
        const ToolRun many = Run("info -j " + std::string(jobs) + " " + args);
        // Compared with the first run and not with fixed text, so a difference can come only from
        // the number of jobs.
        EXPECT_EQ(many.status, one.status);
        EXPECT_EQ(many.out, one.out);
        EXPECT_EQ(Diagnostics(many.err), Diagnostics(one.err));
        EXPECT_EQ(BatchSummary(many.err), BatchSummary(one.err));
    }

    // An empty folder named on the command line is an error of its own, not a batch of no files,
    // and it has no summary line.
    const ToolRun empty = Run("info " + Quoted(tree / "empty-subdir"));
    EXPECT_EQ(empty.status, 1);
    EXPECT_EQ(empty.err, "giffilter: " + (tree / "empty-subdir").string() + ": no file in directory\n");
}

// Builds a file for each grade of trouble, then runs sets of them under each --fail-on level and
// compares the status. The worst file decides, wherever it stands in the list.
TEST_F(CliTest, ABatchExitsWithTheWorstOfItsFilesAgainstTheFailOnLevel) {
    WriteGif(dir_ / "good.gif", {kSmall});
    // Damaged: the code stream ends at once; noted: no end code, which every reader takes.
    WriteGifw(dir_ / "damaged.gif",
              gifw::GifWriter().Screen(2, 2, gifw::Ramp(2)).WriteImage(gifw::EndedAtOnce(2, 2)).Trailer().GetBytes());
    gifw::Image noEndCode = gifw::Picture(2, 2, {0, 1, 1, 0});
    noEndCode.lzw.endCode = false;
    WriteGifw(dir_ / "noted.gif",
              gifw::GifWriter().Screen(2, 2, gifw::Ramp(2)).WriteImage(noEndCode).Trailer().GetBytes());
    WriteGif(dir_ / "good2.gif", {kSmall});
    // It begins with GIF but is no readable file, so it counts as failed even where --gif-only
    // would skip a file of another kind.
    WriteBytes(dir_ / "bad.gif", "GIF? no");
    WriteGif(dir_ / "cut.gif", {{32, 40, DistinctPalette(16), PatternPixels(32, 40, 16, 1)}});
    fs::resize_file(dir_ / "cut.gif", fs::file_size(dir_ / "cut.gif") / 2);
    fs::create_directory(dir_ / "all");
    // The folder all holds one good and one bad file, to show that a file found by a walk counts
    // like one named.
    for (const char* name : {"good.gif", "bad.gif"}) {
        fs::copy_file(dir_ / name, dir_ / "all" / name);
    }
    // The status under each --fail-on level: 1 when a file cannot be read, whatever the level; else
    // 3 when a file holds what the level fails; else 0.
    const struct {
        const char* files;
        int unreadable, cut, damage, note;
    } cases[] = {
        {"good.gif good2.gif", 0, 0, 0, 0},
        {"good.gif cut.gif", 0, 3, 3, 3}, // cut, and its image ended early: a warning by default
        {"damaged.gif good.gif", 0, 0, 3, 3},
        {"noted.gif good.gif", 0, 0, 0, 3},
        {"good.gif bad.gif good2.gif", 1, 1, 1, 1},
        {"missing.gif good.gif", 1, 1, 1, 1},
        {"all", 1, 1, 1, 1},
        {"cut.gif damaged.gif bad.gif", 1, 1, 1, 1},
    };
    for (const auto& c : cases) {
        std::string files;
        // The names hold no spaces and the list has none at its end, so reading the last name also
        // reaches the end of the stream and stops the loop.
        for (std::istringstream in(c.files); !in.eof();) {
            std::string name;
            in >> name;
            // The space comes first, so that the list can be joined directly to a command or to
            // its last option.
            files += " " + Quoted(dir_ / name);
        }
        // Text and JSON reports, several jobs and one, plain and combined rendering: the status
        // must not depend on which path through the tool reads the files.
        for (const std::string command :
             {"info -j 4", "info --json -j 4", "render -j 4 -o r", "render -j 1 --rgba --sheet -o r"}) {
            SCOPED_TRACE(command + " " + c.files);
            EXPECT_EQ(Run(command + files).status, c.unreadable) << "the default level";
            EXPECT_EQ(Run(command + " --fail-on unreadable" + files).status, c.unreadable);
            EXPECT_EQ(Run(command + " --fail-on cut" + files).status, c.cut);
            EXPECT_EQ(Run(command + " --fail-on damage" + files).status, c.damage);
            EXPECT_EQ(Run(command + " --fail-on note" + files).status, c.note);
            // --strict is expected to give the same status as the note level.
            EXPECT_EQ(Run(command + " --strict" + files).status, c.note);
        }
    }

    WriteBytes(dir_ / "text.gif", "plain text");
    // A batch of several files ends with a line that counts them, failed as the level fails them;
    // a file skipped is not counted, and a run of one file has no such line.
    const std::string mixed = " " + Quoted(dir_ / "good.gif") + " " + Quoted(dir_ / "cut.gif") + " " +
        Quoted(dir_ / "noted.gif") + " " + Quoted(dir_ / "bad.gif");
    // By default cut.gif and noted.gif warn and bad.gif fails: 1, 2, 1. At the cut level cut.gif
    // fails too: 1, 1, 2. Under --strict noted.gif joins them: 1, 0, 3. The images stay 3
    // throughout, one for each file but bad.gif. The case of good.gif with a skipped text.gif is
    // left with one counted file, and so has no summary.
    const struct {
        std::string args, summary;
    } summaries[] = {
        {"info" + mixed, "giffilter: 4 files: 1 clean, 2 with warnings, 1 failed; 3 images"},
        {"info --fail-on cut" + mixed, "giffilter: 4 files: 1 clean, 1 with warnings, 2 failed; 3 images"},
        {"render -o r --strict" + mixed, "giffilter: 4 files: 1 clean, 0 with warnings, 3 failed; 3 images"},
        {"info --gif-only" + mixed + " " + Quoted(dir_ / "text.gif"),
         "giffilter: 4 files: 1 clean, 2 with warnings, 1 failed; 3 images"},
        {"info --gif-only " + Quoted(dir_ / "good.gif") + " " + Quoted(dir_ / "text.gif"), ""},
        {"info " + Quoted(dir_ / "cut.gif"), ""},
    };
    for (const auto& c : summaries) {
        SCOPED_TRACE(c.args);
        const ToolRun result = Run(c.args);
        EXPECT_EQ(BatchSummary(result.err), c.summary) << result.err;
        // An empty expected summary means there is none, so the last line is looked at only where
        // one is due.
        EXPECT_TRUE(c.summary.empty() || IsBatchSummary(Lines(result.err).back())) << "the last line";
    }
}

// The filter marks its transparent index whatever the table: an image with no table at all
// (as libgd's gif_nocolormaps.gif), or an index past its end, is told transparent, and its
// RGBA pixels of that index are clear.
TEST_F(CliTest, TransparencyIsTheFiltersWithoutATableOrPastIt) {
    // The screen gets no colour table and the image none of its own, while the control extension
    // names index 1 as transparent.
    WriteGifw(dir_ / "no-table.gif",
              gifw::GifWriter().Screen(2, 1).Gce(true, 1).WriteImage(gifw::Picture(2, 1, {0, 1})).Trailer().GetBytes());
    gifw::Image past = gifw::Picture(2, 1, {0, 1});
    // With a minimum code size of 3 the indices run from 0 to 7, so the transparent index 5 is one
    // the data could hold although the table has only 2 entries.
    past.minCodeSize = 3;
    WriteGifw(dir_ / "past.gif",
              gifw::GifWriter().Screen(2, 1, gifw::Grey(2)).Gce(true, 5).WriteImage(past).Trailer().GetBytes());
    const ToolRun info = Run("info --json " + Quoted(dir_ / "no-table.gif") + " " + Quoted(dir_ / "past.gif"));
    ASSERT_EQ(info.status, 0) << info.err;
    const std::vector<json> got = JsonLines(info.out);
    ASSERT_EQ(got.size(), 2u);
    // No table is reported as 0 entries, and the transparent index is still given beside it.
    EXPECT_EQ(got[0]["images"][0]["paletteEntries"], 0);
    EXPECT_EQ(got[0]["images"][0]["transparentIndex"], 1);
    EXPECT_EQ(got[1]["images"][0]["transparentIndex"], 5);
    const ToolRun text = Run("info " + Quoted(dir_ / "no-table.gif"));
    EXPECT_NE(text.out.find("no palette, transparent 1"), std::string::npos) << text.out;

    const ToolRun render = Run("render --rgba " + Quoted(dir_ / "no-table.gif"));
    ASSERT_EQ(render.status, 0) << render.err;
    Png png;
    ASSERT_TRUE(ReadPng(out_ / "no-table-0.rgba.png", png));
    // Two pixels of 4 bytes each, so the alpha values are bytes 3 and 7.
    ASSERT_EQ(png.pixels.size(), 8u);
    EXPECT_EQ(png.pixels[3], 255); // index 0
    EXPECT_EQ(png.pixels[7], 0);   // index 1, the transparent one
}

// Expected records are built in full and compared whole, so a field added, lost or renamed in the
// tool's JSON fails here. Five files go through 3 jobs and must come back in the order given, the
// unreadable ones in their places.
TEST_F(CliTest, InfoJsonGivesOneObjectPerFileInInputOrder) {
    WriteGif(
        dir_ / "clear.gif",
        {{5, 3, DistinctPalette(4), PatternPixels(5, 3, 4), 2}, {6, 5, DistinctPalette(16), PatternPixels(6, 5, 16)}});
    const XmpGif made =
        WriteXmpGif(dir_ / "harbour.gif",
                    "<dc:creator><rdf:Seq><rdf:li>Ann</rdf:li><rdf:li>Bo</rdf:li></rdf:Seq></dc:creator>"
                    "<dc:subject><rdf:Bag><rdf:li>sea</rdf:li></rdf:Bag></dc:subject>");
    // Halved like the cut files of the other tests. Its expected record starts as that of a whole
    // file, and the fields the cut changes are dealt with one by one below.
    WriteGif(dir_ / "cut.gif", {{32, 40, DistinctPalette(16), PatternPixels(32, 40, 16, 1)}});
    fs::resize_file(dir_ / "cut.gif", fs::file_size(dir_ / "cut.gif") / 2);
    WriteBytes(dir_ / "text.gif", "plain text");

    // The properties as values: single strings for title and description, and lists for creator
    // and subject, even where the list has one item.
    const json props = {{"dc:title", "Harbour"},
                        {"dc:description", "Two\nlines"},
                        {"dc:creator", {"Ann", "Bo"}},
                        {"dc:subject", {"sea"}}};
    // giflib writes the first image's table as the global one, and the others' as local tables.
    const auto image = [](uint32_t width, uint32_t height, uint32_t bits, uint32_t entries, json transparent,
                          const char* ended, json xmp = nullptr, bool local = false) {
        // The smallest size of at least 2 whose codes cover the table: 2 and 4 entries give 2, 16
        // entries give 4.
        uint32_t minCodeSize = 2;
        while ((1u << minCodeSize) < entries) ++minCodeSize;
        // An image that decodes completely: its pixels and rows from the data equal its whole
        // area, and no damage flag is set.
        return json{{"width", width},
                    {"height", height},
                    {"left", 0},
                    {"top", 0},
                    {"delay", 0},
                    {"disposal", 0},
                    {"bitsPerPixel", bits},
                    {"paletteEntries", entries},
                    {"transparentIndex", transparent},
                    {"ended", ended},
                    {"rowsDelivered", height},
                    {"interlaced", false},
                    {"minCodeSize", minCodeSize},
                    {"localTable", local ? json{{"entries", entries}, {"sorted", false}} : json(nullptr)},
                    {"xmp", xmp},
                    {"damage",
                     {{"end", "end code"},
                      {"endNumber", 1},
                      {"endPixel", width * height},
                      {"endRow", height},
                      {"pixelsFromData", width * height},
                      {"beyondTable", 0},
                      {"flags", 0},
                      {"codesFollow", false},
                      {"dataFollows", false}}}};
    };
    // Each file's canvas is its first image's size, its global table that image's, whose first
    // entry (DistinctPalette's) is the background.
    const auto file = [&](const char* name, json images) {
        // Numbered here, so that the list of images can be written without its positions.
        for (size_t k = 0; k < images.size(); ++k) images[k]["index"] = k;
        return json{{"file", (dir_ / name).string()},
                    {"ok", true},
                    {"grade", "clean"},
                    {"openStatus", 0},
                    {"version", "89a"},
                    {"canvas", {{"width", images[0]["width"]}, {"height", images[0]["height"]}}},
                    {"colourResolution", 8},
                    {"aspectRatio", 0},
                    {"background", {{"index", 0}, {"colour", DistinctPalette(2)[0]}}},
                    {"globalTable", {{"entries", images[0]["paletteEntries"]}, {"sorted", false}}},
                    {"loopCount", nullptr},
                    {"imageCount", images.size()},
                    {"durationMs", 0},
                    {"bytesAfterTrailer", 0},
                    {"images", images},
                    {"notes", json::array()}};
    };
    // The image is told as ended early; the rest of this record is what the file would give if it
    // were whole.
    json cut = file("cut.gif", {image(32, 40, 4, 16, nullptr, "early")});
    // A file the tool could not read: its error, and nothing known of it.
    const auto failure = [&](const char* name, const char* error) {
        // What could not be read is null, so that a reader can tell unknown from zero. The
        // exceptions are the image count, which is 0, and the list of images, which is empty.
        return json{{"file", (dir_ / name).string()},
                    {"ok", false},
                    {"grade", "unreadable"},
                    {"error", error},
                    {"openStatus", nullptr},
                    {"version", nullptr},
                    {"canvas", nullptr},
                    {"colourResolution", nullptr},
                    {"aspectRatio", nullptr},
                    {"background", nullptr},
                    {"globalTable", nullptr},
                    {"loopCount", nullptr},
                    {"imageCount", 0},
                    {"durationMs", nullptr},
                    {"bytesAfterTrailer", nullptr},
                    {"images", json::array()},
                    {"notes", nullptr}};
    };
    const json failed = failure("text.gif", "not a GIF file");
    const json missing = failure("missing.gif", "cannot open: No such file or directory");
    // With --xmp embed each image points to the packet by offset and length in place of the parsed
    // properties, so these images are built with none.
    json embedded =
        file("harbour.gif", {image(2, 2, 1, 2, nullptr, "next image"), image(2, 2, 1, 2, nullptr, "end of file")});
    embedded["background"]["colour"] = {0, 0, 0}; // our writer's table, not giflib's
    for (json& i : embedded["images"]) {
        i["xmpPacket"] = {{"offset", made.packetPos}, {"length", made.packet.size()}};
    }

    // The smaller files can finish before those ahead of them, so the order of the records shows
    // that they are held back until their turn.
    const ToolRun result =
        Run("info --json -j 3 " + Quoted(dir_ / "clear.gif") + " " + Quoted(dir_ / "harbour.gif") + " " +
            Quoted(dir_ / "cut.gif") + " " + Quoted(dir_ / "text.gif") + " " + Quoted(dir_ / "missing.gif"));
    EXPECT_EQ(result.status, 1);
    std::vector<json> got = JsonLines(result.out);
    // Stops here on a wrong count, since the checks below index up to got[4].
    ASSERT_EQ(got.size(), 5u) << result.out;
    // How far the cut file decodes is the filter's affair; that it says so is the tool's.
    json& cutImage = got[2]["images"][0];
    // The number of rows depends on where the halving falls in the code stream, so it is checked
    // only to lie between 0 and 40. It is then set to the full 40, so that the comparison of the
    // whole record still covers the other fields.
    ASSERT_TRUE(cutImage["rowsDelivered"].is_number()) << got[2];
    EXPECT_GT(cutImage["rowsDelivered"], 0);
    EXPECT_LT(cutImage["rowsDelivered"], 40);
    cutImage["rowsDelivered"] = 40;
    EXPECT_EQ(cutImage["damage"]["end"], "data cut") << got[2];
    // The end is checked just above; the other damage numbers vary with the cut, so they are
    // replaced by the expected ones.
    cutImage["damage"] = cut["images"][0]["damage"];
    ASSERT_EQ(got[2]["warnings"].size(), 1u) << got[2];
    EXPECT_NE(got[2]["warnings"][0].get<std::string>().find("truncated: image 0 ends after"), std::string::npos);
    // A clean record has no warnings key at all, so it is erased, not emptied, once its text has
    // been checked.
    got[2].erase("warnings");
    EXPECT_EQ(got[2]["grade"], "cut");
    got[2]["grade"] = "clean";
    EXPECT_EQ(got[0],
              file("clear.gif",
                   {image(5, 3, 4, 4, 2, "next image"), image(6, 5, 4, 16, nullptr, "end of file", nullptr, true)}));
    json harbour =
        file("harbour.gif",
             {image(2, 2, 1, 2, nullptr, "next image", props), image(2, 2, 1, 2, nullptr, "end of file", props)});
    ASSERT_TRUE(got[1]["xmpProperties"].is_array()) << got[1];
    // Taken over from the result, after a check that it is a list, so that the whole comparison
    // does not depend on its contents.
    harbour["xmpProperties"] = got[1]["xmpProperties"]; // what the toolkit reads is the reports test's affair
    harbour["background"]["colour"] = {0, 0, 0};
    EXPECT_EQ(got[1], harbour);
    EXPECT_EQ(got[2], cut);
    EXPECT_EQ(got[3], failed);
    EXPECT_EQ(got[4], missing);

    const ToolRun embed = Run("info --json --xmp embed " + Quoted(dir_ / "harbour.gif"));
    EXPECT_EQ(embed.status, 0) << embed.err;
    EXPECT_EQ(JsonLines(embed.out), std::vector<json>{embedded});
}

// The same batch is run with stderr in a file, on a wide and on a narrow terminal, and with the
// bar forced on or off. The report on standard output must be the same each time; only stderr may
// differ.
TEST_F(CliTest, ProgressBarIsDrawnOnATerminalForBatchesOrAsToldAndClearedAtTheEnd) {
    WriteGif(dir_ / "a.gif", {kSmall});
    WriteGif(dir_ / "b.gif", {kSmall, kSmall});
    const std::string both = "info -j 2 " + Quoted(dir_ / "a.gif") + " " + Quoted(dir_ / "b.gif");
    const ToolRun plain = Run(both);
    ASSERT_EQ(plain.status, 0);
    EXPECT_EQ(Diagnostics(plain.err), std::vector<std::string>{}) << "no bar when stderr is not a terminal";
    EXPECT_EQ(BatchSummary(plain.err), "giffilter: 2 files: 2 clean, 0 with warnings, 0 failed; 3 images");

    // At 40 columns only the count of files is demanded; the images, the speed and the time left
    // are asked for only at 100.
    for (const unsigned short columns : {uint16_t{100}, uint16_t{40}}) {
        SCOPED_TRACE(columns);
        int status = -1;
        const std::string seen = RunOnTerminal(out_, both, dir_ / "stdout.txt", columns, status);
        EXPECT_EQ(status, 0);
        // The batch's summary comes after the bar is cleared, a line of its own.
        const size_t summaryAt = seen.find("giffilter: 2 files: ");
        ASSERT_NE(summaryAt, std::string::npos) << seen;
        // Everything before the summary belongs to the bar, so the checks on drawing and clearing
        // look at this part alone.
        const std::string bar = seen.substr(0, summaryAt);
        // The terminal turns the tool's line feed into a carriage return and a line feed. So the
        // one carriage return after the summary's start must be the last character but one; an
        // earlier one would mean that the bar was drawn again.
        EXPECT_EQ(seen.find('\r', summaryAt), seen.size() - 2) << "the summary is one line: " << seen;
        EXPECT_EQ(ReadText(dir_ / "stdout.txt"), plain.out) << "the report is the same on a terminal";
        ASSERT_EQ(bar.rfind("\r", 0), 0u) << bar;
        // A carriage return takes the cursor to the start of the line, and the escape sequence
        // erases from there to its end.
        const std::string clear = "\r\x1b[K";
        // Checked first, because the subtraction in the next check would wrap round on a shorter
        // string.
        ASSERT_GE(bar.size(), clear.size());
        EXPECT_EQ(bar.substr(bar.size() - clear.size()), clear) << "cleared at the end";
        EXPECT_NE(bar.find("/2 files"), std::string::npos) << bar;
        if (columns >= 100) {
            for (const char* part : {" images", " MB/s", " left"}) {
                EXPECT_NE(bar.find(part), std::string::npos) << part << " in " << bar;
            }
        }
        std::istringstream draws(bar);
        // Each draw starts with a carriage return, so splitting there gives one draw at a time,
        // after an empty first piece.
        for (std::string draw; std::getline(draws, draw, '\r');) {
            // The erasing sequence takes no room on the screen, so the width is counted up to it.
            // The text must be shorter than the line, not just as long: a full line could wrap,
            // and the next carriage return would then go back to the wrong row.
            const size_t end = draw.find("\x1b[K");
            EXPECT_LT(end == std::string::npos ? draw.size() : end, size_t{columns}) << "fits the terminal: " << draw;
        }
    }

    int status = -1;
    // Nothing at all reaches the terminal: a run of one file has no summary line either.
    EXPECT_EQ(RunOnTerminal(out_, "info " + Quoted(dir_ / "a.gif"), dir_ / "one.txt", 100, status), "")
        << "no bar for a single file";
    EXPECT_EQ(status, 0);

    // --no-progress: none on a terminal, but the summary; --progress: one wherever stderr goes,
    // for one file too, the report the same.
    const std::string quiet = RunOnTerminal(out_, both + " --no-progress", dir_ / "quiet.txt", 100, status);
    EXPECT_EQ(status, 0);
    // The summary is the very first text, so no bar was drawn or cleared before it.
    EXPECT_EQ(quiet.rfind("giffilter: 2 files: ", 0), 0u) << quiet;
    for (const std::string& args : {both, "render -o r " + Quoted(dir_ / "a.gif"), "info " + Quoted(dir_ / "a.gif")}) {
        SCOPED_TRACE(args);
        const ToolRun forced = Run(args + " --progress");
        EXPECT_EQ(forced.status, 0);
        // The same arguments without --progress give the reference, so the option may change
        // stderr only.
        EXPECT_EQ(forced.out, Run(args).out);
        EXPECT_EQ(forced.err.rfind("\r[", 0), 0u) << forced.err;
        EXPECT_NE(forced.err.find(" files  "), std::string::npos) << forced.err;
        EXPECT_NE(forced.err.find("\r\x1b[K"), std::string::npos) << "cleared: " << forced.err;
    }
    // The two options contradict each other, and neither wins: it is an error of the command line,
    // with status 2.
    const ToolRun both2 = Run(both + " --progress --no-progress");
    EXPECT_EQ(both2.status, 2);
    EXPECT_EQ(Lines(both2.err).at(0), "giffilter: --progress and --no-progress cannot be used together");
}

namespace {

// "1,213": a count as the tool's lines write it.
std::string Grouped(uint64_t count) {
    std::string digits = std::to_string(count);
    // Commas go in from the right, so those already placed do not shift the positions still to
    // come. 1234567 becomes 1234,567 at 7 and 1,234,567 at 4, and the loop stops at 1. Counts of
    // three digits or fewer stay as they are.
    for (size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, 1, ',');
    return digits;
}

} // namespace

// Lists the corpus independently of the tool, then checks that the records name exactly those
// files, that the summary agrees with the records, and that one job and eight give the same
// output.
TEST_F(CliTest, CorpusBatchGivesOneJsonObjectPerFileWhateverTheJobCount) {
    const fs::path corpus = GIFFILTER_CORPUS_DIR;
    if (!fs::is_directory(corpus)) {
        std::fprintf(stderr, "*** SKIPPED: no corpus at %s\n", corpus.c_str());
        GTEST_SKIP() << "no corpus at " << corpus;
    }
    // A set, because this walk has no fixed order. The records are gathered into one as well, so
    // the two can be compared directly.
    std::set<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(corpus)) {
        if (entry.is_regular_file()) {
            files.insert(entry.path().string());
        }
    }
    const ToolRun parallel = Run("info --json -j 8 " + Quoted(corpus));
    const std::vector<json> objects = JsonLines(parallel.out);
    // Equal sizes here together with equal sets below mean that no file is missing and none is
    // reported twice.
    ASSERT_EQ(objects.size(), files.size());
    std::set<std::string> reported;
    size_t failed = 0;
    std::map<std::string, size_t> verdicts; // as the batch's summary counts them
    for (const json& object : objects) {
        SCOPED_TRACE(object.dump());
        reported.insert(object.at("file").get<std::string>());
        // The summary has three verdicts and the records more grades. Unreadable counts as failed,
        // and clean without a warnings key as clean; the rest is warned, which includes a clean
        // grade with warnings, such as bytes after the trailer.
        const std::string grade = object.at("grade");
        verdicts[grade == "unreadable"                                  ? "failed"
                     : grade == "clean" && !object.contains("warnings") ? "clean"
                                                                        : "warned"] += 1;
        if (object.at("ok")) {
            EXPECT_FALSE(object.contains("error"));
            // Images, or a GIF of none: its screen, and the filter's answer to such a file.
            EXPECT_TRUE(!object.at("images").empty() ||
                        (object.at("openStatus") == GF_OPEN_NOT_GIF && object.at("canvas").is_object()));
        } else {
            ++failed;
            EXPECT_FALSE(object.at("error").get<std::string>().empty());
        }
    }
    EXPECT_EQ(reported, files);
    // Also makes sure that both kinds of record were met, so that the checks in either branch
    // above were really run.
    EXPECT_GT(failed, 0u) << "the corpus holds files that are not GIFs";
    EXPECT_LT(failed, files.size());
    EXPECT_EQ(parallel.status, 1);
    // The expected line is computed from the records, with the image counts added up over all of
    // them, so the test holds for a corpus of any size.
    EXPECT_EQ(BatchSummary(parallel.err),
              "giffilter: " + Grouped(files.size()) + " files: " + Grouped(verdicts["clean"]) + " clean, " +
                  Grouped(verdicts["warned"]) + " with warnings, " + Grouped(verdicts["failed"]) + " failed; " +
                  Grouped(std::accumulate(
                      objects.begin(), objects.end(), uint64_t{0},
                      [](uint64_t sum, const json& o) { return sum + o.at("imageCount").get<uint64_t>(); })) +
                  " images");

    const ToolRun serial = Run("info --json -j 1 " + Quoted(corpus));
    EXPECT_EQ(serial.status, parallel.status);
    EXPECT_EQ(serial.out, parallel.out);
    EXPECT_EQ(Diagnostics(serial.err), Diagnostics(parallel.err));
    EXPECT_EQ(BatchSummary(serial.err), BatchSummary(parallel.err));
}

// Three images with distinct values in each field, the middle one without pixels. A value taken
// from the wrong image or the wrong extension would show as one of the other numbers.
TEST_F(CliTest, InfoGivesTheScreenTheLoopCountAndEachImagesDescriptorAndControl) {
    gifw::GifWriter w;
    // Background index 2, aspect byte 49 and a sorted table: values unlike the defaults, so that a
    // field not read cannot pass.
    w.Screen(10, 8, {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {0, 0, 0}}).ScreenFields(2, 49, true);
    // The loop count follows the leading 1 as two bytes, low byte first: 3, 0 is 3.
    w.Application("NETSCAPE", "2.0", {{1, 3, 0}});
    w.Gce(false, 0, 4, 25, 2).WriteImage(Solid(5, 4, 4, 3, 1));
    // No pixels: the filter steps over it, and so does the placement, with its extension.
    w.Gce(false, 0, 4, 99, 1).WriteImage(Solid(0, 0, 0, 3, 0));
    gifw::Image interlaced = Solid(1, 1, 2, 9, 2);
    interlaced.interlaced = true;
    // Eight entries where the global table has four, so the report shows which of the two tables
    // was used for this image.
    interlaced.localTable = gifw::Ramp(8);
    interlaced.sortedTable = true;
    w.Gce(true, 3, 4, 7, 3).WriteImage(interlaced).Trailer();
    const fs::path placed = dir_ / "placed.gif";
    WriteGifw(placed, w.GetBytes());

    const ToolRun text = Run("info " + Quoted(placed));
    EXPECT_EQ(text.status, 0) << text.err;
    const std::vector<std::string> got = Lines(text.out);
    // The screen, image 0, the loop count, image 1 and the file's summary. The image without
    // pixels has no line, and the next one takes number 1.
    ASSERT_EQ(got.size(), 5u) << text.out;
    // The ratio comes from the aspect byte as (49 + 15) / 64 = 1.000. Background 2 is the table's
    // third colour, blue, hence 0000ff.
    EXPECT_EQ(got[0],
              placed.string() +
                  ": GIF89a, 10x8, global table of 4 entries (sorted), background 2 (0000ff), colour resolution 8 "
                  "bits, aspect ratio 1.000 (byte 49)");
    EXPECT_NE(got[1].find("image 0: 4x3 at 5,4 on 10x8, 4 bpp, 4 entries, "), std::string::npos) << got[1];
    EXPECT_NE(got[1].find(", delay 25, disposal 2, minimum code size 2, "), std::string::npos) << got[1];
    EXPECT_EQ(got[2], "  loop count: 3");
    EXPECT_NE(got[3].find("image 1: 2x9 at 1,1 on 10x8, 4 bpp, 8 entries (local table, sorted), "), std::string::npos)
        << got[3];
    EXPECT_NE(got[3].find(", interlaced, delay 7, disposal 3, minimum code size 3, "), std::string::npos) << got[3];

    const ToolRun result = Run("info --json " + Quoted(placed));
    const std::vector<json> objects = JsonLines(result.out);
    ASSERT_EQ(objects.size(), 1u);
    const json& file = objects[0];
    EXPECT_EQ(file["version"], "89a");
    EXPECT_EQ(file["canvas"], (json{{"width", 10}, {"height", 8}}));
    EXPECT_EQ(file["colourResolution"], 8);
    EXPECT_EQ(file["aspectRatio"], 49);
    EXPECT_EQ(file["background"], (json{{"index", 2}, {"colour", {0, 0, 255}}}));
    EXPECT_EQ(file["globalTable"], (json{{"entries", 4}, {"sorted", true}}));
    EXPECT_EQ(file["loopCount"], 3);
    EXPECT_EQ(file["bytesAfterTrailer"], 0);
    // The same two images as in the text, so the one without pixels takes no place in the list
    // either.
    ASSERT_EQ(file["images"].size(), 2u);
    const struct {
        int left, top, delay, disposal;
        bool interlaced;
        int minCodeSize;
        json localTable;
    } expected[] = {{5, 4, 25, 2, false, 2, nullptr}, {1, 1, 7, 3, true, 3, {{"entries", 8}, {"sorted", true}}}};
    // The count was asserted above, so both indices exist in the record as well as in the table.
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const json& image = file["images"][i];
        EXPECT_EQ(image["left"], expected[i].left);
        EXPECT_EQ(image["top"], expected[i].top);
        EXPECT_EQ(image["delay"], expected[i].delay);
        EXPECT_EQ(image["disposal"], expected[i].disposal);
        EXPECT_EQ(image["interlaced"], expected[i].interlaced);
        EXPECT_EQ(image["minCodeSize"], expected[i].minCodeSize);
        EXPECT_EQ(image["localTable"], expected[i].localTable);
    }

    // No global table, and so no background colour; an old version; bytes after the trailer.
    gifw::GifWriter still("GIF87a");
    gifw::Image local = Solid(0, 0, 3, 3, 1);
    local.localTable = {{0, 0, 0}, {9, 9, 9}};
    // The empty list leaves out the global table and the 5 is the colour resolution. The three raw
    // bytes come after the trailer, which is what the warning counts.
    still.Screen(3, 3, {}, -1, 5).WriteImage(local).Trailer().Raw({'x', 'y', 'z'});
    const fs::path stillGif = dir_ / "still.gif";
    WriteGifw(stillGif, still.GetBytes());
    const ToolRun stillText = Run("info " + Quoted(stillGif));
    // Bytes after the trailer are a warning and do not change the status.
    EXPECT_EQ(stillText.status, 0);
    EXPECT_EQ(Lines(stillText.out).at(0),
              stillGif.string() +
                  ": GIF87a, 3x3, no global table, background 0 (no "
                  "colour), colour resolution 5 bits, no aspect ratio");
    EXPECT_EQ(stillText.err, "giffilter: " + stillGif.string() + ": warning: 3 bytes follow the trailer\n");
    const json plain = JsonLines(Run("info --json " + Quoted(stillGif)).out).at(0);
    EXPECT_EQ(plain["version"], "87a");
    EXPECT_EQ(plain["globalTable"], nullptr);
    // The index is still known from the screen descriptor, but without a global table there is no
    // colour to give for it.
    EXPECT_EQ(plain["background"], (json{{"index", 0}, {"colour", nullptr}}));
    EXPECT_EQ(plain["bytesAfterTrailer"], 3);
    EXPECT_EQ(plain["warnings"], json{"3 bytes follow the trailer"});
    EXPECT_EQ(plain["loopCount"], nullptr);
    // There is no control extension in this file, so delay and disposal are reported as 0 and not
    // as null.
    EXPECT_EQ(plain["images"][0]["delay"], 0);
    EXPECT_EQ(plain["images"][0]["disposal"], 0);
    EXPECT_EQ(plain["images"][0]["localTable"], (json{{"entries", 2}, {"sorted", false}}));

    const fs::path porsche = fs::path(GIFFILTER_CORPUS_DIR) / "giflib" / "pic" / "porsche.gif";
    // Without the corpus this last check is left out and the rest of the test still counts.
    if (fs::exists(porsche)) {
        EXPECT_EQ(Run("info " + Quoted(porsche)).err,
                  "giffilter: " + porsche.string() + ": warning: 631 bytes follow the trailer\n")
            << "gifsicle's \"trailing garbage\"";
    }
}

// Cuts one file at four places after its first image. Each cut must give status 0, a single
// warning that says where the file ends, and a report that still holds the first image.
TEST_F(CliTest, AFileCutAnywhereAfterItsFirstImageIsATruncationWarning) {
    gifw::GifWriter w;
    w.Screen(16, 16, {{0, 0, 0}, {255, 255, 255}, {255, 0, 0}, {0, 255, 0}});
    gifw::Image first = Solid(0, 0, 16, 16, 1);
    w.WriteImage(first);
    w.Comment("between the images");
    gifw::Image second;
    second.width = 16;
    second.height = 16;
    second.localTable = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}};
    // Row 0 repeats 0, 3, 2, 1 and each row after it starts one step further on (row 1: 1, 0, 3,
    // 2), so neighbouring rows differ.
    for (uint16_t i = 0; i < 256; ++i) {
        second.pixels.push_back(static_cast<uint16_t>((i * 7 + i / 16) % 4));
    }
    // Small sub-blocks split the data into several, so that there is a third one to cut in.
    second.blockSizes = {8};
    w.WriteImage(second).Trailer();
    // The writer's own record of where each part of the second image begins. The cuts are placed
    // from it and not by counted offsets.
    const gifw::ImageMarks& marks = w.Images()[1];
    // The comment starts where the first image ends.
    const size_t commentAt = w.Images()[0].endPos;
    // A comment's text begins 3 bytes in, so commentAt + 4 keeps one letter. A descriptor takes 10
    // bytes with its separator, so + 3 falls inside it and + 12 two bytes into the table of 12
    // after it. The last cut is inside the third sub-block. A cut in the colour table is reported
    // as one in the descriptor.
    const struct {
        const char* where;
        size_t size;
        std::string warning;
    } cases[] = {
        {"inside the comment", commentAt + 4,
         "truncated: the file ends inside an extension block after image 0; image 0 is whole"},
        {"inside the descriptor", marks.descPos + 3,
         "truncated: the file ends inside the descriptor of image 1; image 0 is whole"},
        {"inside the colour table", marks.descPos + 12,
         "truncated: the file ends inside the descriptor of image 1; image 0 is whole"},
        {"inside the data", marks.blockPos.at(2) + 3, "truncated: image 1 "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        WriteGifw(dir_ / "cut.gif", w.Cut(c.size));
        const ToolRun result = Run("info " + Quoted(dir_ / "cut.gif"));
        EXPECT_EQ(result.status, 0) << "a cut is a warning, as other early ends are: " << result.err;
        const std::vector<std::string> err = Lines(result.err);
        ASSERT_EQ(err.size(), 1u) << result.err;
        // Only the start is compared: for the cut inside the data, the text after "image 1" tells
        // how far it decoded.
        EXPECT_EQ(err[0].rfind("giffilter: " + (dir_ / "cut.gif").string() + ": warning: " + c.warning, 0), 0u)
            << err[0];
        EXPECT_NE(result.out.find("image 0: 16x16"), std::string::npos) << result.out;
    }
    // The 6 bytes of signature and 3 of the 7 of the screen descriptor: there is no canvas yet, so
    // this cut is a failure and not a warning.
    WriteGifw(dir_ / "cut.gif", w.Cut(9));
    const ToolRun header = Run("info " + Quoted(dir_ / "cut.gif"));
    EXPECT_EQ(header.status, 1) << "no image at all";
    EXPECT_NE(header.err.find("truncated: the file ends inside its header"), std::string::npos) << header.err;
}

// One folder that cannot be listed and one file that cannot be opened stand among readable files.
// Each must get its own error record, and the walk must still reach the files after them.
TEST_F(CliTest, AFolderWalkReportsWhatItCannotReadAndGoesOn) {
    // Root reads everything: the tool runs as nobody then.
    const bool root = geteuid() == 0;
    if (root && std::system("command -v setpriv >/dev/null") != 0) {
        GTEST_SKIP() << "root without setpriv: no way to meet an unreadable folder";
    }
    const fs::path tree = dir_ / "tree";
    fs::create_directories(tree / "a" / "closed");
    fs::create_directories(tree / "b");
    WriteGif(tree / "a" / "one.gif", {{2, 2, DistinctPalette(2), {0, 1, 1, 0}}});
    WriteGif(tree / "a" / "closed" / "hidden.gif", {{2, 2, DistinctPalette(2), {0, 1, 1, 0}}});
    WriteGif(tree / "b" / "locked.gif", {{2, 2, DistinctPalette(2), {0, 1, 1, 0}}});
    WriteGif(tree / "b" / "two.gif", {{2, 2, DistinctPalette(2), {0, 1, 1, 0}}});
    fs::permissions(dir_, fs::perms::all);
    // Opens the whole tree to other users first, so that the two entries closed below are the only
    // ones the tool cannot read. They must be closed after this loop, as it has to enter the
    // folder itself.
    for (const auto& entry : fs::recursive_directory_iterator(tree)) {
        fs::permissions(entry.path(),
                        entry.is_directory() ? fs::perms::all : fs::perms::owner_all | fs::perms::others_read);
    }
    fs::permissions(tree, fs::perms::all);
    fs::permissions(tree / "a" / "closed", fs::perms::none);
    fs::permissions(tree / "b" / "locked.gif", fs::perms::none);
    // nobody may not reach the build tree (a clone in a private temporary folder):
    // the tool runs from a copy beside the tree, its libraries with it: the host
    // layer by its soname, the filter by the name the tool loads it by.
    std::string tool = kTool;
    if (root) {
        const fs::path copy = dir_ / "tool";
        fs::create_directory(copy);
        for (const char* name : {"giffilter", GIFFILTER_HOST_SONAME, "libgiffilter.so"})
            fs::copy_file(fs::path(GIFFILTER_BUILD_DIR) / name, copy / name);
        // The user nobody has to enter the folder to start the tool and load the libraries from
        // it.
        fs::permissions(copy, fs::perms::all);
        tool = (copy / "giffilter").string();
    }
    // The library path makes the loader look in the copy first. Empty when the test does not run
    // as root, and the tool then starts directly.
    const std::string as = root
        ? "LD_LIBRARY_PATH='" + (dir_ / "tool").string() + "' setpriv --reuid=nobody --regid=nogroup --clear-groups "
        : "";
    const ToolRun result = Shell(as + "'" + tool + "' info --json " + Quoted(tree), dir_ / "walk.err");
    // Opens the folder again, so that its contents can be listed and deleted afterwards. It stands
    // before the checks, so a failing one cannot skip it.
    fs::permissions(tree / "a" / "closed", fs::perms::owner_all);
    EXPECT_EQ(result.status, 1);
    std::map<std::string, json> records;
    for (const json& object : JsonLines(result.out)) {
        // Keyed by path, so that each file's record can be looked up below whatever its place in
        // the output.
        records[object.at("file").get<std::string>()] = object;
    }
    const std::string closed = (tree / "a" / "closed").string(), locked = (tree / "b" / "locked.gif").string();
    // The two readable files, the closed folder and the locked file. hidden.gif has no record,
    // since the tool could not learn of it.
    EXPECT_EQ(records.size(), 4u) << result.out;
    EXPECT_TRUE(records[(tree / "a" / "one.gif").string()]["ok"]);
    EXPECT_TRUE(records[(tree / "b" / "two.gif").string()]["ok"]) << "the walk goes on past the folder";
    EXPECT_EQ(records[closed]["error"], "cannot list directory: Permission denied");
    EXPECT_EQ(records[locked]["error"], "cannot open: Permission denied");
    EXPECT_EQ(Diagnostics(result.err),
              (std::vector<std::string>{"giffilter: " + closed + ": cannot list directory: Permission denied",
                                        "giffilter: " + locked + ": cannot open: Permission denied"}));
}

// The huge image follows a small one, so the test sees both that the small one is rendered and
// that the huge one is refused from its declared size. The limits on the canvas are tried after
// that, each with its own message.
TEST_F(CliTest, MaxPixelsRefusesAHugeImageWithoutDecodingIt) {
    // 65535x65535 declared by a few bytes of codes: clear, then the end code.
    gifw::GifWriter w;
    w.Screen(65535, 65535, {{0, 0, 0}, {255, 255, 255}});
    gifw::Image small = Solid(0, 0, 2, 2, 1);
    w.WriteImage(small);
    w.WriteImage(gifw::EndedAtOnce(65535, 65535)).Trailer();
    WriteGifw(dir_ / "huge.gif", w.GetBytes());

    // 65535 * 65535 is 4294836225 pixels, far above the default limit of 268435456, which is 16384
    // * 16384.
    const ToolRun render = Run("render " + Quoted(dir_ / "huge.gif"));
    EXPECT_EQ(render.status, 1);
    EXPECT_EQ(Lines(render.err),
              std::vector<std::string>{"giffilter: " + (dir_ / "huge.gif").string() +
                                       ": image 1, 65535x65535 (4294836225 pixels) is above --max-pixels 268435456;"
                                       " neither it nor any image after it is rendered"});
    EXPECT_EQ(Written(), std::vector<std::string>{"huge-0.png"}) << "the image before it is rendered";

    // A limit of 3 is below even the 4 pixels of the first image, so nothing is rendered at all.
    const ToolRun low = Run("render --max-pixels 3 -o low " + Quoted(dir_ / "huge.gif"));
    EXPECT_EQ(low.status, 1);
    EXPECT_NE(low.err.find("image 0, 2x2 (4 pixels) is above --max-pixels 3"), std::string::npos) << low.err;
    EXPECT_FALSE(fs::exists(out_ / "low" / "huge-0.png"));

    // Coalesced frames have the size of the canvas, so the canvas is judged before any frame. Its
    // limit on the side comes first.
    const ToolRun limit = Run("render --coalesce -o frames " + Quoted(dir_ / "huge.gif"));
    EXPECT_EQ(limit.status, 1);
    EXPECT_EQ(Lines(limit.err),
              std::vector<std::string>{"giffilter: " + (dir_ / "huge.gif").string() +
                                       ": the canvas, 65535x65535, is past the limit of 16384 a "
                                       "side; no frame is rendered"});
    // With the side's limit raised to 65535 the canvas passes it, and is then stopped by the limit
    // on pixels: raising one does not lift the other.
    const ToolRun canvas = Run("render --coalesce --max-canvas 65535 -o frames " + Quoted(dir_ / "huge.gif"));
    EXPECT_EQ(canvas.status, 1);
    EXPECT_NE(canvas.err.find("the canvas, 65535x65535 (4294836225 pixels) is above --max-pixels 268435456"),
              std::string::npos)
        << canvas.err;
    EXPECT_EQ(Run("info " + Quoted(dir_ / "huge.gif")).status, 0) << "info decodes no pixels and has no limit";
}

// The same files are fed by name, through a pipe and from lists, and the output by name is the
// reference for the others.
TEST_F(CliTest, StandardInputAndFilesFromFeedABatch) {
    WriteGif(dir_ / "a.gif", {{2, 2, DistinctPalette(2), {0, 1, 1, 0}}});
    WriteGif(dir_ / "b.gif", {{3, 1, DistinctPalette(4), {0, 1, 2}}});
    const std::string a = Quoted(dir_ / "a.gif"), b = Quoted(dir_ / "b.gif");
    const ToolRun byName = Run("info " + a + " " + b);
    ASSERT_EQ(byName.status, 0);

    const ToolRun piped = Shell("cat " + a + " | '" + kTool + "' info -", dir_ / "e.txt");
    EXPECT_EQ(piped.status, 0) << piped.err;
    const std::string aName = (dir_ / "a.gif").string();
    // a.gif's lines: the screen's, the image's and the file's summary.
    std::string aOut, aPiped;
    // The reference run covers both files and a.gif comes first, so its three lines are the first
    // three. For the piped run only the name at their start changes, to "-".
    for (size_t i = 0; i < 3; ++i) {
        aOut += Lines(byName.out).at(i) + "\n";
        aPiped += "-" + Lines(byName.out)[i].substr(aName.size()) + "\n";
    }
    EXPECT_EQ(piped.out, aPiped);
    EXPECT_EQ(
        Shell("cat " + a + " | '" + kTool + "' render -o '" + (out_ / "in").string() + "' -", dir_ / "e.txt").status,
        0);
    // The report calls the input "-", but the picture is named after stdin.
    EXPECT_TRUE(fs::exists(out_ / "in" / "stdin-0.png"));

    // The empty line between the names must be skipped and not taken for a file without a name.
    WriteBytes(dir_ / "list.txt", (dir_ / "a.gif").string() + "\n\n" + (dir_ / "b.gif").string() + "\n");
    EXPECT_EQ(Run("info --files-from " + Quoted(dir_ / "list.txt")).out, byName.out);
    // a.gif is named twice, once as an argument and once in the list, and is reported twice:
    // inputs are not made unique. Here the list itself comes from standard input.
    EXPECT_EQ(Run("info " + a + " --files-from - <" + Quoted(dir_ / "list.txt")).out, aOut + byName.out)
        << "the list comes after the arguments";
}

// Several processes write to one pipe at once. If their records could mix, some lines would not be
// valid JSON; if any were lost or doubled, the sorted lines would differ from those of a single
// run.
TEST_F(CliTest, BatchesSideBySideIntoOnePipeGiveWholeRecords) {
    const fs::path corpus = GIFFILTER_CORPUS_DIR;
    if (!fs::is_directory(corpus)) {
        std::fprintf(stderr, "*** SKIPPED: no corpus at %s\n", corpus.c_str());
        GTEST_SKIP() << "no corpus at " << corpus;
    }
    const ToolRun serial = Run("info --json -j 1 " + Quoted(corpus));
    // Sorted, because the order in which parallel processes finish is not fixed. Only the set of
    // lines can be compared.
    const std::vector<std::string> expected = [&] {
        std::vector<std::string> sorted = Lines(serial.out);
        std::sort(sorted.begin(), sorted.end());
        return sorted;
    }();
    ASSERT_FALSE(expected.empty());
    const std::string find = "find " + Quoted(corpus) + " -type f";
    // With xargs, up to four processes run at a time with 50 files each. The second entry is one
    // process that reads the whole list, which checks that a list gives the same records as the
    // folder.
    std::vector<std::pair<std::string, std::string>> batches = {
        {"xargs -P4", find + " -print0 | xargs -0 -P4 -n50 '" + kTool + "' info --json -j1"},
        {"files-from", find + " | '" + kTool + "' info --json --files-from -"},
    };
    // The two further ways need GNU parallel; without it the first two are still checked.
    if (std::system("command -v parallel >/dev/null") == 0) {
        batches.push_back({"parallel", find + " | parallel -j4 -X -n50 '" + kTool + "' info --json -j1"});
        batches.push_back(
            {"parallel --pipe", find + " | parallel --pipe -N100 -j4 '" + kTool + "' info --json -j1 --files-from -"});
    } else {
        std::fprintf(stderr, "*** SKIPPED: GNU parallel is not installed (scripts/setup.sh installs it)\n");
    }
    for (const auto& [name, command] : batches) {
        SCOPED_TRACE(name);
        const ToolRun result = Shell(command, dir_ / "batch.err");
        std::vector<std::string> got = Lines(result.out);
        for (const std::string& line : got) {
            // A record with another process's text in its middle does not parse. Only the first
            // 200 characters are shown, as a record can be long.
            EXPECT_TRUE(json::accept(line)) << "a broken record: " << line.substr(0, 200);
        }
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, expected);
    }
}

// Each command runs on the same folder without and with --gif-only. Without it the two other files
// are errors and the status is 1; with it they are counted in one line, the status is 0 and the
// picture's report is all there is.
TEST_F(CliTest, GifOnlySkipsFilesThatAreNotGifsWithOneLineForAll) {
    const fs::path folder = dir_ / "mixed";
    fs::create_directories(folder / "deep");
    WriteGif(folder / "picture", {kSmall}); // a GIF by its bytes, whatever its name
    WriteBytes(folder / "picture.png", "\x89PNG\r\n\x1a\n");
    // Two letters of the signature are not enough, so a file shorter than the signature must be
    // judged as well.
    WriteBytes(folder / "deep" / "notes.txt", "GI");
    const std::string gif = (folder / "picture").string();
    const struct {
        const char* command;
        std::vector<std::string> out; // as far as they go: a line's start
    } cases[] = {
        {"info", {gif + ": GIF89a", gif + " image 0: 2x2", gif + ": 1 image"}},
        {"info --json", {"{\"file\":\"" + gif + "\",\"ok\":true"}},
        {"render -o png", {gif + ": GIF89a", gif + " image 0: 2x2", gif + ": 1 image"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        const ToolRun all = Run(std::string(c.command) + " " + Quoted(folder));
        EXPECT_EQ(all.status, 1);
        EXPECT_EQ(
            Diagnostics(all.err),
            (std::vector<std::string>{"giffilter: " + (folder / "deep" / "notes.txt").string() + ": not a GIF file",
                                      "giffilter: " + (folder / "picture.png").string() + ": not a GIF file"}));

        const ToolRun gifs = Run(std::string(c.command) + " --gif-only " + Quoted(folder));
        EXPECT_EQ(gifs.status, 0);
        // The whole of stderr: with two of the three files skipped, one is left and there is no
        // batch summary.
        EXPECT_EQ(gifs.err, "giffilter: skipped 2 files that are not GIFs\n");
        const std::vector<std::string> out = Lines(gifs.out);
        ASSERT_EQ(out.size(), c.out.size()) << gifs.out;
        for (size_t i = 0; i < out.size(); ++i) {
            // The table holds only the start of each line, so the details after it can change
            // without touching this test.
            EXPECT_EQ(out[i].rfind(c.out[i], 0), 0u) << out[i];
        }
    }
    EXPECT_TRUE(fs::exists(out_ / "png" / "picture-0.png"));
    // One skipped file takes the singular, and naming a file directly does not exempt it from
    // being skipped.
    EXPECT_EQ(Run("info --gif-only " + Quoted(folder / "picture.png")).err,
              "giffilter: skipped 1 file that is not a GIF\n");
}

// FIFOs and pipes have no size to ask for and cannot be rewound, so a command that needs either
// would fail here. Each command's output on the plain file is the reference, with the names made
// equal first.
TEST_F(CliTest, InputsThatAreNotRegularFilesAreReadAsStreams) {
    WriteGif(dir_ / "a.gif", {kSmall});
    WriteXmpGif(dir_ / "xmp.gif");
    const std::string tool = "'" + kTool + "' ";
    const fs::path fifo = dir_ / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        const char* command;
        const char* file;
    } commands[] = {{"info", "a.gif"},
                    {"info --json", "a.gif"},
                    {"trace", "a.gif"},
                    {"xmp", "xmp.gif"},
                    {"render -o png", "a.gif"}};
    for (const auto& c : commands) {
        SCOPED_TRACE(c.command);
        const std::string gif = Quoted(dir_ / c.file);
        const ToolRun plain = Run(std::string(c.command) + " " + gif);
        ASSERT_EQ(plain.status, 0) << plain.err;
        // What the tool prints of a file is the same read from a FIFO or a pipe, but for its name.
        std::string expected = plain.out;
        // Replaces the path wherever it appears. The loop ends because the replacement does not
        // contain the path.
        for (size_t at; (at = expected.find((dir_ / c.file).string())) != std::string::npos;) {
            expected.replace(at, (dir_ / c.file).string().size(), "NAME");
        }
        // The writer to the FIFO runs in the background, since opening a FIFO to write waits for a
        // reader. In the foreground the tool would not be started.
        const struct {
            std::string feed;
            std::string name;
        } streams[] = {{"cat " + gif + " >" + Quoted(fifo) + " & ", fifo.string()},
                       {"cat " + gif + " | ", "/dev/stdin"}};
        for (const auto& stream : streams) {
            SCOPED_TRACE(stream.name);
            // The braces hold the feed and the tool together for both forms: a background job and
            // then the tool, or a pipeline into it. The cd puts the pictures under out_, where the
            // checks at the end look.
            const ToolRun read =
                Shell("cd " + Quoted(out_) + " && { " + stream.feed + tool + c.command + " " + stream.name + "; }",
                      dir_ / "e.txt");
            EXPECT_EQ(read.status, 0) << read.err;
            std::string got = read.out;
            for (size_t at; (at = got.find(stream.name)) != std::string::npos;) {
                got.replace(at, stream.name.size(), "NAME");
            }
            EXPECT_EQ(got, expected);
        }
    }
    // Pictures are named after the stream's own name: fifo for the FIFO and stdin for /dev/stdin.
    EXPECT_TRUE(fs::exists(out_ / "png" / "fifo-0.png"));
    EXPECT_TRUE(fs::exists(out_ / "png" / "stdin-0.png"));
}

// Inputs that are empty, too short or of another format must give the same single line in each
// command, with nothing written.
TEST_F(CliTest, AFileThatDoesNotBeginWithGifIsNotAGifFile) {
    const struct {
        const char* name;
        std::string bytes;
    } files[] = {{"empty", ""}, {"two-bytes.txt", "hi"}, {"almost.gif", "GI"}, {"png.gif", "\x89PNG\r\n\x1a\n"}};
    for (const auto& f : files) {
        WriteBytes(dir_ / f.name, f.bytes);
    }
    for (const std::string command : {"info", "info --json", "render", "trace", "xmp"}) {
        for (const auto& f : files) {
            SCOPED_TRACE(command + " " + f.name);
            const ToolRun result = Run(command + " " + Quoted(dir_ / f.name));
            EXPECT_EQ(result.status, 1);
            EXPECT_EQ(result.err, "giffilter: " + (dir_ / f.name).string() + ": not a GIF file\n");
        }
        // /dev/null ends at once and /dev/zero does not end at all. So the tool must decide from
        // the first bytes: one that read its input to the end first would not return here.
        for (const char* device : {"/dev/null", "/dev/zero"}) {
            SCOPED_TRACE(command + " " + device);
            EXPECT_EQ(Run(command + " " + device).err, "giffilter: " + std::string(device) + ": not a GIF file\n");
        }
    }
    for (const auto& f : files) {
        SCOPED_TRACE("compare " + std::string(f.name));
        // The same bad file is given twice and only one line is expected, so the first failure
        // ends the comparison. Its status is 2, where the other commands give 1.
        const ToolRun result = Run("compare " + Quoted(dir_ / f.name) + " " + Quoted(dir_ / f.name));
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.err, "giffilter: " + (dir_ / f.name).string() + ": not a GIF file\n");
    }
    EXPECT_EQ(Written(), std::vector<std::string>{});
}

// Four files without an image to show go through all the commands. They are reported with their
// screen and a count of 0 although the filter answers that they are not GIFs, and only the cut one
// fails. A file cut before its screen is complete is a failure everywhere.
TEST_F(CliTest, AGifWithNoImageIsADocumentOfNoImagesNotAFailure) {
    const gifw::Palette two = {{0, 0, 0}, {255, 255, 255}};
    gifw::GifWriter bare;
    bare.Screen(7, 5, two).Trailer();
    gifw::GifWriter looping;
    looping.Screen(7, 5, two).Application("NETSCAPE", "2.0", {{1, 0, 0}}).Comment("nothing to see").Trailer();
    gifw::GifWriter noPixels; // the filter steps over an image of width 0, and says so
    noPixels.Screen(7, 5, two).WriteImage(Solid(0, 0, 0, 3, 0)).Trailer();
    gifw::GifWriter cut; // ends inside the comment: what came after it is lost
    cut.Screen(7, 5, two).Comment("cut short here");
    // The offset in the note is the descriptor's: the table ends at byte 19, where the separator
    // stands, and the descriptor's fields start at 20. For the cut file status and strict are both
    // 1, since a failure outranks the 3 that a note gives under --strict. A loop count of 0 means
    // forever, and null that the file has none.
    const struct {
        const char* name;
        gifw::Bytes bytes;
        int status, strict;
        json loopCount;
        std::vector<std::string> notes; // kinds, as the JSON names them
        std::string warning;            // the first line on stderr, after "giffilter: FILE: "
    } cases[] = {
        {"bare", bare.GetBytes(), 0, 0, nullptr, {}, ""},
        {"looping", looping.GetBytes(), 0, 0, 0, {}, ""},
        {"no-pixels",
         noPixels.GetBytes(),
         0,
         3,
         nullptr,
         {"image without pixels stepped over"},
         "warning: note: image at byte 20 stepped over: it has no pixels"},
        // Its missing trailer is a note the truncation line stands for.
        {"cut",
         cut.Cut(cut.GetBytes().size() - 3),
         1,
         1,
         nullptr,
         {"no trailer"},
         "truncated: the file ends inside an extension block before the first image; no image is whole"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path gif = dir_ / (std::string(c.name) + ".gif");
        WriteGifw(gif, c.bytes);
        const std::string file = gif.string();
        const std::vector<std::string> err = c.warning.empty()
            ? std::vector<std::string>{}
            : std::vector<std::string>{"giffilter: " + file + ": " + c.warning};
        const std::string screen = file +
            ": GIF89a, 7x5, global table of 2 entries, background 0 (000000), colour "
            "resolution 8 bits, no aspect ratio\n";
        const std::string summary =
            file + ": 0 images, 0.00 s, " + (c.loopCount.is_null() ? "no loop" : "loop count 0 (forever)");
        // Each file begins with GIF, so --gif-only must not skip it and the results stay the same.
        for (const std::string options : {"", "--gif-only "}) {
            SCOPED_TRACE(options);
            const ToolRun text = Run("info " + options + Quoted(gif));
            EXPECT_EQ(text.status, c.status);
            EXPECT_EQ(text.out, screen + summary + "\n");
            EXPECT_EQ(Lines(text.err), err);
            EXPECT_EQ(Run("info --strict " + options + Quoted(gif)).status, c.strict);

            const ToolRun record = Run("info --json " + options + Quoted(gif));
            const std::vector<json> objects = JsonLines(record.out);
            ASSERT_EQ(objects.size(), 1u) << record.out;
            const json& o = objects[0];
            // The cut file is not ok, yet its canvas and counts are given, as the screen was read
            // before the file ended.
            EXPECT_EQ(o["ok"], c.status == 0) << o;
            EXPECT_EQ(o["openStatus"], GF_OPEN_NOT_GIF) << "the filter's answer, as it gave it";
            EXPECT_EQ(o["canvas"], (json{{"width", 7}, {"height", 5}}));
            EXPECT_EQ(o["loopCount"], c.loopCount);
            EXPECT_EQ(o["imageCount"], 0);
            EXPECT_EQ(o["durationMs"], 0);
            EXPECT_EQ(o["images"], json::array());
            std::vector<std::string> kinds;
            for (const json& note : o["notes"]) {
                kinds.push_back(note["kind"]);
            }
            EXPECT_EQ(kinds, c.notes) << o;
        }
        const ToolRun render = Run("render -o png " + Quoted(gif));
        EXPECT_EQ(render.status, c.status);
        EXPECT_EQ(render.out, screen + summary + "\n");
        // The render succeeds for the first three files, but there is no image to make a picture
        // of.
        EXPECT_FALSE(fs::exists(out_ / "png" / (std::string(c.name) + "-0.png")));
        const ToolRun trace = Run("trace " + Quoted(gif));
        EXPECT_EQ(trace.status, c.status);
        EXPECT_EQ(Lines(trace.out).at(0), "VwStreamOpen " + file + " -> 9 (not a GIF file, or no image in it)");
        EXPECT_EQ(Lines(trace.err), err);
        // The cut file too compares as identical with itself, with status 0, though info fails on
        // it.
        const ToolRun same = Run("compare " + Quoted(gif) + " " + Quoted(gif));
        EXPECT_EQ(same.status, 0) << same.err;
        EXPECT_EQ(same.out, "identical: 0 images\n");
        const ToolRun xmp = Run("xmp " + Quoted(gif));
        EXPECT_EQ(xmp.status, 1);
        // The last line, because a file's own warning can come before it.
        EXPECT_EQ(Lines(xmp.err).back(), "giffilter: " + file + ": no XMP packet the filter can give a host");
    }

    // Cut inside its header, a GIF has no screen to show: that is a failure, in every command.
    const fs::path header = dir_ / "header.gif";
    // Three bytes into the screen descriptor, so the size of the canvas is not complete.
    WriteGifw(header, bare.Cut(9));
    const std::string failure =
        "giffilter: " + header.string() + ": truncated: the file ends inside its header; no image is whole\n";
    for (const std::string command : {"info", "info --gif-only", "render", "trace", "xmp"}) {
        SCOPED_TRACE(command);
        const ToolRun result = Run(command + " " + Quoted(header));
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, failure);
    }
    const ToolRun compared = Run("compare " + Quoted(header) + " " + Quoted(header));
    EXPECT_EQ(compared.status, 2);
    EXPECT_EQ(compared.err, failure);
    // Null where the files above have a canvas: nothing of the screen is guessed from the bytes
    // that are there.
    EXPECT_EQ(JsonLines(Run("info --json " + Quoted(header)).out).at(0)["canvas"], nullptr);
}

// JSON text must be UTF-8, but a file's name can hold any bytes. Such a name is given twice:
// readable, with replacement characters, and exactly, as hexadecimal in fileBytes, from which the
// path must come back byte for byte.
TEST_F(CliTest, JsonKeepsAFileNameThatIsNotUtf8InItsBytes) {
    // The first two are valid. The others each break UTF-8 in their own way: a byte it does not
    // use, an overlong form, an encoded surrogate, and a sequence that stops before its last byte.
    const struct {
        std::string name;
        bool utf8;
    } names[] = {
        {"plain.gif", true},
        {"caf\xc3\xa9 \xf0\x9f\x8e\x9e.gif", true},
        {"n\xff.gif", false},
        {"over\xc0\xaflong.gif", false},
        {"sur\xed\xa0\x80.gif", false},
        {"cut\xe2\x82.gif", false},
    };
    const fs::path folder = dir_ / "names";
    fs::create_directory(folder);
    for (const auto& n : names) {
        WriteGif(folder / n.name, {kSmall});
    }
    // Two digits make one byte: 6eff gives n and then 0xff.
    const auto fromHex = [](const std::string& hex) {
        std::string bytes;
        for (size_t i = 0; i + 1 < hex.size(); i += 2) {
            bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
        }
        return bytes;
    };
    const std::vector<json> walked = JsonLines(Run("info --json " + Quoted(folder)).out);
    ASSERT_EQ(walked.size(), std::size(names));
    for (const auto& n : names) {
        // Writing out invalid UTF-8 makes the library throw, so the trace asks it to put
        // replacement characters in instead.
        SCOPED_TRACE(json(n.name).dump(-1, ' ', true, json::error_handler_t::replace));
        const std::string path = (folder / n.name).string();
        const json info = JsonLines(Run("info --json " + Quoted(path)).out).at(0);
        const json trace = JsonLines(Run("trace --json " + Quoted(path)).out).at(0);
        for (const json& object : {info, trace}) {
            // The key is there only when it is needed, so a reader can take its absence to mean
            // that file is exact.
            EXPECT_EQ(object.contains("fileBytes"), !n.utf8) << object;
            if (n.utf8) {
                EXPECT_EQ(object["file"], path);
            } else {
                EXPECT_EQ(fromHex(object["fileBytes"].get<std::string>()), path);
                EXPECT_NE(object["file"].get<std::string>().find("\xef\xbf\xbd"), std::string::npos) << "U+FFFD shown";
            }
        }
        // Searched for rather than indexed, as the walk's order is the sorted one and not the
        // table's. It shows that names found in a folder are treated like names given.
        EXPECT_TRUE(std::any_of(walked.begin(), walked.end(), [&](const json& object) {
            return (object.contains("fileBytes") ? fromHex(object["fileBytes"].get<std::string>())
                                                 : object["file"].get<std::string>()) == path;
        }));
    }
}

// Stray bytes and controls are put where a line can pick them up: in the signature, in a comment,
// in the file's name and in the command line. Every line of the runs below must then be valid
// UTF-8, and the chosen lines must show the exact escapes.
TEST_F(CliTest, EveryLineTheToolWritesIsUtf8WithStrayBytesAndControlsEscaped) {
    // A version byte past ASCII, and a comment in Latin-1 with UTF-8 and a C1 control (U+009B) in it.
    gifw::GifWriter w("GIF\xf4"
                      "9a");
    // In the comment the lone e9 is not UTF-8 and is escaped, while the check mark is valid and
    // stays. c2 9b is valid too but encodes a control character, so both its bytes are escaped.
    w.Screen(2, 2, {{0, 0, 0}, {255, 255, 255}}).Comment("caf\xe9 \xe2\x9c\x93 \xc2\x9b");
    w.WriteImage(Solid(0, 0, 2, 2, 1)).Trailer();
    // A stray byte becomes \xff, a line feed \n and a backslash two backslashes, so an escape
    // cannot be confused with a name that really holds those characters. The valid é stays as it
    // is.
    const struct {
        std::string name;
        std::string shown; // as the tool's lines give it
    } names[] = {
        {"caf\xc3\xa9.gif", "caf\xc3\xa9.gif"},
        {"n\xff.gif", "n\\xff.gif"},
        {"two\nlines\\.gif", "two\\nlines\\\\.gif"},
    };
    // Uses the JSON library as the judge: it refuses to write out a string that is not UTF-8.
    const auto utf8 = [](const std::string& text) {
        try {
            (void)json(text).dump(); // throws on bytes that are not UTF-8
            return true;
        } catch (const json::exception&) {
            return false;
        }
    };
    // A different picture, so that compare has a difference to report and names both files in its
    // line.
    WriteGif(dir_ / "other.gif", {kSmall});
    for (const auto& n : names) {
        SCOPED_TRACE(json(n.shown).dump());
        const fs::path gif = dir_ / n.name;
        WriteGifw(gif, w.GetBytes());
        const std::string shown = (dir_ / n.shown).string();
        const std::string note =
            "giffilter: " + shown + ": warning: note: signature version \\xf49a, neither 87a nor 89a";
        // The last command names a file that does not exist, the same name with an x added, so
        // that the line for an input that cannot be opened is checked as well. It is built from
        // two quoted pieces, which the shell joins into one word.
        const struct {
            std::string args;
            std::vector<std::string> out, err; // lines each holds, among others
        } commands[] = {
            {"info --extensions " + Quoted(gif),
             {shown + " image 0: 2x2 at 0,0 on 2x2, 1 bpp, 2 entries, opaque, minimum code size 2, ended: end of file",
              "  extension at 19: comment: caf\\xe9 \xe2\x9c\x93 \\xc2\\x9b"},
             {note}},
            {"trace " + Quoted(gif), {"VwStreamOpen " + shown + " -> 0 (opened)"}, {note}},
            {"render -o png " + Quoted(gif), {shown + ": 1 image, 0.00 s, no loop"}, {note}},
            {"compare " + Quoted(gif) + " " + Quoted(dir_ / "other.gif"),
             {"different: " + shown + " and " + (dir_ / "other.gif").string()},
             {}},
            {"xmp " + Quoted(gif), {}, {"giffilter: " + shown + ": no XMP packet the filter can give a host"}},
            {"info -j 1 " + Quoted(dir_ / n.name.substr(0, 1)) + "'" + n.name.substr(1) + "x'",
             {},
             {"giffilter: " + shown + "x: cannot open: No such file or directory"}},
        };
        for (const auto& c : commands) {
            SCOPED_TRACE(c.args);
            const ToolRun result = Run(c.args);
            const std::vector<std::string> out = Lines(result.out), err = Lines(result.err);
            for (const std::string& line : out) {
                EXPECT_TRUE(utf8(line)) << line;
            }
            for (const std::string& line : err) {
                EXPECT_TRUE(utf8(line)) << line;
            }
            for (const std::string& line : c.out) {
                // The line must be there as a whole, at any place, so other lines around it do not
                // matter.
                EXPECT_NE(std::find(out.begin(), out.end(), line), out.end()) << line << " in\n" << result.out;
            }
            for (const std::string& line : c.err) {
                EXPECT_NE(std::find(err.begin(), err.end(), line), err.end()) << line << " in\n" << result.err;
            }
        }
    }
    // A word of the command line is escaped as file names are, though no file is involved.
    const ToolRun usage = Run("'frob\xff'");
    EXPECT_EQ(Lines(usage.err).at(0),
              "giffilter: unknown command 'frob\\xff'; the commands are render, info, trace, "
              "xmp, extract and compare");

    const fs::path corpus = GIFFILTER_CORPUS_DIR;
    if (!fs::is_directory(corpus)) {
        std::fprintf(stderr, "*** SKIPPED: no corpus at %s\n", corpus.c_str());
        return;
    }
    // The options make the tool print what it can of each file, comments and application blocks
    // included, so that the text in real files is tried too.
    const ToolRun all = Run("info --extensions --palette --checksum " + Quoted(corpus));
    size_t count = 0;
    for (const std::string& line : Lines(all.out + all.err)) {
        // The message replaces invalid bytes; otherwise reporting a bad line would itself throw.
        EXPECT_TRUE(utf8(line)) << json(line).dump(-1, ' ', true, json::error_handler_t::replace);
        ++count;
    }
    // Makes sure the loop had much to check: it would pass on empty output as well.
    EXPECT_GT(count, 10000u);
}

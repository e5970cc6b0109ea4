// The tool's command line and its errors: usage, help and the man page, numeric options, and the
// one line a full standard output, an abort or running out of memory gives.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstring>
#include <cerrno>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/cli_fixture.h"
#include "support/fixture_pixels.h"
#include "support/gif_writer.h"

#include <giffilter/giffilter.h>

namespace fs = std::filesystem;
using nlohmann::json;

// Each row is one run of the tool, with the exit status it must give and a piece of text it must
// print. Status 2 goes with a command line the tool refuses, 1 with a filter library that cannot
// be loaded, and 0 with help and version. The test writes no x.gif, so a row that expects 2 has to
// fail on its arguments.
TEST_F(CliTest, CommandLineErrorsAndHelpHaveTheirOwnStatus) {
    const struct {
        const char* args;
        int status;
        const char* inOutput;
    } cases[] = {
        {"", 2, "giffilter: a command is required"},
        {"frob x.gif", 2, "giffilter: unknown command 'frob'"},
        {"--filter x.so frob", 2, "giffilter: unknown command 'frob'"},
        {"--version", 0, "giffilter 0.1"},
        {"info --files-from /nonexistent/list", 2, "giffilter: --files-from /nonexistent/list: cannot open"},
        {"info --files-from - -", 2, "both want standard input"},
        {"render -o - --sheet x.gif", 2, "render: -o - is standard output, which takes one PNG, and --sheet"},
        {"render --output - --rgba x.gif", 2, "render: -o - is standard output, which takes one PNG, and --rgba"},
        {"render -o - --checksum x.gif", 2, "where --checksum's sums would go too"},
        {"render --png-level 10 x.gif", 2, "--png-level"},
        {"render --png-level -1 x.gif", 2, "--png-level"},
        {"render --png-level 1.5 x.gif", 2, "--png-level"},
        {"render --max-canvas 100 x.gif", 2, "render: --max-canvas shapes the composed canvas: it needs --coalesce"},
        {"render --clip-canvas x.gif", 2, "render: --clip-canvas shapes the composed canvas: it needs --coalesce"},
        {"render --max-pixels lots x.gif", 2, "--max-pixels"},
        {"render", 2, "files"},
        {"trace a.gif b.gif", 2, ""},
        {"paint x.gif", 2, ""},
        {"info --bogus x.gif", 2, ""},
        {"--filter /nonexistent/libgiffilter.so info x.gif", 1, "cannot load filter /nonexistent/libgiffilter.so"},
        {"--help", 0, "render"},
        {"render --help", 0, "--output"},
        {"info --help", 0, "files"},
        {"trace --help", 0, "file"},
        {"info --xmp bogus x.gif", 2, "--xmp"},
        {"info --fail-on bogus x.gif", 2, "--fail-on"},
        {"render --fail-on damage --strict x.gif", 2, "--strict is --fail-on note, and --fail-on damage is given too"},
        {"trace --strict --fail-on cut x.gif", 2, "--strict is --fail-on note"},
        {"xmp", 2, "file"},
        {"xmp --help", 0, "--output"},
        {"render --help", 0, "--sheet"},
        {"info --help", 0, "--jobs"},
        {"trace --help", 0, "--json"},
        {"info -j 0 x.gif", 2, "--jobs"},
        {"render -j many x.gif", 2, "--jobs"},
        {"compare --json a.gif b.gif", 2, "--json"},
        {"trace --rgba x.gif", 2, "--rgba"},
        {"trace -j 2 x.gif", 2, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        // Standard input is /dev/null, so a command that reads it meets its end at once and does
        // not wait on the terminal the tests run from.
        const ToolRun result = Run(c.args + std::string(" </dev/null"));
        EXPECT_EQ(result.status, c.status);
        // The two streams are searched as one text, so a row does not say which of them carries
        // its words. The check below pins usage errors to standard error.
        EXPECT_NE((result.out + result.err).find(c.inOutput), std::string::npos) << result.out << result.err;
        if (c.status == 2) {
            // rfind with position 0 can only match at the very start, so here and in the tests
            // below a result of 0 means "begins with".
            EXPECT_EQ(result.err.rfind("giffilter: ", 0), 0u) << "a usage error says whose it is: " << result.err;
        }
        // This holds for every row, whether it succeeds or is refused: `render -o - --sheet x.gif`
        // may not leave a file behind any more than `--help` may.
        EXPECT_EQ(Written(), std::vector<std::string>{});
    }
}

namespace {

// The man page as text: roff's minus signs as "-".
std::string ManPage() {
    // The path comes from __FILE__: one parent_path gives tests, the second the root of the source
    // tree. The tests therefore need that tree in place when they run.
    std::string page = ReadText(fs::path(__FILE__).parent_path().parent_path() / "cli" / "giffilter.1");
    // Each turn drops one backslash, so the loop ends although it searches from the start again.
    // `\-\-jobs` becomes `--jobs`, the spelling the help text uses and the tests search for.
    for (size_t at; (at = page.find("\\-")) != std::string::npos;) {
        page.replace(at, 2, "-");
    }
    return page;
}

// The part of `page` from the line `from` up to the next line that begins with `until`.
std::string Section(const std::string& page, const std::string& from, const std::string& until) {
    // The newlines on both sides make `from` match a whole line only. The text returned begins
    // with the first of them, and an absent heading gives an empty string, which callers assert
    // against.
    const size_t start = page.find("\n" + from + "\n");
    if (start == std::string::npos) {
        return {};
    }
    // The search starts after the heading line because the callers pass ".SH" as `until`, and the
    // heading begins with that too. From `start` it would find the heading itself and give an
    // empty section.
    const size_t end = page.find("\n" + until, start + from.size() + 2);
    // With no later heading the section runs to the end of the page.
    return page.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// The options a help text offers, --help left out: each long name, and its short one ("-o") or empty.
std::vector<std::pair<std::string, std::string>> HelpOptions(const std::string& help) {
    std::vector<std::pair<std::string, std::string>> options;
    std::istringstream words(help);
    for (std::string word; words >> word;) {
        // Words are split at white space, so a short name is seen only when it is joined to the
        // long one by a comma, as in `-o,--output`. An option that a description merely mentions
        // is collected as well, and repeats are kept.
        const size_t start = word.find("--");
        if (start == std::string::npos) {
            continue;
        }
        // The name stops at the first character that is neither a lower-case letter nor a hyphen,
        // which drops a bracket or an equals sign after it. An option with a digit in its name
        // would be cut short here.
        const size_t end = word.find_first_not_of("abcdefghijklmnopqrstuvwxyz-", start);
        const std::string option = word.substr(start, end == std::string::npos ? end : end - start);
        // In `-o,--output` the long name starts at 3 and the character before it is a comma, so
        // the first two characters, `-o`, are the short name. A word that starts with the long
        // name has none.
        const std::string shortName = start > 0 && word[start - 1] == ',' ? word.substr(0, start - 1) : "";
        // The size check drops a bare `--`, which names no option.
        if (option != "--help" && option.size() > 2) {
            options.emplace_back(option, shortName);
        }
    }
    return options;
}

} // namespace

// The help text is the source and the man page is held to it: an option added to a command fails
// here until the page names it, both somewhere in its text and in that command's synopsis.
TEST_F(CliTest, ManPageNamesEveryOptionTheHelpOffersInItsSynopsisToo) {
    const std::string page = ManPage();
    ASSERT_FALSE(page.empty());
    const std::string synopsis = Section(page, ".SH SYNOPSIS", ".SH");
    ASSERT_FALSE(synopsis.empty());
    // The commands are listed by hand, so a new one is checked only once it is added here.
    for (const std::string command : {"", "render", "info", "trace", "xmp", "extract", "compare"}) {
        SCOPED_TRACE(command);
        const ToolRun help = Run(command + " --help");
        ASSERT_EQ(help.status, 0);
        // A command's synopsis runs from its name to the next line break.
        std::string usage = synopsis;
        if (!command.empty()) {
            EXPECT_NE(page.find(".B " + command), std::string::npos);
            const size_t at = synopsis.find("\n.B " + command + "\n");
            ASSERT_NE(at, std::string::npos) << synopsis;
            // The last command may have no `.br` after it. The find then gives npos, and npos less
            // `at` is still more than the text left, so substr stops at the end of the synopsis.
            usage = synopsis.substr(at, synopsis.find("\n.br", at) - at);
        }
        for (const auto& [option, shortName] : HelpOptions(help.out)) {
            EXPECT_NE(page.find(option), std::string::npos) << option;
            // A named command must have the option in its own synopsis, in one of the bracket
            // forms below. The short name may stand in for the long one there, and the newline
            // after it keeps `-o` from matching the start of a longer word.
            if (!command.empty()) {
                // "[ --opt", "| --opt", or "{ --opt" opening a choice of one.
                const bool named = usage.find("[ " + option) != std::string::npos ||
                    usage.find("| " + option) != std::string::npos || usage.find("{ " + option) != std::string::npos ||
                    (!shortName.empty() && usage.find("[ " + shortName + "\n") != std::string::npos);
                EXPECT_TRUE(named) << option << " missing from the synopsis:" << usage;
            }
        }
    }
}

// Names and numbers both come from the library, so renaming or renumbering an end or a note kind
// fails here until the man page follows.
TEST_F(CliTest, ManPageDamageSectionNamesEveryEndAndEveryNoteKind) {
    const std::string damage = Section(ManPage(), ".SH DAMAGE", ".SH");
    ASSERT_FALSE(damage.empty());
    // The loop counts through every value between the two constants. An end added after
    // GF_END_TABLE_REFUSED is not covered until this bound moves.
    for (int end = GF_END_NONE; end <= GF_END_TABLE_REFUSED; ++end) {
        // The name and its number are matched as one roff line of the form `.IR "name" " (3)"`, so
        // the right name beside the wrong number does not pass.
        const std::string words = ".IR \"" + std::string(gfCodeEndName(end)) + "\" \" (" + std::to_string(end) + ")\"";
        EXPECT_NE(damage.find(words), std::string::npos) << words;
    }
    // Kinds are counted from 1, and GF_NOTE_KIND_MAX is itself included.
    for (int kind = 1; kind <= GF_NOTE_KIND_MAX; ++kind) {
        const std::string words =
            ".IR \"" + std::string(gfNoteKindName(kind)) + "\" \" (" + std::to_string(kind) + ")\"";
        EXPECT_NE(damage.find(words), std::string::npos) << words;
    }
}

namespace {

// Whether `line` reads as `shown`, where "..." in `shown` stands for any text.
bool ReadsAs(const std::string& line, const std::string& shown) {
    size_t at = 0, from = 0;
    for (size_t gap; (gap = shown.find("...", from)) != std::string::npos; from = gap + 3) {
        const std::string piece = shown.substr(from, gap - from);
        // Taking the earliest match leaves the most text for the pieces that follow, so there is
        // no need to go back and try a later one.
        const size_t found = line.find(piece, at);
        // `from` is 0 only for the piece before the first gap, and that one must open the line.
        if (found == std::string::npos || (from == 0 && found != 0)) {
            return false;
        }
        at = found + piece.size();
    }
    const std::string last = shown.substr(from);
    // The length check keeps the last piece from reusing text already matched: `ab...b` does not
    // accept "ab", since 2 characters are taken and one more is needed. Where `shown` has no gap,
    // `from` is still 0 and the line must be equal to it.
    return line.size() >= at + last.size() && line.compare(line.size() - last.size(), last.size(), last) == 0 &&
        (from != 0 || line == shown);
}

} // namespace

TEST_F(CliTest, TheDocsConsoleExamplesRunAndPrintWhatTheyShow) {
    const fs::path root = fs::path(__FILE__).parent_path().parent_path();
    // Each "$ " line of a console block in the pages that show the tool, and the lines shown under it.
    std::vector<std::pair<std::string, std::vector<std::string>>> examples;
    for (const char* page : {"README.md", "docs/tool.md"}) {
        std::istringstream text(ReadText(root / page));
        bool inConsole = false, inExample = false;
        for (std::string line; std::getline(text, line);) {
            // Any fence other than the opening of a console block, a closing one included, ends
            // both the block and the example in it.
            if (line.rfind("```", 0) == 0) {
                inConsole = line == "```console";
                inExample = false;
            } else if (inConsole && line.rfind("$ ", 0) == 0) {
                examples.push_back({line.substr(2), {}});
                inExample = true;
            } else if (inExample) {
                // Every line up to the next command or fence belongs to the output, blank ones
                // too. Lines above the first command of a block are passed over.
                examples.back().second.push_back(line);
            }
        }
    }
    // Without a minimum, pages that moved or changed their fences would yield no examples and the
    // test would pass having run nothing.
    ASSERT_GE(examples.size(), 7u);
    for (const auto& [command, shown] : examples) {
        SCOPED_TRACE(command);
        // An example that needs the corpus is passed over with a message where the corpus is
        // absent. GTEST_SKIP would leave the whole test, and the other examples with it.
        if (command.find("../shared/corpus") != std::string::npos && !fs::is_directory(root / "../shared/corpus")) {
            std::fprintf(stderr, "*** SKIPPED: no corpus at ../shared/corpus for: %s\n", command.c_str());
            continue;
        }
        std::string line = command;
        // Each example has to name the tool as build/giffilter: without it find gives npos and
        // replace throws. Only the first mention on the line is replaced.
        line.replace(line.find("build/giffilter"), std::string("build/giffilter").size(), "'" + kTool + "'");
        std::string script = "'";
        for (const char c : line) {
            // The line goes to bash as one single-quoted argument, so a quote inside it closes the
            // string, adds an escaped quote and opens it again: `it's` becomes `'it'\''s'`. The
            // closing quote is added where the script is run.
            script += c == '\'' ? std::string("'\\''") : std::string(1, c);
        }
        // The examples name their files relative to the root of the source tree, so they run from
        // there.
        const ToolRun result = Shell("cd " + Quoted(root) + " && bash -c " + script + "'", dir_ / "e.txt");
        EXPECT_EQ(result.status, 0) << result.err;
        for (const char* missing : {": cannot open: ", ": no file in directory", ": cannot list directory"}) {
            EXPECT_EQ(result.err.find(missing), std::string::npos) << "a path the example names: " << result.err;
        }
        const std::vector<std::string> got = Lines(result.out);
        // This has to be an ASSERT: the loop below indexes both lists by the same number.
        ASSERT_EQ(got.size(), shown.size()) << result.out;
        for (size_t i = 0; i < shown.size(); ++i) {
            EXPECT_TRUE(ReadsAs(got[i], shown[i])) << got[i] << "\n  shown as\n" << shown[i];
        }
    }
}

TEST_F(CliTest, EveryCommandSaysOnceThatStandardOutputCouldNotBeWritten) {
    WriteGif(dir_ / "a.gif", {kSmall});
    WriteXmpGif(dir_ / "xmp.gif");
    const std::string gif = Quoted(dir_ / "a.gif");
    const std::string commands[] = {"trace " + gif,
                                    "trace --json " + gif,
                                    "info " + gif,
                                    "info --json " + gif,
                                    "render -o png " + gif,
                                    "xmp " + Quoted(dir_ / "xmp.gif"),
                                    "extract --xmp " + Quoted(dir_ / "xmp.gif"),
                                    "--help",
                                    "render --help",
                                    "--version"};
    // On Linux a write to /dev/full fails with ENOSPC, while `>&-` starts the tool with descriptor
    // 1 closed, so that writing to it gives EBADF. The closed case comes second, so the PNG read
    // after the loops is the one from that run.
    const struct {
        const char* redirect;
        int cause;
    } outputs[] = {{">/dev/full", ENOSPC}, {">&-", EBADF}};
    for (const std::string& command : commands) {
        for (const auto& output : outputs) {
            SCOPED_TRACE(command + " " + output.redirect);
            const ToolRun result = Run(command + " " + output.redirect);
            EXPECT_EQ(result.status, 1);
            // The whole of standard error is compared, so a second message, or one for each failed
            // write, fails the test. strerror supplies the words for the cause as the platform has
            // them.
            EXPECT_EQ(result.err,
                      "giffilter: cannot write to standard output: " + std::string(std::strerror(output.cause)) + "\n");
        }
    }
    // With stdout closed the PNG must not take its descriptor and the lines meant for stdout.
    Png png;
    // A newly opened file gets the lowest free descriptor, which is 1 when standard output is
    // closed. Text meant for standard output would then land in the PNG, and it would no longer
    // read back as these pixels.
    ASSERT_TRUE(ReadPng(out_ / "png" / "a-0.png", png));
    EXPECT_EQ(png.pixels, kSmall.pixels);
}

TEST_F(CliTest, ANumericOptionTakesOnlyAWholeNumberInItsRange) {
    WriteGif(dir_ / "a.gif", {kSmall});
    const struct {
        const char* option;
        // `-j` and `--jobs` are both reported as `--jobs`, so this can differ from what the
        // command line says.
        const char* name;  // as the message names it
        const char* range; // as the message says it
    } options[] = {
        {"render --max-pixels", "--max-pixels", "a whole number (0, 1, 2, ...)"},
        {"info -j", "--jobs", "a whole number from 1 to 1024"},
        {"render --jobs", "--jobs", "a whole number from 1 to 1024"},
    };
    // Each value is tried with each option, and the two flags say which of them takes it. 0 and
    // 1025 are fine as a number of pixels but lie outside the 1 to 1024 that `--jobs` allows.
    const struct {
        const char* value;
        bool pixels, jobs;              // taken by --max-pixels, by --jobs
        const char* tooLarge = nullptr; // --max-pixels' words where the number does not fit
    } values[] = {
        {"-1", false, false},   {"1.5", false, false}, {"lots", false, false},
        {"0x10", false, false}, {"+5", false, false},  {"''", false, false},
        {"0", true, false},     {"1025", true, false}, {"99999999999999999999999", false, false, "is too large"},
        {"12", true, true},     {"1024", true, true},
    };
    for (const auto& o : options) {
        const bool jobs = std::string(o.name) == "--jobs";
        for (const auto& v : values) {
            SCOPED_TRACE(std::string(o.option) + " " + v.value);
            const ToolRun result = Run(std::string(o.option) + " " + v.value + " " + Quoted(dir_ / "a.gif"));
            if (jobs ? v.jobs : v.pixels) {
                EXPECT_EQ(result.status, 0) << result.err;
                continue;
            }
            EXPECT_EQ(result.status, 2);
            // The shell turns '' into an empty argument, so the message shows an empty value and
            // not the two quotes.
            const std::string value = std::string(v.value) == "''" ? "" : v.value;
            // The message puts quotes around a value unless it is made of digits alone: "'1.5' is
            // not a whole number from 1 to 1024", but "1025 is not a whole number from 1 to 1024".
            const bool quotes = value.empty() || value.find_first_not_of("0123456789") != std::string::npos;
            // Only `--max-pixels` has words of its own for a number that does not fit. `--jobs`
            // calls the same 23 digits out of its range, as it does 1025.
            const std::string says = !jobs && v.tooLarge != nullptr ? value + " " + v.tooLarge
                : quotes                                            ? "'" + value + "' is not " + o.range
                                                                    : value + " is not " + o.range;
            ASSERT_FALSE(Lines(result.err).empty());
            // Only the start of the first line is fixed, so the tool may add more after the
            // reason.
            EXPECT_EQ(Lines(result.err)[0].rfind("giffilter: " + std::string(o.name) + ": " + says, 0), 0u)
                << result.err;
        }
    }
    for (const std::string command : {"", "render", "info", "trace", "xmp"}) {
        const std::string help = Run(command + " --help").out;
        for (const char* runOn : {"Excludes:", "Needs:", ":UINT", ":INT"}) {
            EXPECT_EQ(help.find(runOn), std::string::npos) << command << " --help has " << runOn << ":\n" << help;
        }
    }
}

TEST_F(CliTest, ACountOfOneRowSaysRow) {
    const fs::path gif = dir_ / "tall.gif";
    // The image is 2 wide and 32 high, hence 64 pixels, and the filter is told to abort after the
    // first row.
    WriteGif(gif, {{2, 32, DistinctPalette(2), std::vector<uint8_t>(64, 1)}});
    const struct {
        const char* command;
        const char* says;
    } cases[] = {
        {"trace", "image 0: the filter aborted (code 9) after 1 row\n"},
        {"info", "image 0: the filter aborted (code 9) after 1 of 32 rows\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        const ToolRun result = Run(kAbortingFilter + c.command + " " + Quoted(gif),
                                   AbortAtSection(0) + "GIFFILTER_TEST_ABORT_AFTER_ROWS=1 ");
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, "giffilter: " + gif.string() + ": " + c.says);
    }
}

TEST_F(CliTest, OutOfMemoryIsOneLineNamingTheFile) {
    if (kSanitizedBuild) {
        GTEST_SKIP() << "a sanitizer's runtime does not start under an address-space limit";
    }
    // 30000x30000 from a few bytes: its canvas is 3.6 GB of RGBA.
    gifw::GifWriter w;
    w.Screen(30000, 30000, {{0, 0, 0}, {255, 255, 255}});
    w.WriteImage(gifw::EndedAtOnce(30000, 30000)).Trailer();
    WriteGifw(dir_ / "huge.gif", w.GetBytes());
    const std::string hugeGif = Quoted(dir_ / "huge.gif");
    const std::string tool = "'" + kTool + "' ";
    const struct {
        std::string command;
        // Null stands for the row that reads a stream, whose messages name /dev/stdin.
        const char* file;
        const char* message;
    } cases[] = {
        {tool + "render -j1 --coalesce --max-pixels 0 --max-canvas 30000 " + hugeGif, "huge.gif",
         "out of memory for frame 0, 30000x30000"},
        // A stream is read whole: 1 GB of it does not fit.
        {"head -c 1000000000 /dev/zero | cat " + hugeGif + " - | " + tool + "info -j1 /dev/stdin", nullptr,
         "out of memory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        // ulimit counts in units of 1024 bytes, so the limit is about 614 MB, below both the 3.6
        // GB canvas and the 1 GB stream. It is set inside the shell started here, so the test
        // program keeps its own limit, and the && keeps the tool from running if it could not be
        // set.
        const ToolRun result = Shell("cd " + Quoted(out_) + " && ulimit -v 600000 && " + c.command, dir_ / "e.txt");
        EXPECT_EQ(result.status, 1);
        const std::string file = c.file != nullptr ? (dir_ / c.file).string() : "/dev/stdin";
        // The few bytes end the code stream at once: that damage is told on a line of its own.
        const std::string damage =
            "giffilter: " + file + ": warning: image 0: an early end code at pixel 0 of 900,000,000";
        std::string err = result.err;
        // The damage line is removed if it is there and not demanded, since memory may run out
        // before it is told. Its 900,000,000 is 30000 times 30000. What remains must be exactly
        // the one line about memory.
        if (err.rfind(damage, 0) == 0) {
            err.erase(0, err.find('\n') + 1);
        }
        EXPECT_EQ(err, "giffilter: " + file + ": " + c.message + "\n");
    }
}

TEST_F(CliTest, DashOutputIsStandardOutputForEveryCommandThatWritesOneFile) {
    WriteGif(dir_ / "one.gif", {kSmall});
    WriteGif(dir_ / "three.gif", {kSmall, {2, 2, DistinctPalette(4), {3, 2, 1, 0}}, kSmall});
    const XmpGif made = WriteXmpGif(dir_ / "xmp.gif");
    gifw::GifWriter commented;
    commented.Screen(2, 2, {{0, 0, 0}, {255, 255, 255}}).Comment("hi").WriteImage(Solid(0, 0, 2, 2, 1)).Trailer();
    WriteGifw(dir_ / "commented.gif", commented.GetBytes());
    // Standard output holds what the command writes to a file, and nothing else.
    const struct {
        // `got` is a file for `xmp` and `extract` but a folder for `render`, so `file` says where
        // the bytes to compare are.
        std::string command, toFile, file; // the same command writing `file` under the output directory
    } cases[] = {
        {"xmp xmp.gif", "xmp xmp.gif -o got", "got"},
        {"extract --comments commented.gif", "extract --comments commented.gif -o got", "got"},
        {"render one.gif", "render -o got one.gif", "got/one-0.png"},
        {"render --frames 1 three.gif", "render -o got three.gif", "got/three-1.png"},
        {"render --coalesce --frames 2 three.gif", "render --coalesce -o got three.gif", "got/three-frame-2.png"},
        {"render - <one.gif", "render -o got one.gif", "got/one-0.png"},
    };
    // Running inside the directory lets the cases use bare file names, and the messages checked
    // below repeat those names as given.
    const auto inDir = [&](const std::string& args) {
        return Shell("cd " + Quoted(dir_) + " && '" + kTool + "' " + args, dir_ / "e.txt");
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        // The option goes in right after the command name: `render --frames 1 three.gif` becomes
        // `render -o - --frames 1 three.gif`.
        const std::string dashed =
            c.command.substr(0, c.command.find(' ')) + " -o -" + c.command.substr(c.command.find(' '));
        const ToolRun toStdout = inDir(dashed);
        EXPECT_EQ(toStdout.status, 0) << toStdout.err;
        EXPECT_EQ(toStdout.err, "");
        ASSERT_EQ(inDir(c.toFile).status, 0);
        EXPECT_EQ(toStdout.out, ReadText(dir_ / c.file));
        // The next row may need `got` as a folder where this one made a file, so it has to go
        // before that row runs.
        fs::remove_all(dir_ / "got");
        // A failed write must still show in the exit status when the output itself, and not a
        // report, is what goes to standard output.
        EXPECT_EQ(inDir(dashed + " >/dev/full").status, 1);
    }
    // The rows above only show that both ways of writing agree. This one holds the output to the
    // packet that was put into the file.
    EXPECT_EQ(inDir("xmp -o - xmp.gif").out, made.packet);

    // Where it would take several files it is a usage error, said before anything is decoded.
    const struct {
        std::string args, says; // after "giffilter: render: -o - "
    } several[] = {
        {"three.gif",
         "is standard output, which takes one PNG, and three.gif has 3 images; choose one with --frames K"},
        {"--frames 0,2 three.gif",
         "is standard output, which takes one PNG, and three.gif: --frames chooses 2 of its 3; "
         "choose one with --frames K"},
        {"--coalesce three.gif",
         "is standard output, which takes one PNG, and three.gif has 3 frames; choose one with "
         "--frames K"},
        {"one.gif three.gif", "is standard output, which takes one PNG, and 2 files are given"},
        {"--rgba one.gif",
         "is standard output, which takes one PNG, and --rgba writes another beside each; name a "
         "folder (./- for one called -)"},
    };
    for (const auto& c : several) {
        SCOPED_TRACE(c.args);
        const ToolRun result = inDir("render -o - " + c.args);
        EXPECT_EQ(result.status, 2);
        // Nothing may reach standard output before the refusal, or a reader at the other end of a
        // pipe would get part of an image.
        EXPECT_EQ(result.out, "");
        // at() throws where there is no line at all, which fails the test, whereas indexing an
        // empty list would be undefined.
        EXPECT_EQ(Lines(result.err).at(0), "giffilter: render: -o - " + c.says);
    }
    // A file that cannot be read fails as it does anywhere.
    const ToolRun missing = inDir("render -o - missing.gif");
    // The status is 1 and not 2: the command line is in order, and it is opening the file that
    // fails.
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "giffilter: missing.gif: cannot open: No such file or directory\n");
}

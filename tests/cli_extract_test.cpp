// What extract writes of a file's ICC profiles, XMP packets, comments and application blocks, and
// what it says when there is none.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/cli_fixture.h"
#include "support/gif_writer.h"

namespace fs = std::filesystem;

namespace {

// Keeps NUL bytes and the text's exact length, as it copies by iterator and not up to a
// terminator.
gifw::Bytes BytesOf(const std::string& text) { return gifw::Bytes(text.begin(), text.end()); }

} // namespace

// One file holds two blocks of each repeated kind, and each option is run on it three ways: to
// standard output by default, with -o -, and into a named file. The three must give the same
// bytes.
TEST_F(CliTest, ExtractWritesTheBytesOfTheBlocksItIsAskedFor) {
    // Two of each kind, so that what several matches do shows: the first profile, packet or
    // block, and every comment.
    const std::string profile = "an ICC profile's bytes", profile2 = "a second profile";
    const std::string packet = "<?xpacket begin=''?><x:xmpmeta xmlns:x='adobe:ns:meta/'/><?xpacket end='w'?>";
    gifw::GifWriter w;
    w.Screen(2, 2, {{0, 0, 0}, {255, 255, 255}});
    // The size before a block is written is the offset at which it will start. Here that is 19: 6
    // bytes of signature, 7 of screen descriptor and 2 * 3 of colour table.
    const size_t firstProfile = w.GetBytes().size();
    // The 22 bytes go out as sub-blocks of 5 and 17, so the profile comes back whole only if
    // extract joins them without their length bytes.
    w.Application("ICCRGBG1", "012", {BytesOf(profile.substr(0, 5)), BytesOf(profile.substr(5))});
    const size_t firstLoop = w.GetBytes().size();
    // The data holds two zero bytes, so the expected text below is built with an explicit length
    // of 3; from the literal alone it would stop after the first byte.
    w.Application("NETSCAPE", "2.0", {{1, 0, 0}});
    w.Comment("made by hand").Xmp(packet);
    w.WriteImage(Solid(0, 0, 2, 2, 1));
    // The line break inside this comment is written as it stands, and one more follows each
    // comment, so two comments give three lines.
    w.Comment("line one\nline two").Application("ICCRGBG1", "012", {BytesOf(profile2)});
    w.Application("NETSCAPE", "2.0", {{1, 5, 0}}).Trailer();
    const fs::path gif = dir_ / "blocks.gif";
    WriteGifw(gif, w.GetBytes());
    const std::string name = gif.string();

    const struct {
        const char* what;
        std::string out;
        std::vector<std::string> err; // after "giffilter: FILE: "
    } cases[] = {
        {"--icc",
         profile,
         {"warning: 2 ICC profiles; the first, at byte " + std::to_string(firstProfile) + ", is written"}},
        {"--xmp", packet, {}},
        {"--comments", "made by hand\nline one\nline two\n", {}},
        {"--application NETSCAPE2.0",
         std::string("\x01\x00\x00", 3),
         {"warning: 2 NETSCAPE2.0 application extensions; "
          "the first, at byte " +
          std::to_string(firstLoop) + ", is written"}},
        {"--application ICCRGBG1012",
         profile,
         {"warning: 2 ICCRGBG1012 application extensions; the first, at "
          "byte " +
          std::to_string(firstProfile) + ", is written"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> err;
        // The tool's lines begin with the file's name, which is known only at run time, so the
        // prefix is added here.
        for (const std::string& line : c.err) err.push_back("giffilter: " + name + ": " + line);
        for (const std::string output : {"", " -o -"}) {
            const ToolRun toStdout = Run("extract " + std::string(c.what) + " " + Quoted(gif) + output);
            EXPECT_EQ(toStdout.status, 0) << toStdout.err;
            EXPECT_EQ(toStdout.out, c.out);
            EXPECT_EQ(Lines(toStdout.err), err);
        }
        const ToolRun toFile = Run("extract " + std::string(c.what) + " " + Quoted(gif) + " -o got");
        EXPECT_EQ(toFile.status, 0) << toFile.err;
        EXPECT_EQ(toFile.out, "");
        EXPECT_EQ(ReadText(out_ / "got"), c.out);
        // Removed so that the next case cannot pass on the file this one left.
        fs::remove(out_ / "got");
    }

    // The profile of a file cut inside it: what the file holds, and a warning that says so.
    gifw::GifWriter cut;
    cut.Screen(2, 2, {{0, 0, 0}, {255, 255, 255}}).Application("ICCRGBG1", "012", {BytesOf(profile)});
    const fs::path cutGif = dir_ / "cut.gif";
    // The last 4 bytes are the block's terminator and the profile's last 3 bytes, so 19 of the 22
    // bytes remain, which is what the check on the output expects.
    WriteGifw(cutGif, cut.Cut(cut.GetBytes().size() - 4));
    const ToolRun partial = Run("extract --icc " + Quoted(cutGif));
    EXPECT_EQ(partial.status, 0);
    EXPECT_EQ(partial.out, profile.substr(0, profile.size() - 3));
    EXPECT_EQ(partial.err,
              "giffilter: " + cutGif.string() +
                  ": warning: the ICC profile at byte 19 is cut short: "
                  "the file ends inside it; what it holds is written\n");
}

// Each case is run with -o on a name that must not appear. Status 1 stands for a file that lacks
// what was asked for or cannot be read, status 2 for a command line the tool does not accept.
TEST_F(CliTest, ExtractSaysWhenThereIsNothingToWriteAndWritesNothing) {
    gifw::GifWriter plain;
    plain.Screen(2, 2, {{0, 0, 0}, {255, 255, 255}}).WriteImage(Solid(0, 0, 2, 2, 1)).Trailer();
    WriteGifw(dir_ / "plain.gif", plain.GetBytes());
    gifw::GifWriter cut;
    cut.Screen(2, 2, {{0, 0, 0}, {255, 255, 255}}).WriteImage(Solid(0, 0, 2, 2, 1));
    // Two bytes past the start of the image data, so the file ends inside it and a comment could
    // have followed.
    WriteGifw(dir_ / "cut.gif", cut.Cut(cut.Images()[0].dataPos + 2));
    WriteBytes(dir_ / "text.gif", "plain text");
    const struct {
        std::string args;
        int status;
        std::string err;
    } cases[] = {
        {"--icc plain.gif", 1, "giffilter: plain.gif: no ICC profile\n"},
        {"--xmp plain.gif", 1, "giffilter: plain.gif: no XMP packet\n"},
        {"--comments plain.gif", 1, "giffilter: plain.gif: no comment\n"},
        {"--application NETSCAPE2.0 plain.gif", 1, "giffilter: plain.gif: no NETSCAPE2.0 application extension\n"},
        // A cut file may have lost what was asked for.
        {"--comments cut.gif", 1, "giffilter: cut.gif: no comment; the file ends inside image 0's data\n"},
        {"--icc text.gif", 1, "giffilter: text.gif: not a GIF file\n"},
        {"--icc missing.gif", 1, "giffilter: missing.gif: cannot open: No such file or directory\n"},
        {"--application NETSCAPE plain.gif", 2,
         "giffilter: extract: --application takes an identifier and its "
         "authentication code, 11 bytes together (NETSCAPE2.0, "
         "ICCRGBG1012), not 'NETSCAPE'\n"},
        {"plain.gif", 2, "giffilter: Exactly 1 option from [--icc,--xmp,--comments,--application] is required\n"},
        {"--icc --comments plain.gif", 2,
         "giffilter: Exactly 1 option from [--icc,--xmp,--comments,--application] "
         "is required and 2 were given\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        // Run from inside the folder, so that the messages hold the bare file names of the table
        // and not a path that changes with each run.
        const ToolRun result =
            Shell("cd " + Quoted(dir_) + " && '" + kTool + "' extract " + c.args + " -o " + Quoted(out_ / "never"),
                  dir_ / "e.txt");
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.out, "");
        // Only the first line is compared, which leaves room for more lines after it. With no
        // output at all, at(0) throws and the test fails.
        EXPECT_EQ(Lines(result.err).at(0) + "\n", c.err);
    }
    // Checked once for all the cases: any of them that created a file would show here.
    EXPECT_EQ(Written(), std::vector<std::string>{});

    // A full disk leaves no file of the name: the bytes go to NAME.part, renamed once written.
    gifw::GifWriter commented;
    commented.Screen(2, 2, {{0, 0, 0}, {255, 255, 255}}).Comment("hi").WriteImage(Solid(0, 0, 2, 2, 1)).Trailer();
    WriteGifw(dir_ / "commented.gif", commented.GetBytes());
    // Writes through this link fail with ENOSPC however much room the real disk has, so the test
    // meets a full disk on demand.
    fs::create_symlink("/dev/full", out_ / "got.part");
    const ToolRun full = Run("extract --comments " + Quoted(dir_ / "commented.gif") + " -o got");
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(full.err,
              "giffilter: " + (dir_ / "commented.gif").string() + ": cannot write got: " + std::strerror(ENOSPC) +
                  "\n");
    EXPECT_EQ(Written(), std::vector<std::string>{});
}

// Compares with an independent reader on a real file. The checks before the search for exiftool
// need only the corpus, so they run on machines without it too.
TEST_F(CliTest, ExtractedProfilesAndPacketsAreTheBytesExiftoolReads) {
    const fs::path corpus = GIFFILTER_CORPUS_DIR;
    const fs::path gif = corpus / "exiftool" / "images" / "GIF.gif";
    if (!fs::exists(gif)) {
        std::fprintf(stderr, "*** SKIPPED: no %s\n", gif.c_str());
        return;
    }
    const ToolRun icc = Run("extract --icc " + Quoted(gif));
    EXPECT_EQ(icc.status, 0) << icc.err;
    EXPECT_EQ(icc.out.size(), 492u);
    // The signature stands at bytes 36 to 39 of the profile's header, so finding it there also
    // shows that no sub-block length byte was left in before it.
    EXPECT_EQ(icc.out.substr(36, 4), "acsp") << "an ICC profile's signature";
    // Two commands reach the same packet, and must agree on its bytes.
    EXPECT_EQ(Run("extract --xmp " + Quoted(gif)).out, Run("xmp " + Quoted(gif)).out);
    if (std::system("command -v exiftool >/dev/null 2>&1") != 0) {
        std::fprintf(stderr, "*** SKIPPED: no exiftool to compare with\n");
        return;
    }
    EXPECT_EQ(icc.out, Shell("exiftool -b -icc_profile " + Quoted(gif), dir_ / "exiftool.err").out);
    EXPECT_EQ(Run("extract --xmp " + Quoted(gif)).out, Shell("exiftool -b -XMP " + Quoted(gif), dir_ / "x.err").out);
}

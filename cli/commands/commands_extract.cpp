/*
 * Copies the raw contents of chosen GIF extension blocks (ICC profile, XMP packet, comments or a
 * named application block) out of one file. The command binds its flags to members, UsageProblem
 * turns them into a single Wanted value, and Run passes that to RunExtract, so UsageProblem has to
 * come before Run. RunExtract walks the extensions by index, gathers the bytes in memory and hands
 * them over in one write at the end, so a file that fails to open or holds no match produces no
 * output.
 */
#include "commands/command.h"

#include "commands/command_output.h"
#include "inputs/file_document.h"
#include "inputs/inputs.h"
#include "reports/counted.h"
#include "reports/decode_report.h"
#include "reports/describe.h"
#include "reports/one_line.h"

#include <CLI/CLI.hpp>

#include <cstring>
#include <new>

namespace {

// What extract looks for, and what it writes of what it finds.
enum class Wanted { Icc, Xmp, Comments, Application };

// An application extension's identifier and authentication code together: "NETSCAPE2.0".
constexpr size_t kApplicationIdSize = 11;

struct ExtractOptions {
    Wanted wanted = Wanted::Icc;
    std::string applicationId; // with Wanted::Application
};

// "ICC profile", "XMP packet", "comment", "NETSCAPE2.0 application extension": for the lines.
std::string NameOf(const ExtractOptions& options) {
    switch (options.wanted) {
        case Wanted::Icc:
            return "ICC profile";
        case Wanted::Xmp:
            return "XMP packet";
        case Wanted::Comments:
            return "comment";
        case Wanted::Application:
            return OneLine(options.applicationId) + " application extension";
    }
    // Reached only by a value outside the enumerators. The switch has no default, so a compiler
    // that warns of unhandled enumerators points here when Wanted grows.
    return {};
}

bool Matches(const GfdExtension& extension, const ExtractOptions& options) {
    switch (options.wanted) {
        case Wanted::Icc:
            return extension.kind == GFD_EXTENSION_ICC_PROFILE;
        case Wanted::Xmp:
            return extension.kind == GFD_EXTENSION_XMP;
        case Wanted::Comments:
            return extension.kind == GFD_EXTENSION_COMMENT;
        case Wanted::Application:
            // Any 0xFF block of that identifier, the ICC profile's and the XMP packet's among them.
            return extension.hasIdentifier && IdentifierOf(extension) + AuthCodeOf(extension) == options.applicationId;
    }
    return false;
}

// The length is passed explicitly, so zero bytes inside a profile or packet do not end the string
// early. Null data gives an empty string.
std::string BytesOf(const GfdExtension& extension) {
    return extension.data != nullptr ? std::string(reinterpret_cast<const char*>(extension.data), extension.size)
                                     : std::string();
}

// The bytes of the first matching extension, or with Wanted::Comments of every comment, each
// followed by a newline; each found and cut short, and each left out, is a warning.
int RunExtract(const std::string& file, const std::string& outPath, const ExtractOptions& options) {
    const InputFile input = SingleInput(file);
    if (!input.problem.empty()) {
        Diagnose(file, input.problem);
        return kExitFileFailed;
    }
    GfdError error{};
    const FileDocument blocks(input, &error);
    if (blocks.Doc() == nullptr) {
        Diagnose(file, error.message);
        return kExitFileFailed;
    }
    const std::string what = NameOf(options);
    std::string bytes;
    // found counts every match, also those not written, because the closing warning states the
    // total.
    uint32_t found = 0, firstAt = 0;
    for (uint32_t k = 0; k < blocks.Info().extensionCount; ++k) {
        const GfdExtension& extension = blocks.Extension(k);
        if (!Matches(extension, options)) {
            continue;
        }
        // With three XMP packets, the first sets firstAt and is kept, the other two only raise
        // found to 3. Comments pass through here every time.
        if (found++ == 0) {
            firstAt = extension.position;
        } else if (options.wanted != Wanted::Comments) {
            continue;
        }
        // Stands after the skip above, so only a block that is written is warned about. A cut
        // block does not fail the run: its bytes are still added.
        if (extension.cut) {
            Diagnose(file,
                     "warning: the " + what + " at byte " + Grouped(extension.position) +
                         " is cut short: the file ends inside it; what it holds is written");
        }
        bytes += BytesOf(extension);
        // The newline follows the last comment too: "a" and "b" give the four bytes "a\nb\n", and
        // an empty comment gives a bare newline.
        if (options.wanted == Wanted::Comments) {
            bytes += '\n';
        }
    }
    // Tests the count and not bytes.empty(): a matching block without data is a success that
    // writes zero bytes.
    if (found == 0) {
        Diagnose(file, "no " + what + (blocks.Cut() ? "; " + DescribeCut(blocks) : ""));
        return kExitFileFailed;
    }
    if (found > 1 && options.wanted != Wanted::Comments) {
        Diagnose(file,
                 "warning: " + std::to_string(found) + " " + what + "s; the first, at byte " + Grouped(firstAt) +
                     ", is written");
    }
    return WriteCommandOutput(outPath, file, bytes);
}

class ExtractCommand : public Command {
public:
    explicit ExtractCommand(CLI::App& parent)
        : Command(parent.add_subcommand(
              "extract", "Write the bytes of an ICC profile, the XMP packet, the comments or an application block")) {
        CLI::App* extract = App();
        extract->add_option("file", file_, "GIF file")->required()->type_name("FILE");
        auto* group = extract->add_option_group("what", "What to write, one of");
        group->add_flag("--icc", icc_, "The first ICC profile (an ICCRGBG1012 application extension)");
        group->add_flag("--xmp", xmp_, "The first XMP packet, up to its trailer, as the file's blocks hold it");
        group->add_flag("--comments", comments_, "Every comment, in file order, each followed by a newline");
        group
            ->add_option("--application", options_.applicationId,
                         "The data of the first application extension of identifier and authentication code ID "
                         "(11 bytes, as NETSCAPE2.0), its sub-blocks joined")
            ->type_name("ID");
        // Exactly one of the group must be given, or parsing fails. UsageProblem relies on this
        // when it picks Wanted.
        group->require_option(1);
        extract->add_option("-o,--output", out_, "Output file (default, or -: standard output)")->type_name("FILE");
    }

    std::string UsageProblem() override {
        // An empty identifier passes because the member stays empty when one of the flags was
        // chosen instead. "NETSCAPE2.0" is 8 + 3 = 11 bytes; a different length could not equal
        // the joined identifier and code in Matches.
        if (!options_.applicationId.empty() && options_.applicationId.size() != kApplicationIdSize) {
            return "extract: --application takes an identifier and its authentication code, 11 bytes together "
                   "(NETSCAPE2.0, ICCRGBG1012), not '" +
                options_.applicationId + "'";
        }
        // Application is what remains when no flag is set, which holds because the group demands
        // one choice. A new flag needs its own test before that last branch.
        options_.wanted = icc_ ? Wanted::Icc : xmp_ ? Wanted::Xmp : comments_ ? Wanted::Comments : Wanted::Application;
        return {};
    }

    // Run leaves its filter pointer unused, as the blocks are read straight from the file.
    bool NeedsFilter() const override { return false; }

    int Run(const FhFilter*) override {
        // The whole result is built in memory, so a large block can exhaust it; that becomes an
        // exit status here instead of an exception leaving Run.
        try {
            return RunExtract(file_, out_, options_);
        } catch (const std::bad_alloc&) {
            return FailOutOfMemory(file_);
        }
    }

private:
    std::string file_, out_;
    bool icc_ = false, xmp_ = false, comments_ = false;
    ExtractOptions options_;
};

} // namespace

std::unique_ptr<Command> MakeExtractCommand(CLI::App& parent) { return std::make_unique<ExtractCommand>(parent); }

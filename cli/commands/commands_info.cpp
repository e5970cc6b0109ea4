/*
 * Reports on each input file through the shared batch runner, as text lines or JSON records. The
 * constructor binds the options to members, UsageProblem settles the failure level and gathers the
 * inputs, and Run copies the settings into one ReportOptions that ReportFile receives for every
 * file. UsageProblem must therefore come before Run.
 */
#include "commands/command.h"

#include "commands/command_options.h"
#include "inputs/batch.h"
#include "reports/decode_report.h"
#include "reports/xmp_properties.h"

namespace {

// The render lines alone, or one JSON object per file; nothing written.
class InfoCommand : public Command {
public:
    explicit InfoCommand(CLI::App& parent)
        : Command(parent.add_subcommand(
              "info", "Print one line per image, and under it what its XMP packet holds; write nothing")) {
        CLI::App* info = App();
        inputs_.DeclareFiles(info);
        info->add_flag("--json", json_, "One JSON object per file, one per line (JSON Lines), in input order");
        info->add_flag("--extensions", detail_.extensions,
                       "Also every extension block, in file order, with its byte position");
        info->add_flag("--palette", detail_.palette, "Also each image's colour table");
        info->add_flag("--checksum", detail_.checksum,
                       "Also each image's SHA-256 of its indices, one byte a pixel, rows in display order");
        AddFramesOption(info, detail_.frames, "their lines, records and sums");
        inputs_.DeclareJobs(info);
        failOn_.Declare(info);
        inputs_.DeclareFilesFrom(info);
        inputs_.DeclareGifOnly(info);
        inputs_.DeclareProgress(info);
        xmp_.Declare(info);
    }

    // A bad failure level is returned first, and Gather is then not called; an empty string means
    // the command can run.
    std::string UsageProblem() override {
        std::string problem;
        level_ = failOn_.Value(problem);
        return !problem.empty() ? problem : inputs_.Gather("info");
    }

    int Run(const FhFilter* filter) override {
        ReportOptions options;
        options.xmpFlags = xmp_.OpenFlags();
        options.json = json_;
        options.detail = detail_;
        // Done before RunBatch, so it is in force when the first file is reported on.
        SilenceXmpToolkit();
        BatchOptions batch = inputs_.Batch();
        batch.failOn = level_;
        // The callback holds options by reference and shares it between files, so it must stay
        // unchanged until RunBatch returns.
        const BatchOutcome outcome = RunBatch(
            ExpandInputs(inputs_.files, inputs_.gifOnly), batch,
            [&](const InputFile& input, size_t, FileReport& report) { ReportFile(filter, input, options, report); });
        // The same level goes to the batch and to the exit status, so both judge a file alike.
        return outcome.ExitStatus(level_);
    }

private:
    BatchInputs inputs_;
    XmpMode xmp_;
    bool json_ = false;
    ReportDetail detail_; // extensions, palettes, checksums
    FailOnOption failOn_;
    // Holds this default until UsageProblem replaces it.
    FailOn level_ = FailOn::Unreadable;
};

} // namespace

std::unique_ptr<Command> MakeInfoCommand(CLI::App& parent) { return std::make_unique<InfoCommand>(parent); }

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
        CLI::App* info = app();
        inputs_.declareFiles(info);
        info->add_flag("--json", json_, "One JSON object per file, one per line (JSON Lines), in input order");
        info->add_flag("--extensions", detail_.extensions,
                       "Also every extension block, in file order, with its byte position");
        info->add_flag("--palette", detail_.palette, "Also each image's colour table");
        info->add_flag("--checksum", detail_.checksum,
                       "Also each image's SHA-256 of its indices, one byte a pixel, rows in display order");
        addFramesOption(info, detail_.frames, "their lines, records and sums");
        inputs_.declareJobs(info);
        failOn_.declare(info);
        inputs_.declareFilesFrom(info);
        inputs_.declareGifOnly(info);
        inputs_.declareProgress(info);
        xmp_.declare(info);
    }

    std::string usageProblem() override {
        std::string problem;
        level_ = failOn_.value(problem);
        return !problem.empty() ? problem : inputs_.gather("info");
    }

    int run(const FhFilter* filter) override {
        ReportOptions options;
        options.xmpFlags = xmp_.openFlags();
        options.json = json_;
        options.detail = detail_;
        silenceXmpToolkit();
        BatchOptions batch = inputs_.batch();
        batch.failOn = level_;
        const BatchOutcome outcome = runBatch(
            expandInputs(inputs_.files, inputs_.gifOnly), batch,
            [&](const InputFile& input, size_t, FileReport& report) { reportFile(filter, input, options, report); });
        return outcome.exitStatus(level_);
    }

private:
    BatchInputs inputs_;
    XmpMode xmp_;
    bool json_ = false;
    ReportDetail detail_; // extensions, palettes, checksums
    FailOnOption failOn_;
    FailOn level_ = FailOn::Unreadable;
};

} // namespace

std::unique_ptr<Command> infoCommand(CLI::App& parent) { return std::make_unique<InfoCommand>(parent); }

/*
 * Reports on the expanded inputs as one batch, with options that stay unchanged while it runs;
 * only a Failed outcome gives kExitFileFailed.
 */
#include "commands.h"

#include "batch.h"
#include "decode_report.h"

int runInfo(const FhFilter* filter, const std::vector<std::string>& inputs, uint32_t xmpFlags, unsigned jobs,
            bool json, bool gifOnly) {
    ReportOptions options;
    options.xmpFlags = xmpFlags;
    options.json = json;
    const FileOutcome outcome =
        runBatch(expandInputs(inputs, gifOnly), jobs, [&](const InputFile& input, size_t, FileReport& report) {
            reportFile(filter, input, options, report);
        });
    return outcome == FileOutcome::Failed ? kExitFileFailed : kExitOk;
}

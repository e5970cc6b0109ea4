#include "commands/commands.h"

#include "inputs/batch.h"
#include "reports/decode_report.h"
#include "reports/xmp_properties.h"

int runInfo(const FhFilter* filter, const std::vector<std::string>& inputs, const InfoOptions& info) {
    ReportOptions options;
    options.xmpFlags = info.xmpFlags;
    options.json = info.json;
    options.detail = {info.extensions, info.palette, info.checksum};
    silenceXmpToolkit();
    const BatchOutcome outcome = runBatch(
        expandInputs(inputs, info.gifOnly), info.jobs,
        [&](const InputFile& input, size_t, FileReport& report) { reportFile(filter, input, options, report); });
    return outcome.exitStatus(info.strict);
}

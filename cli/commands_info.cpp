#include "commands.h"

#include "file_report.h"

int runInfo(const FhFilter* filter, const std::vector<std::string>& files, uint32_t xmpFlags) {
    FileOutcome outcome = FileOutcome::Ok;
    for (const std::string& file : files) {
        outcome = worse(outcome, reportFile(filter, file, nullptr, xmpFlags));
    }
    return outcome == FileOutcome::Failed ? kExitFileFailed : kExitOk;
}

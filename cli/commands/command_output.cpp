#include "commands/command_output.h"

#include "inputs/inputs.h"
#include "outputs/part_files.h"
#include "reports/decode_report.h"
#include "reports/exit_status.h"
#include "reports/standard_output.h"

#include <cstdio>
#include <iostream>

int writeCommandOutput(const std::string& outPath, const std::string& inputPath, std::string_view bytes) {
    if (outPath.empty() || outPath == kStandardOutput) {
        std::cout.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return finishStandardOutput(kExitOk);
    }
    removePartFilesOnSignal();
    std::string error;
    const bool written = writeFileAside(outPath, error, [&](FILE* out, char*) {
        return std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    });
    if (!written) {
        diagnose(inputPath, error);
        return kExitFileFailed;
    }
    return kExitOk;
}

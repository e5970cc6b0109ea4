/*
 * Writes one command's bytes to standard output or a file and turns the result into an exit
 * status.
 */
#include "commands/command_output.h"

#include "inputs/inputs.h"
#include "outputs/part_files.h"
#include "reports/decode_report.h"
#include "reports/exit_status.h"
#include "reports/standard_output.h"

#include <cstdio>
#include <iostream>

int WriteCommandOutput(const std::string& outPath, const std::string& inputPath, std::string_view bytes) {
    if (outPath.empty() || outPath == kStandardOutput) {
        std::cout.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return FinishStandardOutput(kExitOk);
    }
    // Signal cleanup is set up before the write begins, so an interruption does not leave a
    // partial file behind.
    RemovePartFilesOnSignal();
    std::string error;
    // A short fwrite makes the callback return false.
    const bool written = WriteFileAside(outPath, error, [&](FILE* out, char*) {
        return std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    });
    if (!written) {
        Diagnose(inputPath, error);
        return kExitFileFailed;
    }
    return kExitOk;
}

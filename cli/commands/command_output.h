// The one file a command writes (xmp, extract): to standard output, or to a file that appears
// only when complete.
#pragma once

#include <string>
#include <string_view>

// `bytes` to standard output when `outPath` is empty or "-", else to `outPath` through
// OUTPATH.part; the exit status, a failure said on stderr (naming `inputPath` for a file).
int WriteCommandOutput(const std::string& outPath, const std::string& inputPath, std::string_view bytes);

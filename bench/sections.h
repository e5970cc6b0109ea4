// The bench's sections beside the speed and heap tables, as main runs them.
#pragma once

#include "made_gif.h"
#include "giffilter/filterhost.h"
#include "options.h"

namespace bench {

constexpr const char* kSetupName = "set-up 32x32"; // --profile takes it by this name

// The set-up table's small file.
GifImage SetupImage();

// Whole decodes per second of a 32x32 file: what a stream and an instance cost.
void SetupCost(const Options& o, const FhFilter* filter);

// The read that resumes from a record on a large photo, against a plain continuing read.
void RestoreCost(const Options& o, const FhFilter* filter);

// Ours, or Wuffs, alone on one input for perf or callgrind; the exit status.
int Profile(const Options& o, const FhFilter* filter);

} // namespace bench

// The four decoders by one name each, run the way the speed table runs them:
// ours on an instance kept across files, Wuffs with its memory kept.
#pragma once

#include "inputs.h"
#include "ours.h"
#include "peers.h"

namespace bench {

enum Decoder { kOurs, kGiflib, kStb, kWuffs, kDecoders };
extern const char* const kDecoderNames[kDecoders];

// Ours as a host runs it: the instance (VwAllocProc .. VwSetUser) made once and
// kept across files, a stream opened and closed per decode. The set-up table
// gives the cost of a whole instance per file as well.
OursHost& KeptHost(const FhFilter* filter);
// Ends the kept instance; before the filter is unloaded.
void EndKeptHost();

// Wuffs likewise keeps its decoder's memory and canvas and initializes per decode.
WuffsGif& KeptWuffs();

// Says so, once per table, when the build has no Wuffs.
void SayWuffsMissing();

DecodeResult Run(Decoder d, const FhFilter* filter, const Input& in);

} // namespace bench

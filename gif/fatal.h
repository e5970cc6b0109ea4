// Why the filter gives up on an image. Every cause reaches the host as the
// one abort code; the state keeps the cause for whoever looks (trace, tests).
#pragma once

#include <cstdint>

#include "giffilter/giffilter.h"

namespace gif {

enum class FatalCause : uint8_t {
    kBadMinCodeSize = 1,  // the minimum code size byte is missing or above 9
    kChainTooLong = 2,    // a decoded string longer than the stack: a prefix chain that loops
    kStoreAllocation = 3, // the heap could not give or grow the interlace store
    kEmptyImage = 4,      // a record names an image of width or height 0 (the walk steps over them)
};

// SOAbort with the one code for data that cannot be decoded. May not return.
void ReportFatal(GifProc* p, FatalCause cause);

} // namespace gif

// Why the filter gives up on an image. Every cause reaches the host as the
// one abort code; the state keeps the cause for whoever looks (trace, tests).
#pragma once

#include <cstdint>

#include "giffilter/giffilter.h"

namespace gif {

// The numbers are the public GF_FATAL_* values: a host reads them from the
// byte at GF_PROC_FATAL_CAUSE_OFFSET.
enum class FatalCause : uint8_t {
    kNone = GF_FATAL_NONE, // no fault: what the byte holds until one is reported
    kBadMinCodeSize =
        GF_FATAL_BAD_MIN_CODE_SIZE, // a record names an image of minimum code size 12 or more; the walk skips them
    kChainTooLong = GF_FATAL_CHAIN_TOO_LONG,      // a string longer than the stack: a guard no input reaches
    kStoreAllocation = GF_FATAL_STORE_ALLOCATION, // the heap could not give or grow the interlace store
    kEmptyImage = GF_FATAL_EMPTY_IMAGE,           // a record names an image of width or height 0; the walk skips them
    kRowBufferAllocation = GF_FATAL_ROW_BUFFER_ALLOCATION, // the heap could not grow the row buffer to the image
    kTableAllocation = GF_FATAL_TABLE_ALLOCATION,          // the heap could not grow the string table
};
// The heap's refusals: the host's memory, not the data, so met again in a replay they are new.
constexpr bool IsHeapCause(FatalCause c) {
    return c == FatalCause::kStoreAllocation || c == FatalCause::kRowBufferAllocation ||
        c == FatalCause::kTableAllocation;
}

// SOAbort with the one code for data that cannot be decoded. May not return.
void ReportFatal(GifProc* p, FatalCause cause);

} // namespace gif

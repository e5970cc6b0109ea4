// One output routine call as a line of text, for the trace.
#pragma once

#include <giffilter/filterhost.h>

#include <cstddef>
#include <cstdint>
#include <string>

// What the trace carries from call to call, so rows can be shown with their length.
struct TraceState {
    GifBitmapHeader header{}; // from the latest SOImageHeader; size 0 before the first
    uint32_t rowBytes = 0;    // packed row length that header implies
    uint32_t rows = 0;        // SORowData calls since that header
    uint32_t fatalCause = 0;  // GfFatalCause the session read at the latest SOAbort

    // Takes the header an SOImageHeader call points to; its rows are counted from 0.
    void TakeHeader(const void* data);
};

// The 32-bit word at `offset` in what a call's data points to: SOValueData's value, a property
// record's fields, the embedded object's id. The filter owns the words; they need not be aligned.
uint32_t WordAt(const void* data, size_t offset);

// "SOBreak 8 0 -> 0", "SOMarkBegin 0xa0010004 0 record{235,640}", "SOAbort 9 (bad minimum code size)", ...
// `answer` is what the host returns, shown for SOBreak only.
std::string FormatCall(const FhCall& call, int16_t answer, TraceState& state);

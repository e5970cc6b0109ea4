// The fuzz host's stream and session set-up: a memory stream with the faults
// an input asks for, which gives up after a bounded number of operations.
#pragma once

#include <cstddef>
#include <cstdint>

#include "giffilter/filterhost.h"

namespace fz {

// How an input sets the host up.
struct Setup {
    FhParams params{};
    uint32_t faults = 0; // FhStreamFault bits
    bool freeOrder = false;
    uint64_t failingAllocation = UINT64_MAX; // the heap's allocation count just before the one made to fail
};

// The filter under test, loaded once; aborts the process when it cannot be.
const FhFilter* Filter();

// Allocations the host heap has made so far.
uint64_t Allocations();

// A stream over `gif` as `setup` asks; null when none could be made.
HostStream* OpenStream(const uint8_t* gif, size_t size, const Setup& setup);

// The stream gave up: every operation after this fails.
bool StreamSpent(HostStream* stream);

} // namespace fz

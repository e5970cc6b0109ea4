// Loading the filter library through the host layer, as a host would.
#pragma once

#include <giffilter/filterhost.h>

#include <memory>
#include <string>

struct FilterUnloader {
    void operator()(FhFilter* filter) const { fhFilterUnload(filter); }
};
using FilterPtr = std::unique_ptr<FhFilter, FilterUnloader>;

// The interface version the tool announces to VwGetRtns.
inline constexpr uint16_t kHostInterfaceVersion = 30;

// Loads `path`, or libgiffilter.so beside libfilterhost.so when it is empty.
// On failure returns null and sets `error` to a one-line reason.
FilterPtr LoadFilter(const std::string& path, std::string& error);

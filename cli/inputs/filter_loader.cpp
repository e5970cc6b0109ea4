/*
 * Picks the library path, loads it through the host layer and turns a failure into a one-line
 * error.
 */
#include "inputs/filter_loader.h"

FilterPtr LoadFilter(const std::string& path, std::string& error) {
    const char* chosen = path.empty() ? fhDefaultFilterPath() : path.c_str();
    if (chosen == nullptr) {
        error = "cannot tell where libgiffilter.so is; give --filter PATH";
        return nullptr;
    }
    // Zeroed so that a load failing without a message falls back to "unknown reason".
    char reason[512] = {};
    FilterPtr filter(fhFilterLoad(chosen, kHostInterfaceVersion, reason, sizeof reason));
    if (!filter) {
        error = std::string("cannot load filter ") + chosen + ": " + (reason[0] != '\0' ? reason : "unknown reason");
    }
    return filter;
}

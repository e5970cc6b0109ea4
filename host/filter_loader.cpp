// Loading a filter library and asking it for its entry table.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "export.h"
#include "giffilter/filterhost.h"

// Created with calloc and released with free, so no constructor or destructor runs: members must
// stay plain data.
struct FhFilter {
    void* library; // from dlopen; null for a table given by the caller
    VwRtns routines;
};

namespace {

// A null or zero-sized buffer drops the message; a long one is cut to fit, still terminated.
void SetError(char* error, size_t errorSize, const char* what, const char* path, const char* why) {
    if (error == nullptr || errorSize == 0) return;
    std::snprintf(error, errorSize, "%s %s: %s", what, path, why != nullptr ? why : "unknown error");
}

} // namespace

FH_EXPORT FhFilter* fhFilterLoad(const char* path, uint16_t version, char* error, size_t errorSize) {
    if (error != nullptr && errorSize > 0) error[0] = '\0';
    if (path == nullptr) {
        SetError(error, errorSize, "cannot load", "(null)", "no path given");
        return nullptr;
    }
    // RTLD_NOW makes an unresolved symbol fail here, with a message, instead of at a later call
    // into the filter.
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        SetError(error, errorSize, "cannot load", path, dlerror());
        return nullptr;
    }
    // Clears any stale error, so that the text read after a failed dlsym is about that lookup.
    dlerror();
    auto getRtns = reinterpret_cast<VwGetRtnsFn>(dlsym(library, "VwGetRtns"));
    if (getRtns == nullptr) {
        // The message is copied before dlclose, which may overwrite dlerror's text.
        SetError(error, errorSize, "no VwGetRtns in", path, dlerror());
        dlclose(library);
        return nullptr;
    }
    auto* filter = static_cast<FhFilter*>(std::calloc(1, sizeof(FhFilter)));
    if (filter == nullptr) {
        SetError(error, errorSize, "cannot load", path, "out of memory");
        dlclose(library);
        return nullptr;
    }
    filter->library = library;
    getRtns(&filter->routines, version); // the table starts zeroed: positions it skips stay null
    return filter;
}

// Copies the table, so the caller's struct may go; the functions it points to must outlive the
// filter.
FH_EXPORT FhFilter* fhFilterFromRoutines(const VwRtns* routines) {
    if (routines == nullptr) return nullptr;
    auto* filter = static_cast<FhFilter*>(std::calloc(1, sizeof(FhFilter)));
    if (filter != nullptr) filter->routines = *routines;
    return filter;
}

// Routines taken from a loaded library must not be called after this, as dlclose may unmap their
// code.
FH_EXPORT void fhFilterUnload(FhFilter* filter) {
    if (filter == nullptr) return;
    if (filter->library != nullptr) dlclose(filter->library);
    std::free(filter);
}

// Points into the filter, so it is valid only until fhFilterUnload.
FH_EXPORT const VwRtns* fhFilterRoutines(const FhFilter* filter) {
    return filter != nullptr ? &filter->routines : nullptr;
}

FH_EXPORT const char* fhDefaultFilterPath(void) {
    // Built once, on the first call, so the returned pointer stays good for later callers.
    static const std::string path = [] {
        Dl_info info{};
        std::string dir = "."; // a loaded name without a directory part
        if (dladdr(reinterpret_cast<void*>(&fhDefaultFilterPath), &info) != 0 && info.dli_fname != nullptr) {
            const std::string self = info.dli_fname;
            const size_t slash = self.rfind('/');
            // "/opt/a/libhost.so" gives "/opt/a"; "/libhost.so" gives an empty dir, and so
            // "/libgiffilter.so".
            if (slash != std::string::npos) dir = self.substr(0, slash);
        }
        return dir + "/libgiffilter.so";
    }();
    return path.c_str();
}

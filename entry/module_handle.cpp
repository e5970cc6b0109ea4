// The one piece of global state: the library's own handle, kept at load.
#include <dlfcn.h>

namespace entry {

void* gModuleHandle = nullptr; // base address of the loaded library

namespace {
__attribute__((constructor)) void KeepModuleHandle() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&KeepModuleHandle), &info) != 0) gModuleHandle = info.dli_fbase;
}
} // namespace

} // namespace entry

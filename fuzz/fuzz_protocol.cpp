// libFuzzer target: the whole host protocol over the input, SOAbort leaving
// the filter by longjmp as a host's does.
#include "fuzz/protocol_driver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fz::RunProtocol(data, size, false);
    return 0;
}

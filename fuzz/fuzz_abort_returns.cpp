// libFuzzer target: the same protocol with a host whose SOAbort returns into
// the filter, which must then go on without leaving its buffers.
#include "fuzz/protocol_driver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fz::RunProtocol(data, size, true);
    return 0;
}

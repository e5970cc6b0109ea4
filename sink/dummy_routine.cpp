// SODummy and the entry points that are the same routine under other names.
#include "sink/host_routines.h"

GF_EXPORT void SODummy(...) {}

// Same routine under other names, for hosts that look them up by name.
GF_EXPORT void VwStreamReadRecord(...) __attribute__((alias("SODummy")));
GF_EXPORT void VwGetSectionData(...) __attribute__((alias("SODummy")));
GF_EXPORT void VwSetSectionData(...) __attribute__((alias("SODummy")));

// The script interpreter: each script byte names the host's next step, in the
// host's calling order or, when the input asks, in any order at all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/capped_stream.h"
#include "fuzz/script.h"
#include "fuzz/straight_read.h"

namespace fz {

// One scripted session over `gif`; `straight`, when given, is what resumes must repeat.
void RunScript(const Setup& setup, Script& script, const std::vector<SectionRecord>* straight, const uint8_t* gif,
               size_t size);

} // namespace fz

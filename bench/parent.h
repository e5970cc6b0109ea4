// The bench's parent run: it makes and checks the inputs, starts a fresh child
// process for each file's row, for the whole-corpus row and for the set-up
// and restore tables, in each heap, and prints the tables from what they report.
#pragma once

#include <string>

#include "options.h"

namespace bench {

int RunParent(const Options& o, const std::string& filterPath);

} // namespace bench

// What the bench does as a child process of its own parent run, in the heap
// the parent chose for it (--heap), writing its results to stdout.
#pragma once

#include "giffilter/filterhost.h"
#include "options.h"

namespace bench {

// o.child: "row" (the row of o.childFile), "corpus" (the whole-corpus row),
// "setup" or "restore" (those tables, printed as they are).
int RunChild(const Options& o, const FhFilter* filter);

} // namespace bench

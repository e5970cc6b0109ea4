// The whole corpus as one row: every file ours, giflib and Wuffs all read,
// decoded one after another; total pixels over total time per decoder.
#pragma once

#include "giffilter/filterhost.h"
#include "options.h"

namespace bench {

// A child process's part: walks o.corpus, leaves out the files a decoder fails
// or aborts on, measures the rest and writes the row as text:
// "input FILES BYTES PIXELS", "note TEXT" lines, then the decoders' lines.
int CorpusRowChild(const Options& o, const FhFilter* filter);

} // namespace bench

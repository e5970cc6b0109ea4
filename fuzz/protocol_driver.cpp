// The scripted host behind both protocol fuzz targets.
//
// Input: [flags] [policy | script length << 2] [script bytes] [heap byte, when
// asked for] [GIF file]. The script is read cyclically wherever the host has a
// choice: what to answer to a row break, when to take a save record into one of
// four slots, when to put one back (as taken, or with a byte changed) and
// whether a section or a read call follows.
//
// Each input is first read straight through. Unless the script mangles records,
// the heap is made to fail, Tell fails or the order is free, every row and
// section start after a put-back record is held against that straight read:
// a record resumes with exactly the rows a straight read gives from its row
// on, and starts its image afresh before a section call; once the section's
// last break goes out, the image's damage record is the straight read's.
//
// Three more checks hold on every input:
// - a record put back twice (when the script asks) gives the same calls and
//   rows both times, whatever the call before it did, an SOAbort that left it too;
// - once a call has sent a section's last break (2 or 3), a read with no record
//   put back since delivers no row and no break (header only excepted: its
//   section start ends with break 2 and the host never reads);
// - a cut of the file at the point the script's first two bytes choose (as a
//   fraction of the file; the middle without them) is decoded straight beside
//   the whole file: every pixel it delivers is the whole file's at the same
//   image, row and column, or 0, and it aborts only where the whole file
//   aborted too, at or before that point.
// And neither straight read reaches the decoder's string-stack limit.
#include "fuzz/protocol_driver.h"

#include <cstdio>

#include "fuzz/capped_stream.h"
#include "fuzz/findings.h"
#include "fuzz/output_checks.h"
#include "fuzz/script.h"
#include "fuzz/script_run.h"
#include "fuzz/straight_read.h"
#include "giffilter/filterhost_testing.h"

namespace fz {

namespace {

enum Flag : uint8_t {
    kHeaderOnly = 0x01,
    kXmpEmbed = 0x02,
    kXmpProps = 0x04,
    kNoOpenWords = 0x08,
    kTellFault = 0x10,
    kOpenRangeFault = 0x20,
    kFreeOrder = 0x40,   // calls in any order, not only the host's
    kHeapFailure = 0x80, // the byte after the script names the failing allocation
};

enum Policy { kContinue = 0, kStopEach = 1 }; // 2, 3: the script answers

} // namespace

void RunProtocol(const uint8_t* data, size_t size, bool abortReturns) {
    if (size < 2) return;
    const uint8_t flags = data[0];
    const uint32_t policy = data[1] & 3;
    const size_t scriptSize = data[1] >> 2;
    size_t at = 2;
    if (size < at + scriptSize) return;
    Script script(data + at, scriptSize);
    at += scriptSize;
    uint8_t heapFail = 0;
    if (flags & kHeapFailure) {
        if (size < at + 1) return;
        heapFail = data[at++];
    }
    const uint8_t* gif = data + at;
    const size_t gifSize = size - at;

    Setup setup;
    setup.params.headerOnly = flags & kHeaderOnly;
    if (flags & kXmpEmbed) setup.params.openFlags |= GF_OPEN_XMP_AS_EMBED;
    if (flags & kXmpProps) setup.params.openFlags |= GF_OPEN_XMP_AS_PROPS;
    setup.params.noOpenWords = (flags & kNoOpenWords) != 0;
    setup.params.abortReturns = abortReturns;
    setup.params.breakPolicy = int(policy == kStopEach       ? FH_BREAKS_STOP_EACH
                                       : policy == kContinue ? FH_BREAKS_CONTINUE
                                                             : 2);
    if (flags & kTellFault) setup.faults |= FH_FAULT_TELL;
    if (flags & kOpenRangeFault) setup.faults |= FH_FAULT_OPEN_RANGE;

    // A straight read is the reference only where a resume must match it.
    const bool checked = ResumeChecked() && (flags & (kFreeOrder | kHeapFailure | kTellFault)) == 0;
    Straight whole;
    if (ResumeChecked() || StackLimitChecked()) {
        whole = ReadStraight(gif, gifSize, setup);
        // The cut: the script's first two bytes as a fraction of the file.
        const size_t fraction = scriptSize >= 2 ? size_t(data[2]) | size_t(data[3]) << 8 : 0x8000;
        const size_t cutSize = gifSize * fraction >> 16;
        if (Tracing()) std::fprintf(stderr, "cut at %zu of %zu bytes\n", cutSize, gifSize);
        CheckCut(whole, ReadStraight(gif, cutSize, setup));
    }
    const bool haveStraight = checked && whole.usable;

    setup.freeOrder = (flags & kFreeOrder) != 0;
    if (heapFail != 0) {
        setup.failingAllocation = Allocations() + heapFail - 1;
        fhHeapFailNth(heapFail);
    }
    RunScript(setup, script, haveStraight ? &whole.sections : nullptr, gif, gifSize);
    fhHeapFailNth(0);
}

} // namespace fz

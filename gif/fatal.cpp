#include "gif/fatal.h"

#include "gif/gif_state.h"
#include "sink/output_calls.h"

namespace gif {

void ReportFatal(GifProc* p, FatalCause cause) {
    p->state.fatalCause = uint8_t(cause);
    // A fault of the data met again while a record's rows are decoded anew was
    // reported when the straight read met it (QuirkReplayIsSilent); the heap's is new.
    if (p->state.phase == Phase::kReplaying && !IsHeapCause(cause)) return;
    out::Abort(p->host, GF_ABORT_BAD_DATA);
}

} // namespace gif

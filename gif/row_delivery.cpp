// Row delivery: the rows of the current section, top to bottom, each followed
// by a break whose answer says whether this call goes on.
#include "gif/entry_calls.h"

#include "gif/block_walker.h"
#include "gif/code_stream.h"
#include "gif/damage.h"
#include "gif/gif_blocks.h"
#include "gif/rows.h"
#include "gif/save_record.h"
#include "gif/stream_io.h"
#include "sink/output_calls.h"

namespace {

using gif::GifState;

// After the last row: skip what is left of the image data and look for a further image.
uint16_t EndOfImageBreak(GifProc* p) {
    GifState& s = p->state;
    const lzw::Reader& r = s.code.reader;
    gif::DamageCountPastLastPixel(p, gif::DecodeTail(p));
    if (r.ended == lzw::Result::kDataCut) return GF_BREAK_END_OF_FILE;
    if (r.terminatorMet && r.afterData == gif::kTrailer) return GF_BREAK_END_OF_FILE;
    if (!gif::SkipToTerminator(p)) { // the file ends before the data's terminator
        gif::Note(p, GF_NOTE_NO_TRAILER, gif::StreamTell(s));
        return GF_BREAK_END_OF_FILE;
    }
    s.save.imagePos = r.afterDataPos;
    gif::StreamSeek(s, r.afterDataPos);
    return gif::WalkBlocks(p) ? GF_BREAK_NEXT_IMAGE : GF_BREAK_END_OF_FILE;
}

// Data cut short ends an image at the row it ran out in (break 2, the rows so
// far); QuirkInterlacedCutDeliversAllRows: an interlaced one still delivers all
// its rows, its kept even rows as decoded and the rest 0, as they lie below it.
uint16_t BreakAfterRow(GifProc* p) {
    const GifState& s = p->state;
    if (s.rowIndex < s.height) {
        const bool cutHere = s.rowIndex - 1u >= s.cutRow; // the row just delivered, or one before it
        return uint16_t(cutHere && !s.interlaced ? GF_BREAK_END_OF_FILE : GF_BREAK_ROW);
    }
    return s.code.reader.ended == lzw::Result::kDataCut ? uint16_t(GF_BREAK_END_OF_FILE) : EndOfImageBreak(p);
}

} // namespace

int16_t gif::ReadRows(StreamHandle handle, GifProc* proc) {
    if (!gif::StreamIsOpen(proc)) return 0;
    GifState& s = proc->state;
    s.stream = handle;
    // QuirkUntrustedAfterAbort: an SOAbort that left a call left the live state
    // mid-row; any record put back then restores as from a straight read.
    const gif::Phase was = s.phase;
    const bool liveTrusted = !gif::LeftByAbort(was);
    s.phase = gif::Phase::kInCall; // until the call returns
    // QuirkNothingAfterLastBreak: a record between sections, or after a
    // section's last break, stays so: no row, no break, nothing of the live
    // state written into it.
    if (!gif::RestoreFromSave(proc, liveTrusted)) {
        s.phase = was;
        return 0;
    }

    while (gif::RowAvailable(s, s.rowIndex)) {
        gif::ProduceRow(proc);
        out::RowData(proc->host, s.rowBuf);
        const uint16_t code = BreakAfterRow(proc);
        if (code != GF_BREAK_ROW) {
            gif::MarkSectionEnded(s.save);
            gif::DamageFinish(proc);
        }
        // Only a row break lets the call go on; after the section's last break it returns whatever the answer.
        if (out::Break(proc->host, code) != 0 || code != GF_BREAK_ROW) break;
    }
    s.phase = gif::Phase::kIdle;
    gif::FillSave(proc);
    return 0;
}

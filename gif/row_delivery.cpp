// VwStreamRead: the rows of the current section, top to bottom, each followed
// by a break whose answer says whether this call goes on.
#include <cstring>

#include "frame/entry_points.h"
#include "frame/output_calls.h"
#include "gif/stream_io.h"
#include "gif/stream_steps.h"
#include "lzw/lzw.h"

namespace {

using gif::GifState;

constexpr uint8_t kTrailer = 0x3B; // ";"

bool TerminatorMet(const GifState& s) { return s.afterData != 0; }

// After the last row: skip what is left of the image data and look for a further image.
uint16_t EndOfImageBreak(GifProc* p) {
    GifState& s = p->state;
    if (s.afterData == kTrailer) return GF_BREAK_END_OF_FILE;
    while (!TerminatorMet(s)) {
        s.readPtr = s.nextLenPtr; // the bits left before it are of no use now
        s.bitOffset = 0;
        if (lzw::BlockReaderRefill(p) == 0) return GF_BREAK_END_OF_FILE;
    }
    s.save.imagePos = s.afterDataPos;
    gif::StreamSeek(s, s.afterDataPos);
    return gif::WalkToImage(p) ? GF_BREAK_NEXT_IMAGE : GF_BREAK_END_OF_FILE;
}

} // namespace

GF_EXPORT int16_t VwStreamRead(StreamHandle handle, GifProc* proc) {
    if (proc == nullptr || proc->state.rowBuf == nullptr) return 0; // no open stream
    GifState& s = proc->state;
    s.stream = handle;
    // A record between sections stays so: no row, and nothing of the live state written into it.
    if (!gif::RestoreFromSave(proc)) return 0;
    bool decodeFailed = false;

    while (gif::RowAvailable(s, s.rowIndex)) {
        const uint32_t row = s.rowIndex;
        if (gif::RowFromStore(s, row)) {
            std::memcpy(s.rowBuf, s.interlaceStore + gif::StoreOffset(s, row), s.rowBytes);
        } else {
            decodeFailed = lzw::LzwDecodeRow(proc) == 0;
            lzw::PackRow(s);
        }
        ++s.rowIndex;
        ++s.save.rowsDone;
        out::RowData(proc, s.rowBuf);

        uint16_t code = GF_BREAK_ROW;
        if (decodeFailed) code = GF_BREAK_END_OF_FILE;
        else if (s.rowIndex == s.height) code = EndOfImageBreak(proc);
        // Only a row break lets the call go on; after the section's last break it returns whatever the answer.
        if (out::Break(proc, code) != 0 || code != GF_BREAK_ROW) break;
    }
    gif::FillSave(proc);
    return 0;
}

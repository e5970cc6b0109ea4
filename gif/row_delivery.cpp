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

// Where an even row of an interlaced image lies in the store.
uint32_t StoreOffset(const GifState& s, uint32_t row) {
    if (row % 8 == 0) return (row / 8) * s.rowBytes;
    if (row % 8 == 4) return s.pass2Offset + ((row - 4) / 8) * s.rowBytes;
    return s.pass3Offset + ((row - 2) / 4) * s.rowBytes;
}

bool FromStore(const GifState& s, uint32_t row) { return s.interlaced && row % 2 == 0; }

// A row can go out only below the height, and a stored row only if the store holds it.
bool RowAvailable(const GifState& s, uint32_t row) {
    if (!gif::ImageHasRows(s) || row >= s.height) return false;
    return !FromStore(s, row) || uint64_t(StoreOffset(s, row)) + s.rowBytes <= s.storeUsed;
}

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
    gif::RestoreFromSave(proc);
    bool decodeFailed = false;

    while (RowAvailable(s, s.rowIndex)) {
        const uint32_t row = s.rowIndex;
        if (FromStore(s, row)) {
            std::memcpy(s.rowBuf, s.interlaceStore + StoreOffset(s, row), s.rowBytes);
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

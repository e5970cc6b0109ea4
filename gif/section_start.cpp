// VwStreamSection: one image as one section, its calls in the order a host relies on.
#include <cstring>

#include "frame/entry_points.h"
#include "frame/host_imports.h"
#include "frame/output_calls.h"
#include "gif/stream_io.h"
#include "gif/stream_steps.h"
#include "meta/meta.h"

namespace {

using gif::GifState;

constexpr uint32_t kHeaderOnlyBit = 1;

void ReadDocumentOption(GifState& s) {
    if (s.save.optionsRead) return;
    if (s.optionHandle != 0) {
        uint32_t value = 0;
        uint32_t size = sizeof value;
        UTGetOption(s.optionHandle, GF_OPTION_HEADER_ONLY, &value, &size);
        if (value & kHeaderOnlyBit) s.headerOnly = 1;
    }
    s.save.optionsRead = 1;
}

// The colour table is read from the file at every section start and sent entry by entry.
void SendPalette(GifProc* p) {
    GifState& s = p->state;
    const uint32_t back = gif::StreamTell(s);
    out::PaletteBegin(p);
    gif::StreamSeek(s, s.palettePos);
    const uint32_t bytes = 3u * s.paletteEntries;
    // QuirkCutTableIsZero: a table cut short by the end of the file sends 0 for
    // what it lacks, never old buffer bytes (reachable through a record; the
    // walk takes a cut table for no image).
    std::memset(s.rowBuf, 0, bytes);
    gif::StreamRead(s, s.rowBuf, bytes);
    out::PaletteEntries(p, s.rowBuf, s.paletteEntries);
    out::PaletteEnd(p);
    gif::StreamSeek(s, back);
}

} // namespace

GF_EXPORT int16_t VwStreamSection(StreamHandle handle, GifProc* proc) {
    if (proc == nullptr || proc->state.rowBuf == nullptr) return 0; // no open stream
    GifState& s = proc->state;
    s.callLeft = 1; // cleared on the way out; an SOAbort that leaves the call leaves it set
    ReadDocumentOption(s);
    s.stream = handle;
    gif::EnsureWalkKnown(proc);
    s.descPos = s.save.imagePos;
    s.rowIndex = 0;
    s.save.sectionEnded = 0;

    gif::ImageSetUp(proc);

    out::SectionKind(proc, GF_SECTION_KIND_BITMAP);
    meta::EmitImageProperties(&s.save.markCounter, s.header.width, s.header.height, s.header.bitsPerPixel, proc);
    out::SectionInfo(proc, 4, 0, 0);
    out::ImageHeader(proc, &s.header);
    if (s.headerOnly) out::Break(proc, GF_BREAK_END_OF_FILE);
    else if (s.header.kind == GF_KIND_INDEXED) SendPalette(proc);
    meta::EmitXmp(proc);

    s.callLeft = 0;
    gif::FillSave(proc);
    return 0;
}

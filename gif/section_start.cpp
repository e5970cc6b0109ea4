// Section start: one image as one section, its calls in the order a host relies on.
#include "gif/entry_calls.h"

#include <cstring>

#include "gif/block_walker.h"
#include "gif/damage.h"
#include "gif/image_setup.h"
#include "gif/save_record.h"
#include "gif/stream_buffers.h"
#include "gif/stream_io.h"
#include "giffilter/platform_imports.h"
#include "meta/meta.h"
#include "sink/output_calls.h"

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

// The colour table, sent entry by entry: the global one from the buffers when
// open kept it, any other read from the file at every section start.
void SendPalette(GifProc* p) {
    GifState& s = p->state;
    if (!s.hasLocalTable && s.globalTableKept) {
        out::PaletteBegin(p->host);
        out::PaletteEntries(p->host, gif::KeptGlobalTable(s), s.paletteEntries);
        out::PaletteEnd(p->host);
        return;
    }
    const uint32_t back = gif::StreamTell(s);
    out::PaletteBegin(p->host);
    gif::StreamSeek(s, s.palettePos);
    const uint32_t bytes = 3u * s.paletteEntries;
    // QuirkCutTableIsZero: a table cut short by the end of the file sends 0 for
    // what it lacks, never old buffer bytes (reachable through a record; the
    // walk takes a cut table for no image).
    uint8_t* const table = gif::SetUpScratch(s);
    std::memset(table, 0, bytes);
    gif::StreamRead(s, table, bytes);
    out::PaletteEntries(p->host, table, s.paletteEntries);
    out::PaletteEnd(p->host);
    gif::StreamSeek(s, back);
}

} // namespace

int16_t gif::StartSection(StreamHandle handle, GifProc* proc) {
    if (!gif::StreamIsOpen(proc)) return 0;
    GifState& s = proc->state;
    s.phase = gif::Phase::kInCall; // until the call returns
    ReadDocumentOption(s);
    s.stream = handle;
    gif::EnsureWalkKnown(proc);
    s.descPos = s.save.imagePos;
    gif::MarkSectionStarting(s.save);

    gif::ImageSetUp(proc);

    out::SectionKind(proc->host, GF_SECTION_KIND_BITMAP);
    meta::EmitImageProperties(&s.save.markCounter, s.header.width, s.header.height, s.header.bitsPerPixel, proc->host);
    out::SectionInfo(proc->host, GF_SECTION_INFO, 0, 0);
    out::ImageHeader(proc->host, &s.header);
    if (s.headerOnly)
        out::Break(proc->host, GF_BREAK_END_OF_FILE);
    else if (s.header.kind == GF_KIND_INDEXED)
        SendPalette(proc);
    if (!meta::EmitXmp(gif::CurrentStream(s), s.save.xmpPos, s.save.xmpLen, s.xmpOutput, proc->host))
        gif::Note(proc, GF_NOTE_XMP_NO_RANGE, s.save.xmpPos);

    s.phase = gif::Phase::kIdle;
    gif::FillSave(proc);
    return 0;
}

// Opening and closing a stream: the type and option checks, the stream's
// buffers, the GIF header and the walk to the first image.
#include "gif/entry_calls.h"

#include <cstring>
#include <iterator>

#include "gif/block_walker.h"
#include "gif/code_stream.h"
#include "gif/damage.h"
#include "gif/save_record.h"
#include "gif/stream_buffers.h"
#include "gif/stream_io.h"
#include "giffilter/platform_imports.h"

namespace {

using gif::GifState;

// The fourth open word is the option handle; the three before it are the host's own.
constexpr size_t kOptionHandleWord = 3;
constexpr int16_t kOpened = GF_OPEN_OK;
constexpr int16_t kNotGif = GF_OPEN_NOT_GIF;
constexpr int16_t kRefused = GF_OPEN_REFUSED_BY_OPTION;
constexpr int16_t kFailed = GF_OPEN_WRONG_TYPE_OR_NO_MEMORY;

bool RefusedByOption() {
    uint32_t value = 0;
    uint32_t size = sizeof value;
    return UTGetGlobalOption(GF_OPTION_REFUSE_ALL, &value, &size) == 0 && value != 0;
}

// The code stream's raw data (the walk's blocks too), the string stack and the
// set-up's tables, in one block; the row buffer comes with the first image, the string table with its
// code stream. The instance keeps the blocks between streams, so that a host
// opening many small files pays for them once: every byte a stream reads from
// them, that stream wrote first.
bool AttachBuffers(GifProc* proc) {
    gif::KeptBuffers& kept = proc->kept;
    if (kept.fixed == nullptr) kept.fixed = static_cast<uint8_t*>(OSHeapAlloc(gif::kFixedBuffersSize));
    uint8_t* base = kept.fixed;
    if (base == nullptr) return false;
    GifState& s = proc->state;
    s.rowBuf = kept.rows;
    lzw::Prepare(s.code, base, base + gif::kStackOffset, kept.table, kept.tableEntries);
    return true;
}

// The string table, as the code stream may have grown it, goes back to the instance.
void DetachBuffers(GifProc* proc) {
    GifState& s = proc->state;
    gif::StoreFree(s);
    const lzw::Decoder& d = s.code.decoder;
    if (d.table != nullptr) {
        proc->kept.table = d.table;
        proc->kept.tableEntries = d.tableEntries;
    }
    s.rowBuf = nullptr;
    s.code = lzw::CodeStream{};
    s.phase = gif::Phase::kClosed;
}

// A failed open holds nothing, whatever an earlier stream left the instance.
int16_t NotGif(GifProc* proc) {
    gif::FreeStreamBuffers(proc);
    return kNotGif;
}

} // namespace

int16_t gif::OpenStream(StreamHandle handle, int16_t fileType, OpenInfo* info, GifProc* proc) {
    if (proc == nullptr) return kFailed;
    GifState& s = proc->state;
    DetachBuffers(proc); // a host that opens again without closing loses nothing
    std::memset(static_cast<void*>(&s), 0, sizeof s);
    proc->damage = GfDamage{};
    proc->notes = GfNotes{};
    proc->clears = gif::ClearMarks{};

    const uint32_t flags = info != nullptr ? info->flags : 0;
    if (flags & GF_OPEN_XMP_AS_PROPS)
        s.xmpOutput = meta::XmpOutput::kDocumentProperties;
    else if (flags & GF_OPEN_XMP_AS_EMBED)
        s.xmpOutput = meta::XmpOutput::kEmbeddedObject;
    if (info != nullptr && info->openWords != nullptr) {
        static_assert(std::size(GifState{}.hostOpenWords) == kOptionHandleWord);
        for (size_t i = 0; i < kOptionHandleWord; ++i) s.hostOpenWords[i] = info->openWords[i];
        s.optionHandle = info->openWords[kOptionHandleWord];
    }

    if (RefusedByOption()) return kRefused;
    if (fileType != GF_FILTER_ID) return kFailed;

    if (info != nullptr) {
        info->flags = GF_OPEN_INFO_FLAGS_OUT;
        info->result = GF_OPEN_INFO_RESULT;
        std::memcpy(info->typeName, "GIF", sizeof info->typeName);
    }

    if (!AttachBuffers(proc)) return kFailed;
    s.stream = handle;
    s.phase = gif::Phase::kIdle;

    // The header and what follows it in one read, which the walk goes on from.
    uint8_t* header = gif::WalkBuf(s);
    const uint32_t got = gif::StreamRead(s, header, gif::kWalkBufSize);
    if (got < walk::kHeaderSize || !walk::HasSignature(header, got)) return NotGif(proc);
    const uint32_t at = gif::StreamTell(s);
    if (!gif::WalkScreen(proc, got, at)) return NotGif(proc);

    // A table read whole from the stream's start is sent from the buffers at
    // every section that uses it, with no stream call: the stream still stands
    // where the section leaves it, as after reading it again and seeking back.
    const uint32_t blocksStart = gif::BlocksStart(s);
    if (s.hasGlobalTable && at == got && got >= blocksStart) {
        std::memcpy(gif::KeptGlobalTable(s), header + walk::kGlobalTablePos, blocksStart - walk::kGlobalTablePos);
        s.globalTableKept = 1;
    }
    if (!gif::WalkToFirstImage(proc)) return NotGif(proc);
    gif::MarkOpened(s.save);
    return kOpened;
}

void gif::CloseStream(GifProc* proc) {
    if (proc != nullptr) DetachBuffers(proc);
}

bool gif::GrowRowBuffer(GifProc* p, uint32_t bytes) {
    KeptBuffers& kept = p->kept;
    if (bytes <= kept.rowBytes) return true;
    void* grown = kept.rows == nullptr ? OSHeapAlloc(bytes) : OSHeapRealloc(kept.rows, bytes);
    if (grown == nullptr) return false;
    kept.rows = p->state.rowBuf = static_cast<uint8_t*>(grown);
    kept.rowBytes = bytes;
    return true;
}

void gif::FreeStreamBuffers(GifProc* proc) {
    if (proc == nullptr) return;
    DetachBuffers(proc);
    KeptBuffers& kept = proc->kept;
    if (kept.fixed != nullptr) OSHeapFree(kept.fixed);
    if (kept.rows != nullptr) OSHeapFree(kept.rows);
    if (kept.table != nullptr) OSHeapFree(kept.table);
    kept = KeptBuffers{};
}

// Opening and closing a stream: the type and option checks, the stream's
// buffers, the GIF header and the walk to the first image.
#include "gif/entry_calls.h"

#include <cstring>
#include <iterator>

#include "gif/block_walker.h"
#include "gif/code_stream.h"
#include "gif/damage.h"
#include "gif/gif_blocks.h"
#include "gif/save_record.h"
#include "gif/stream_buffers.h"
#include "gif/stream_io.h"
#include "giffilter/platform_imports.h"
#include "lzw/string_table.h"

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

// The row buffer, the walk's blocks, the code stream's raw data, its string
// stack and its table, in one allocation. Each table entry keeps its string's
// last index, so no suffix table is needed. The instance keeps the allocation
// between streams, so that a host opening many small files pays for it once:
// every byte a stream reads from it, that stream wrote first.
bool AttachBuffers(GifProc* proc) {
    if (proc->buffers == nullptr) proc->buffers = static_cast<uint8_t*>(OSHeapAlloc(gif::kBuffersSize));
    uint8_t* base = proc->buffers;
    if (base == nullptr) return false;
    GifState& s = proc->state;
    s.rowBuf = base;
    lzw::Prepare(s.code, base + gif::kBlockBufOffset, base + gif::kStackOffset,
                 reinterpret_cast<lzw::Entry*>(base + gif::kTableOffset));
    return true;
}

void DetachBuffers(GifState& s) {
    gif::StoreFree(s);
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
    DetachBuffers(s); // a host that opens again without closing loses nothing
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
    if (got < kHeaderSize || std::memcmp(header, "GIF", kVersionPos) != 0) {
        return NotGif(proc);
    }
    const uint8_t* version = header + kVersionPos;
    if (std::memcmp(version, "87a", kVersionSize) != 0 && std::memcmp(version, "89a", kVersionSize) != 0)
        gif::Note(proc, GF_NOTE_SIGNATURE_VERSION, kVersionPos);
    const uint8_t packed = header[gif::kScreenFlagsPos];
    s.globalBits = uint16_t((packed & gif::kTableSizeMask) + 1);
    s.hasGlobalTable = packed & gif::kGlobalTableFlag;
    s.globalEntries = uint16_t(1u << s.globalBits);
    const uint32_t walkStart = kHeaderSize + (s.hasGlobalTable ? kColourEntrySize * s.globalEntries : 0);

    // A table read whole from the stream's start is sent from the buffers at
    // every section that uses it, with no stream call: the stream still stands
    // where the section leaves it, as after reading it again and seeking back.
    const uint32_t at = gif::StreamTell(s);
    if (s.hasGlobalTable && at == got && got >= walkStart) {
        std::memcpy(gif::KeptGlobalTable(s), header + kHeaderSize, walkStart - kHeaderSize);
        s.globalTableKept = 1;
    }
    if (gif::WalkToFirstImage(proc, walkStart, got, at) == 0) {
        return NotGif(proc);
    }
    gif::MarkOpened(s.save);
    return kOpened;
}

void gif::CloseStream(GifProc* proc) {
    if (proc != nullptr) DetachBuffers(proc->state);
}

void gif::FreeStreamBuffers(GifProc* proc) {
    if (proc == nullptr) return;
    DetachBuffers(proc->state);
    if (proc->buffers != nullptr) OSHeapFree(proc->buffers);
    proc->buffers = nullptr;
}

/*
 * Drives the filter over bytes in memory in two ways: by calling the entry points in its routine
 * table directly, and through a host-layer session whose calls arrive at a RowSink. In both, the
 * image header sets the row length that the row routine then uses, and the latest break code
 * decides whether reading goes on. The direct way ends a decode on an abort with longjmp, while
 * the session way records a flag that its loops test. DecodeOurs sets up an instance for one
 * decode; OursHost keeps one for many.
 */
#include "ours.h"

#include <csetjmp>
#include <cstring>

namespace bench {

// The parameters carry this sink's address as the context of OnCall, so the sink must neither move
// nor die while a session uses them. OursSession keeps it as a member and cannot be copied.
FhParams RowSink::Params() {
    FhParams p{};
    p.breakPolicy = FH_BREAKS_CONTINUE;
    p.onCall = &RowSink::OnCall;
    p.ctx = this;
    return p;
}

// Gives back the policy's answer for every call but one: the row break at which ReadUntil wants to
// stop is answered with 1.
int16_t RowSink::OnCall(void* ctx, const FhCall* call, int16_t policyAnswer) {
    auto* s = static_cast<RowSink*>(ctx);
    switch (call->id) {
        case SO_ROW_DATA: {
            // What a host that copies rows elsewhere would at least do: look at them.
            const auto* row = static_cast<const uint8_t*>(call->data);
            ++s->rows;
            if (row != nullptr && s->rowBytes > 0) {
                // First and last byte of the row; `rowBytes` comes from the latest image header,
                // so until one has arrived the row is only counted.
                s->touch += row[0] + row[s->rowBytes - 1];
                if (s->keepRow) s->lastRow.assign(row, row + s->rowBytes);
            }
            break;
        }
        case SO_IMAGE_HEADER: {
            const auto* h = static_cast<const GifBitmapHeader*>(call->data);
            // Bits rounded up to whole bytes: a width of 10 at 4 bits gives (40 + 7) / 8 = 5. The
            // product is taken in 64 bits so that it cannot overflow.
            s->rowBytes = uint32_t((uint64_t(h->width) * h->bitsPerPixel + 7) / 8);
            s->pixels += uint64_t(h->width) * h->height;
            ++s->images;
            break;
        }
        case SO_BREAK:
            s->lastBreak = uint16_t(call->args[0]);
            // Uses >= because the count may already be past the wanted row when the break comes.
            if (s->lastBreak == GF_BREAK_ROW && s->stopAtRows != 0 && s->rows >= s->stopAtRows) return 1;
            break;
        case SO_ABORT:
            s->aborted = true;
            break;
        default:
            break;
    }
    return policyAnswer;
}

namespace {

// The codes after which ReadUntil asks for no more rows.
bool EndsSection(uint16_t code) { return code == GF_BREAK_END_OF_FILE || code == GF_BREAK_NEXT_IMAGE; }

} // namespace

// ---- a minimal host: the entry points called directly -----------------

namespace {

// A stream object over memory: the operation words first, as the filter reads them.
struct MemoryStream {
    // Must stay the first member: Of turns a pointer to it back into a pointer to the whole
    // object.
    HostStream ops;
    const uint8_t* data;
    uint32_t size, pos;

    static MemoryStream* Of(HostStream* s) { return reinterpret_cast<MemoryStream*>(s); }
    static int32_t Close(HostStream*) { return 0; }
    static int32_t Read(HostStream* s, void* buffer, uint32_t count, uint32_t* delivered) {
        MemoryStream* m = Of(s);
        // A position past the end counts as nothing left; the plain subtraction would wrap to a
        // huge count. With nothing left, Read delivers 0 bytes and still returns 0.
        const uint32_t left = m->pos < m->size ? m->size - m->pos : 0;
        *delivered = count < left ? count : left;
        if (*delivered != 0) std::memcpy(buffer, m->data + m->pos, *delivered);
        m->pos += *delivered;
        return 0;
    }
    // Every mode but GF_SEEK_FROM_START counts from the current position. A step back works
    // through unsigned wrap-around: position 10 plus 0xFFFFFFFE is 8. The result is not checked
    // against the size here, since Read handles a position past the end.
    static int32_t Seek(HostStream* s, int16_t mode, uint32_t offset) {
        MemoryStream* m = Of(s);
        m->pos = (mode == GF_SEEK_FROM_START ? 0 : m->pos) + offset;
        return 0;
    }
    static int32_t Tell(HostStream* s, uint32_t* position) {
        *position = Of(s)->pos;
        return 0;
    }
    static int32_t OpenRange(HostStream**, uint32_t, const StreamRange*, uint32_t) { return 1; }
};

// State the registered routines share with Decode. They reach it through the first user value,
// which the DirectInstance constructor sets to its address.
struct DirectHost {
    jmp_buf abort;
    uint32_t rowBytes;
    uint64_t rows, touch, pixels;
    uint32_t images;
    uint16_t lastBreak;
};

DirectHost* HostOf(uint64_t user1) { return reinterpret_cast<DirectHost*>(uintptr_t(user1)); }

void OnImageHeader(const GifBitmapHeader* h, uint64_t user1, uint64_t) {
    DirectHost* host = HostOf(user1);
    host->rowBytes = uint32_t((uint64_t(h->width) * h->bitsPerPixel + 7) / 8);
    host->pixels += uint64_t(h->width) * h->height;
    ++host->images;
}
// What a host that copies rows elsewhere would at least do: look at them.
void OnRowData(const uint8_t* row, uint64_t user1, uint64_t) {
    DirectHost* host = HostOf(user1);
    ++host->rows;
    host->touch += row[0] + row[host->rowBytes - 1];
}
// Answers 0 to a row break and 1 to any other code. Decode looks at the stored code, not at this
// answer, to choose its next call.
int16_t OnBreak(uint16_t code, uint32_t, uint64_t user1, uint64_t) {
    HostOf(user1)->lastBreak = code;
    return code == GF_BREAK_ROW ? 0 : 1;
}
// Leaves the filter's call at once and lands at the setjmp in Decode. If the code is 0, setjmp
// returns 1 instead, so an abort is not mistaken for the first pass.
void OnAbort(uint32_t code, uint64_t user1, uint64_t) { longjmp(HostOf(user1)->abort, int(code)); }

template <typename Fn>
Fn Entry(const VwRtns* table, int index) {
    Fn fn = nullptr;
    gfToFunction(&fn, table->entry[index]);
    return fn;
}

} // namespace

// The entry points it calls and its instance: registers the four routines a
// host that shows images needs, as the minimal host of docs/host-guide.md does.
struct DirectInstance {
    VwStreamOpenFn open;
    VwStreamSectionFn section;
    VwStreamReadFn read;
    VwStreamCloseFn close;
    VwLocalDownFn localDown;
    VwFreeProcFn freeProc;
    GifProc* proc = nullptr;
    GifLocal* local = nullptr;
    DirectHost host{};

    // The proc comes first because the later set-up calls take it; without one the constructor
    // stops and Decode returns an empty result. The routines and the user value are in place
    // before any stream is opened.
    explicit DirectInstance(const FhFilter* filter) {
        const VwRtns* t = fhFilterRoutines(filter);
        open = Entry<VwStreamOpenFn>(t, VW_STREAM_OPEN);
        section = Entry<VwStreamSectionFn>(t, VW_STREAM_SECTION);
        read = Entry<VwStreamReadFn>(t, VW_STREAM_READ);
        close = Entry<VwStreamCloseFn>(t, VW_STREAM_CLOSE);
        localDown = Entry<VwLocalDownFn>(t, VW_LOCAL_DOWN);
        freeProc = Entry<VwFreeProcFn>(t, VW_FREE_PROC);
        proc = Entry<VwAllocProcFn>(t, VW_ALLOC_PROC)();
        if (proc == nullptr) return;
        Entry<VwLocalUpFn>(t, VW_LOCAL_UP)(0, &local, proc);
        const VwSetSoRtnFn setSoRtn = Entry<VwSetSoRtnFn>(t, VW_SET_SO_RTN);
        setSoRtn(SO_IMAGE_HEADER, reinterpret_cast<SORoutine>(&OnImageHeader), proc);
        setSoRtn(SO_ROW_DATA, reinterpret_cast<SORoutine>(&OnRowData), proc);
        setSoRtn(SO_BREAK, reinterpret_cast<SORoutine>(&OnBreak), proc);
        setSoRtn(SO_ABORT, reinterpret_cast<SORoutine>(&OnAbort), proc);
        Entry<VwSetUserFn>(t, VW_SET_USER)(uint64_t(uintptr_t(&host)), 0, proc);
    }
    // Undoes the set-up in reverse, local data before the proc, and skips whichever was not
    // obtained.
    ~DirectInstance() {
        uint64_t hostValue = 0;
        if (local != nullptr) localDown(local, &hostValue);
        if (proc != nullptr) freeProc(proc);
    }
    DirectInstance(const DirectInstance&) = delete;
    DirectInstance& operator=(const DirectInstance&) = delete;

    // Open, every section with its rows, close. Nothing with a destructor lives
    // across the calls SOAbort may leave.
    DecodeResult Decode(const uint8_t* data, size_t size) {
        DecodeResult r;
        if (proc == nullptr || data == nullptr) return r; // no stream: the instance's set-up alone
        // The instance may serve many files, so the totals start again for each one.
        host.rows = host.touch = host.pixels = 0;
        host.images = 0;
        MemoryStream stream{{&MemoryStream::Close, &MemoryStream::Read, nullptr, &MemoryStream::Seek,
                             &MemoryStream::Tell, nullptr, &MemoryStream::OpenRange},
                            data,
                            uint32_t(size),
                            0};
        StreamHandleBlock handle{{nullptr, nullptr, nullptr}, &stream.ops};
        OpenInfo info{};
        if (open(&handle, GF_FILTER_ID, nullptr, &info, proc) != GF_OPEN_OK) return r;
        bool ended = false;
        // An abort in a section or read call comes back here with a nonzero value and goes
        // straight on to close. `ended` is then still false, so the result keeps the counts so far
        // but is not ok.
        if (setjmp(host.abort) == 0) {
            for (;;) {
                host.lastBreak = 0;
                section(&handle, proc);
                do {
                    // Cleared before each read so that a read which makes no break ends the loop
                    // instead of repeating on the previous row break.
                    host.lastBreak = 0;
                    read(&handle, proc);
                } while (host.lastBreak == GF_BREAK_ROW);
                // Only a next-image break starts another section, and only an end-of-file break
                // makes the decode ok; any other code ends it as a failure.
                if (host.lastBreak != GF_BREAK_NEXT_IMAGE) {
                    ended = host.lastBreak == GF_BREAK_END_OF_FILE;
                    break;
                }
            }
        }
        close(&handle, proc);
        r.images = host.images;
        r.pixels = host.pixels;
        r.rows = host.rows;
        r.touch = host.touch;
        r.ok = ended;
        return r;
    }
};

DecodeResult DecodeOurs(const FhFilter* filter, const uint8_t* data, size_t size) {
    DirectInstance instance(filter);
    return instance.Decode(data, size);
}

OursHost::OursHost(const FhFilter* filter) : instance_(std::make_unique<DirectInstance>(filter)) {}

// Defined here, where DirectInstance is a complete type, because unique_ptr must be able to delete
// it.
OursHost::~OursHost() = default;

DecodeResult OursHost::Decode(const uint8_t* data, size_t size) { return instance_->Decode(data, size); }

OursSession::OursSession(const FhFilter* filter, const uint8_t* data, size_t size) {
    const FhParams params = sink_.Params();
    session_ = fhSessionBegin(filter, &params);
    stream_ = fhStreamFromMemory(data, size);
}

OursSession::~OursSession() {
    if (session_ != nullptr) fhSessionEnd(session_); // closes the stream first if it is open
    if (stream_ != nullptr) stream_->Close(stream_);
}

bool OursSession::Open() {
    if (session_ == nullptr || stream_ == nullptr) return false;
    // Starts as a failure, so a call that leaves it unwritten does not count as an opened stream.
    int16_t status = GF_OPEN_WRONG_TYPE_OR_NO_MEMORY;
    return fhSessionOpen(session_, stream_, GF_FILTER_ID, &status) == FH_CALL_OK && status == GF_OPEN_OK;
}

bool OursSession::OpenAndStartSection() { return Open() && fhSessionSection(session_) == FH_CALL_OK && !sink_.aborted; }

// `rows` is a total for the session, not a number of further rows: with 5 delivered, ReadUntil(8)
// reads 3 more.
void OursSession::ReadUntil(uint64_t rows) {
    sink_.stopAtRows = rows;
    while (sink_.rows < rows && !EndsSection(sink_.lastBreak) && !sink_.aborted) {
        const uint64_t before = sink_.rows;
        // A read that fails or delivers no row ends the loop, which could otherwise run forever.
        if (fhSessionRead(session_) != FH_CALL_OK || sink_.rows == before) break;
    }
    // Lifts the stop, so that a later Read is not cut short at the old row.
    sink_.stopAtRows = 0;
}

} // namespace bench

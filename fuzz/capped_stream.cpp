/*
 * Wraps the host's in-memory stream in one that counts its operations and keeps one filter loaded
 * for the whole process. `OpenStream` sets any faults on the inner stream, then hands out the
 * wrapper's `ops`, through which each call finds its wrapper again. Read, Seek, Tell and OpenRange
 * each spend one operation before the inner stream is called; with none left they return 1 without
 * reaching it.
 */
#include "fuzz/capped_stream.h"

#include <cstdio>
#include <cstdlib>

#include "fuzz/findings.h"
#include "giffilter/filterhost_testing.h"

namespace fz {

namespace {

// The host's stream gives up after this many operations, as a real one would
// time out: a filter that loops over the stream ends the run instead of the
// fuzzer's time (a failing Tell made the block walk loop; see the report).
constexpr uint32_t kMaxStreamOps = 200000;

struct CappedStream {
    // `Of` casts a pointer to this member straight back to the wrapper, which holds only while it
    // sits at offset 0.
    HostStream ops; // first: the filter knows only these words
    HostStream* inner;
    uint32_t left;

    static CappedStream* Of(HostStream* self) { return reinterpret_cast<CappedStream*>(self); }
    bool Spend() {
        if (left == 0) return false;
        --left;
        return true;
    }
    static int32_t Read(HostStream* self, void* buffer, uint32_t count, uint32_t* delivered) {
        CappedStream* c = Of(self);
        if (!c->Spend()) {
            // A caller that looks at the count and not the result still sees that no bytes came.
            if (delivered != nullptr) *delivered = 0;
            return 1;
        }
        return c->inner->Read(c->inner, buffer, count, delivered);
    }
    static int32_t Seek(HostStream* self, int16_t mode, uint32_t offset) {
        CappedStream* c = Of(self);
        return c->Spend() ? c->inner->Seek(c->inner, mode, offset) : 1;
    }
    static int32_t Tell(HostStream* self, uint32_t* position) {
        CappedStream* c = Of(self);
        return c->Spend() ? c->inner->Tell(c->inner, position) : 1;
    }
    static int32_t OpenRange(HostStream** out, uint32_t kind, const StreamRange* range, uint32_t flag) {
        if (range == nullptr || range->parent == nullptr) return 1;
        CappedStream* c = Of(range->parent);
        if (Tracing())
            std::fprintf(stderr, "  OpenRange %llu..%llu\n", static_cast<unsigned long long>(range->start),
                         static_cast<unsigned long long>(range->end));
        // The inner stream knows nothing of the wrapper, so it gets a copy of the range naming
        // itself as parent; the caller's range stays unchanged.
        StreamRange inner = *range;
        inner.parent = c->inner;
        return c->Spend() ? c->inner->OpenRange(out, kind, &inner, flag) : 1;
    }
    static int32_t Close(HostStream* self) {
        CappedStream* c = Of(self);
        // Closing costs no operation, so a spent stream still releases both objects. The inner one
        // goes first, as its pointer is lost with the wrapper.
        c->inner->Close(c->inner);
        delete c;
        return 0;
    }
};

} // namespace

const FhFilter* Filter() {
    static char error[256] = {};
    static FhFilter* filter = fhFilterLoad(GIFFILTER_FUZZ_FILTER_PATH, 30, error, sizeof error);
    if (filter == nullptr) {
        std::fprintf(stderr, "cannot load %s: %s\n", GIFFILTER_FUZZ_FILTER_PATH, error);
        std::abort();
    }
    return filter;
}

uint64_t Allocations() {
    FhHeapStats stats;
    fhHeapStats(&stats);
    return stats.allocations;
}

HostStream* OpenStream(const uint8_t* gif, size_t size, const Setup& setup) {
    HostStream* stream = fhStreamFromMemory(gif, size);
    if (stream == nullptr) return nullptr;
    if (setup.faults != 0) fhStreamSetFaults(stream, setup.faults);
    auto* capped = new CappedStream{};
    capped->ops.Close = &CappedStream::Close;
    capped->ops.Read = &CappedStream::Read;
    capped->ops.Seek = &CappedStream::Seek;
    capped->ops.Tell = &CappedStream::Tell;
    capped->ops.OpenRange = &CappedStream::OpenRange;
    capped->inner = stream;
    capped->left = kMaxStreamOps;
    return &capped->ops;
}

// Already true once the last operation is used, even if that one succeeded: with `left` at 1, a
// Read goes through and leaves 0.
bool StreamSpent(HostStream* stream) { return CappedStream::Of(stream)->left == 0; }

} // namespace fz

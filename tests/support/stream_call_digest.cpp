/*
 * Wraps host streams so that calls are hashed and then passed on to the real stream. A wrapper
 * begins with the host's table of function pointers, so callers use it as a plain HostStream, and
 * each callback finds its wrapper again from that pointer. Wrappers are owned by the digest and
 * point back to it, so it must outlive their use.
 */
#include "support/stream_call_digest.h"

namespace fx {

namespace {

// These values enter the hash, so renumbering them changes the digests.
enum Op : uint64_t { kRead = 1, kSeek, kTell, kOpenRange, kClose };

} // namespace

// Each operation folds itself in and goes on to the stream it wraps.
struct StreamCallDigest::Seen {
    HostStream ops; // first: the filter knows only these words
    HostStream* inner;
    StreamCallDigest* digest;
    uint32_t number;

    // Valid only for pointers that came from Wrap(), and only while ops is the first member.
    static Seen* Of(HostStream* self) { return reinterpret_cast<Seen*>(self); }
    void Fold(Op op, std::initializer_list<uint64_t> args) const { digest->Fold(number, op, args); }

    static int32_t Read(HostStream* self, void* buffer, uint32_t count, uint32_t* delivered) {
        Seen* s = Of(self);
        // Folded before forwarding, so a failed read counts too. The buffer's address is left out
        // because it can differ between runs.
        s->Fold(kRead, {count});
        return s->inner->Read(s->inner, buffer, count, delivered);
    }
    static int32_t Seek(HostStream* self, int16_t mode, uint32_t offset) {
        Seen* s = Of(self);
        s->Fold(kSeek, {uint64_t(mode), offset});
        return s->inner->Seek(s->inner, mode, offset);
    }
    static int32_t Tell(HostStream* self, uint32_t* position) {
        Seen* s = Of(self);
        s->Fold(kTell, {});
        return s->inner->Tell(s->inner, position);
    }
    // The sub-stream is opened on the inner stream and handed out seen too.
    static int32_t OpenRange(HostStream** out, uint32_t kind, const StreamRange* range, uint32_t flag) {
        if (range == nullptr || range->parent == nullptr) return 1;
        Seen* parent = Of(range->parent);
        parent->Fold(kOpenRange, {kind, range->start, range->end, flag});
        // Works on a copy to leave the caller's range alone; the inner stream must be given its
        // own parent, not the wrapper.
        StreamRange inner = *range;
        inner.parent = parent->inner;
        HostStream* sub = nullptr;
        const int32_t result = parent->inner->OpenRange(out != nullptr ? &sub : nullptr, kind, &inner, flag);
        // A failed open makes no wrapper and uses up no number.
        if (result == 0 && sub != nullptr) *out = &parent->digest->Wrap(sub)->ops;
        return result;
    }
    // Only sub-streams are closed through here: by the filter, once the packet is read.
    static int32_t Close(HostStream* self) {
        Seen* s = Of(self);
        s->Fold(kClose, {});
        return s->inner->Close(s->inner);
    }
};

StreamCallDigest::StreamCallDigest() = default;

StreamCallDigest::~StreamCallDigest() {
    // Goes past Seen::Close, so nothing is folded.
    for (HostStream* inner : handedOut_) inner->Close(inner);
}

HostStream* StreamCallDigest::Open(const gifw::Bytes& bytes) {
    HostStream* inner = fhStreamFromMemory(bytes.data(), bytes.size());
    if (inner == nullptr) return nullptr;
    handedOut_.push_back(inner);
    return &Wrap(inner)->ops;
}

StreamCallDigest::Seen* StreamCallDigest::Wrap(HostStream* inner) {
    auto seen = std::make_unique<Seen>();
    seen->ops.Close = &Seen::Close;
    seen->ops.Read = &Seen::Read;
    seen->ops.Seek = &Seen::Seek;
    seen->ops.Tell = &Seen::Tell;
    seen->ops.OpenRange = &Seen::OpenRange;
    seen->inner = inner;
    seen->digest = this;
    // Wrappers stay in seen_ after Close, so numbers are not reused.
    seen->number = uint32_t(seen_.size());
    seen_.push_back(std::move(seen));
    return seen_.back().get();
}

void StreamCallDigest::Fold(uint32_t stream, uint32_t op, std::initializer_list<uint64_t> args) {
    const auto word = [this](uint64_t v) {
        // An FNV-1a step per byte, lowest byte first, whatever the machine's byte order.
        for (int i = 0; i < 64; i += 8) hash_ = (hash_ ^ ((v >> i) & 0xFF)) * 0x100000001B3ull;
    };
    word(stream);
    word(op);
    // The count marks where one call's arguments end and the next call begins.
    word(args.size());
    for (const uint64_t v : args) word(v);
}

} // namespace fx

#include "support/stream_call_digest.h"

namespace fx {

namespace {

enum Op : uint64_t { kRead = 1, kSeek, kTell, kOpenRange, kClose };

} // namespace

// Each operation folds itself in and goes on to the stream it wraps.
struct StreamCallDigest::Seen {
    HostStream ops; // first: the filter knows only these words
    HostStream* inner;
    StreamCallDigest* digest;
    uint32_t number;

    static Seen* of(HostStream* self) { return reinterpret_cast<Seen*>(self); }
    void fold(Op op, std::initializer_list<uint64_t> args) const { digest->fold(number, op, args); }

    static int32_t read(HostStream* self, void* buffer, uint32_t count, uint32_t* delivered) {
        Seen* s = of(self);
        s->fold(kRead, {count});
        return s->inner->Read(s->inner, buffer, count, delivered);
    }
    static int32_t seek(HostStream* self, int16_t mode, uint32_t offset) {
        Seen* s = of(self);
        s->fold(kSeek, {uint64_t(mode), offset});
        return s->inner->Seek(s->inner, mode, offset);
    }
    static int32_t tell(HostStream* self, uint32_t* position) {
        Seen* s = of(self);
        s->fold(kTell, {});
        return s->inner->Tell(s->inner, position);
    }
    // The sub-stream is opened on the inner stream and handed out seen too.
    static int32_t openRange(HostStream** out, uint32_t kind, const StreamRange* range, uint32_t flag) {
        if (range == nullptr || range->parent == nullptr) return 1;
        Seen* parent = of(range->parent);
        parent->fold(kOpenRange, {kind, range->start, range->end, flag});
        StreamRange inner = *range;
        inner.parent = parent->inner;
        HostStream* sub = nullptr;
        const int32_t result = parent->inner->OpenRange(out != nullptr ? &sub : nullptr, kind, &inner, flag);
        if (result == 0 && sub != nullptr) *out = &parent->digest->wrap(sub)->ops;
        return result;
    }
    // Only sub-streams are closed through here: by the filter, once the packet is read.
    static int32_t close(HostStream* self) {
        Seen* s = of(self);
        s->fold(kClose, {});
        return s->inner->Close(s->inner);
    }
};

StreamCallDigest::StreamCallDigest() = default;

StreamCallDigest::~StreamCallDigest() {
    for (HostStream* inner : handedOut_) inner->Close(inner);
}

HostStream* StreamCallDigest::open(const gifw::Bytes& bytes) {
    HostStream* inner = fhStreamFromMemory(bytes.data(), bytes.size());
    if (inner == nullptr) return nullptr;
    handedOut_.push_back(inner);
    return &wrap(inner)->ops;
}

StreamCallDigest::Seen* StreamCallDigest::wrap(HostStream* inner) {
    auto seen = std::make_unique<Seen>();
    seen->ops.Close = &Seen::close;
    seen->ops.Read = &Seen::read;
    seen->ops.Seek = &Seen::seek;
    seen->ops.Tell = &Seen::tell;
    seen->ops.OpenRange = &Seen::openRange;
    seen->inner = inner;
    seen->digest = this;
    seen->number = uint32_t(seen_.size());
    seen_.push_back(std::move(seen));
    return seen_.back().get();
}

void StreamCallDigest::fold(uint32_t stream, uint32_t op, std::initializer_list<uint64_t> args) {
    const auto word = [this](uint64_t v) {
        for (int i = 0; i < 64; i += 8) hash_ = (hash_ ^ ((v >> i) & 0xFF)) * 0x100000001B3ull;
    };
    word(stream);
    word(op);
    word(args.size());
    for (const uint64_t v : args) word(v);
}

} // namespace fx

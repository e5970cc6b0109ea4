// What a host's stream is asked, folded into one digest: every Read, Seek,
// Tell, OpenRange and Close with its arguments, in order, on every stream the
// digest hands out and on every sub-stream opened from them. Two builds with
// one digest asked the same of the host's streams.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

#include "giffilter/filterhost.h"
#include "support/gif_writer.h"

namespace fx {

class StreamCallDigest {
public:
    StreamCallDigest();
    ~StreamCallDigest();
    StreamCallDigest(const StreamCallDigest&) = delete;
    StreamCallDigest& operator=(const StreamCallDigest&) = delete;

    // A stream over `bytes` (kept alive by the caller) from its first byte.
    // The digest closes it, without counting the call: the filter never
    // closes the stream it is handed.
    HostStream* Open(const gifw::Bytes& bytes);

    uint64_t Value() const { return hash_; }

private:
    struct Seen; // a stream seen through the digest

    // Folds one call on the stream numbered `stream` (in the order the streams
    // were opened, sub-streams included) with its arguments.
    void Fold(uint32_t stream, uint32_t op, std::initializer_list<uint64_t> args);
    Seen* Wrap(HostStream* inner);

    uint64_t hash_ = 0xCBF29CE484222325ull;
    std::vector<std::unique_ptr<Seen>> seen_; // by number
    std::vector<HostStream*> handedOut_;      // the inner streams of Open(), closed with the digest
};

} // namespace fx

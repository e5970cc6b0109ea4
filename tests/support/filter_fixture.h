// Helpers for driving the filter from tests: one loaded filter per process,
// whole-stream decodes, call-by-call sessions, call recording, row unpacking,
// and giflib's reading of the same bytes as a reference.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "giffilter/filterhost.h"
#include "support/gif_writer.h"

struct GifFileType; // gif_lib.h

namespace fx {

using gifw::Bytes;
using gifw::Indices;

// The filter under test, loaded on first use with interface version 30. Null
// (and a test failure naming the reason) when it cannot be loaded.
const FhFilter* Filter();

// Packed row bytes (1, 4 or 8 bits per pixel, first pixel in the high bits)
// to one index per pixel.
Indices UnpackRow(const uint8_t* row, uint32_t width, uint32_t bitsPerPixel);
// The reverse, with the pad bits of the last byte 0.
Bytes PackRow(const Indices& indices, uint32_t bitsPerPixel);

// One output routine call as a test sees it: the arguments before User1 and
// User2, and a copy of what its address argument pointed to, where the size is known.
struct Call {
    uint16_t id = 0;
    std::string name;
    std::vector<uint64_t> args;
    bool hasData = false;    // the address argument was not null
    Bytes data;              // header, row, property record or value
    std::string Str() const; // "SOBreak(8,0)", "SOMarkBegin(0xa0010004,0,&)"
};

// Records every call through FhParams.onCall. `answer`, when set, decides what
// SOBreak returns (it gets the call and what the break policy would answer).
class CallLog {
public:
    FhParams Params(FhParams base = {});
    std::function<int16_t(const Call&, int16_t)> answer;
    // When set, each call goes here instead of into `calls`, its data (the
    // bytes Call::data would copy) by address: constant memory and no copy for
    // a file whose images are huge.
    std::function<void(const Call&, const uint8_t* data, size_t size)> sink;

    std::vector<Call> calls;
    std::vector<std::string> Strings() const;
    std::vector<Call> Only(uint16_t id) const;
    size_t Count(uint16_t id) const;
    std::vector<uint64_t> BreakCodes() const;
    void Clear() { calls.clear(); }
    // The row length until the next SOImageHeader, for a log that starts mid-section.
    void ExpectRows(uint32_t rowBytes) { rowBytes_ = rowBytes; }

private:
    static int16_t OnCall(void* ctx, const FhCall* call, int16_t policyAnswer);
    uint32_t rowBytes_ = 0; // from the latest SOImageHeader, to copy rows
};

// A whole-stream decode (fhDecode) that owns its document and stream.
class Decoded {
public:
    explicit Decoded(Bytes gif, const FhParams& params = {});
    // Over a stream the caller keeps alive and closes.
    Decoded(HostStream* stream, const FhParams& params);
    ~Decoded();
    Decoded(const Decoded&) = delete;
    Decoded& operator=(const Decoded&) = delete;

    int result = 1; // fhDecode's: 0 when the stream opened and ended without an abort
    const FhDocument& Doc() const { return doc_; }
    int16_t OpenStatus() const { return doc_.openStatus; }
    uint32_t ImageCount() const { return doc_.imageCount; }
    const FhImage& Image(size_t i) const { return doc_.images[i]; }
    // Every row of image i unpacked, display order; rows never delivered are 0.
    Indices GetIndices(size_t i) const;
    Bytes PackedRow(size_t i, size_t row) const;

private:
    void Decode(HostStream* stream, const FhParams& params);

    Bytes gif_;
    FhDocument doc_{};
};

// One instance driven call by call over a memory stream.
class Session {
public:
    explicit Session(Bytes gif, const FhParams& params = {});
    // Over a stream the caller keeps alive and closes.
    Session(HostStream* stream, const FhParams& params);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    bool Ok() const { return s_ != nullptr; }
    // VwStreamOpen's status (-1 also when SOAbort left the call).
    int16_t Open(int16_t fileType = GF_FILTER_ID);
    int Section(); // FhCallResult
    int Read();    // FhCallResult
    void Close();
    std::array<uint8_t, GF_SAVE_SIZE> Save();
    void Restore(const std::array<uint8_t, GF_SAVE_SIZE>& record);
    uint16_t LastBreak() const;
    uint32_t AbortCode() const;
    GifProc* Proc() const;
    FhSession* GetSession() const { return s_; }
    HostStream* Stream() const { return stream_; }

private:
    void begin(const FhParams& params);

    Bytes gif_;
    HostStream* stream_ = nullptr;
    bool ownsStream_ = true;
    FhSession* s_ = nullptr;
};

// giflib over bytes in memory: DGifOpen with a reader walking in.bytes, which
// must outlive the handle. Null when giflib refuses the bytes.
struct GiflibMemory {
    const Bytes* bytes;
    size_t at = 0;
};
GifFileType* GiflibOpen(GiflibMemory& in);

// giflib's reading of the same bytes: every image's indices in display order.
struct Reference {
    bool ok = false; // giflib read the whole file without an error
    std::vector<Indices> images;
};
Reference GiflibDecode(const Bytes& gif);

} // namespace fx

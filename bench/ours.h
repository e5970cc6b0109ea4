// Our decoder as a host drives it. The speed and set-up tables use a minimal
// host that calls the entry points itself and registers only the routines a
// viewer needs (image header, rows, breaks, abort), rows seen through a routine
// that only touches them; the restore table drives a host-layer session.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "giffilter/filterhost.h"

namespace bench {

// What one decode saw; `touch` sums a few bytes of every row so that no
// decoder's work can be skipped, and tells runs apart if one goes wrong.
struct DecodeResult {
    uint32_t images = 0;
    uint64_t pixels = 0; // width * height summed over the images
    uint64_t rows = 0;
    uint64_t touch = 0;
    bool ok = false;
    const char* why = nullptr; // a decoder's own word for a failure, where it gives one
};

// The output routine side of a session: counts rows, and can stop the read
// after a given row so a test can take or restore a record there.
struct RowSink {
    uint32_t rowBytes = 0; // from the latest SOImageHeader
    uint64_t rows = 0;     // rows delivered in this session
    uint64_t touch = 0;
    uint64_t pixels = 0;
    uint32_t images = 0;
    uint16_t lastBreak = 0;  // latest SOBreak code
    uint64_t stopAtRows = 0; // answer 1 to the row break once `rows` reaches this; 0: never
    bool aborted = false;
    bool keepRow = false; // copy each row into `lastRow`
    std::vector<uint8_t> lastRow;

    FhParams Params();
    static int16_t OnCall(void* ctx, const FhCall* call, int16_t policyAnswer);
};

struct DirectInstance;

// A whole decode of `size` bytes at `data` by the minimal host: instance
// allocated and set up, open, every section and its reads, close, instance freed.
DecodeResult DecodeOurs(const FhFilter* filter, const uint8_t* data, size_t size);

// An instance kept across files, as a host keeps its filter instance: each
// decode is one stream on it (open, sections, reads, close).
class OursHost {
public:
    explicit OursHost(const FhFilter* filter);
    ~OursHost();
    OursHost(const OursHost&) = delete;
    OursHost& operator=(const OursHost&) = delete;

    DecodeResult Decode(const uint8_t* data, size_t size);

private:
    std::unique_ptr<DirectInstance> instance_;
};

// One session with its stream over memory, for driving call by call.
class OursSession {
public:
    OursSession(const FhFilter* filter, const uint8_t* data, size_t size);
    ~OursSession();
    OursSession(const OursSession&) = delete;
    OursSession& operator=(const OursSession&) = delete;

    bool Open();                // the stream alone, no section started; false on failure
    bool OpenAndStartSection(); // open and the first section; false on failure
    // Reads until `rows` rows have been delivered in this session (or the section ends).
    void ReadUntil(uint64_t rows);
    void Read() { fhSessionRead(session_); }
    void GetRecord(void* save96) { fhSessionGetData(session_, save96); }
    void SetRecord(const void* save96) { fhSessionSetData(session_, save96); }
    RowSink& Sink() { return sink_; }

private:
    RowSink sink_;
    HostStream* stream_ = nullptr;
    FhSession* session_ = nullptr;
};

} // namespace bench

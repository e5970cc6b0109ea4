#include "ours.h"

namespace bench {

FhParams RowSink::params() {
    FhParams p{};
    p.breakPolicy = FH_BREAKS_CONTINUE;
    p.onCall = &RowSink::onCall;
    p.ctx = this;
    return p;
}

int16_t RowSink::onCall(void* ctx, const FhCall* call, int16_t policyAnswer) {
    auto* s = static_cast<RowSink*>(ctx);
    switch (call->id) {
    case SO_ROW_DATA: {
        // What a host that copies rows elsewhere would at least do: look at them.
        const auto* row = static_cast<const uint8_t*>(call->data);
        ++s->rows;
        if (row != nullptr && s->rowBytes > 0) {
            s->touch += row[0] + row[s->rowBytes - 1];
            if (s->keepRow) s->lastRow.assign(row, row + s->rowBytes);
        }
        break;
    }
    case SO_IMAGE_HEADER: {
        const auto* h = static_cast<const GifBitmapHeader*>(call->data);
        s->rowBytes = uint32_t((uint64_t(h->width) * h->bitsPerPixel + 7) / 8);
        s->pixels += uint64_t(h->width) * h->height;
        ++s->images;
        break;
    }
    case SO_BREAK:
        s->lastBreak = uint16_t(call->args[0]);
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

bool endsSection(uint16_t code) { return code == GF_BREAK_END_OF_FILE || code == GF_BREAK_NEXT_IMAGE; }


// Open, every section and its reads, close: one stream on an instance.
DecodeResult decodeStream(FhSession* s, RowSink& sink, const uint8_t* data, size_t size) {
    DecodeResult r;
    HostStream* stream = fhStreamFromMemory(data, size);
    int16_t status = GF_OPEN_WRONG_TYPE_OR_NO_MEMORY;
    bool ended = false;
    if (stream != nullptr && fhSessionOpen(s, stream, GF_FILTER_ID, &status) == FH_CALL_OK && status == GF_OPEN_OK) {
        while (!sink.aborted) {
            sink.lastBreak = 0;
            if (fhSessionSection(s) != FH_CALL_OK) break;
            // With breaks answered "go on" one read delivers every row; loop
            // only while reads make progress, in case a filter stops early.
            while (!endsSection(sink.lastBreak)) {
                const uint64_t before = sink.rows;
                if (fhSessionRead(s) != FH_CALL_OK || sink.rows == before) break;
            }
            if (sink.lastBreak == GF_BREAK_END_OF_FILE) {
                ended = true;
                break;
            }
            if (sink.lastBreak != GF_BREAK_NEXT_IMAGE) break;
        }
        fhSessionClose(s);
    }
    if (stream != nullptr) stream->Close(stream);
    r.images = sink.images;
    r.pixels = sink.pixels;
    r.rows = sink.rows;
    r.touch = sink.touch;
    r.ok = ended && !sink.aborted;
    return r;
}

} // namespace

DecodeResult decodeOurs(const FhFilter* filter, const uint8_t* data, size_t size) {
    RowSink sink;
    const FhParams params = sink.params();
    FhSession* s = fhSessionBegin(filter, &params);
    if (s == nullptr) return {};
    const DecodeResult r = decodeStream(s, sink, data, size);
    fhSessionEnd(s);
    return r;
}

OursHost::OursHost(const FhFilter* filter) {
    const FhParams params = sink_.params();
    session_ = fhSessionBegin(filter, &params);
}

OursHost::~OursHost() {
    if (session_ != nullptr) fhSessionEnd(session_);
}

DecodeResult OursHost::decode(const uint8_t* data, size_t size) {
    if (session_ == nullptr) return {};
    sink_.rows = sink_.touch = sink_.pixels = 0;
    sink_.images = 0;
    sink_.lastBreak = 0;
    sink_.aborted = false;
    return decodeStream(session_, sink_, data, size);
}

OursSession::OursSession(const FhFilter* filter, const uint8_t* data, size_t size) {
    const FhParams params = sink_.params();
    session_ = fhSessionBegin(filter, &params);
    stream_ = fhStreamFromMemory(data, size);
}

OursSession::~OursSession() {
    if (session_ != nullptr) fhSessionEnd(session_); // closes the stream first if it is open
    if (stream_ != nullptr) stream_->Close(stream_);
}

bool OursSession::openAndStartSection() {
    if (session_ == nullptr || stream_ == nullptr) return false;
    int16_t status = GF_OPEN_WRONG_TYPE_OR_NO_MEMORY;
    if (fhSessionOpen(session_, stream_, GF_FILTER_ID, &status) != FH_CALL_OK || status != GF_OPEN_OK) return false;
    return fhSessionSection(session_) == FH_CALL_OK && !sink_.aborted;
}

void OursSession::readUntil(uint64_t rows) {
    sink_.stopAtRows = rows;
    while (sink_.rows < rows && !endsSection(sink_.lastBreak) && !sink_.aborted) {
        const uint64_t before = sink_.rows;
        if (fhSessionRead(session_) != FH_CALL_OK || sink_.rows == before) break;
    }
    sink_.stopAtRows = 0;
}

} // namespace bench

/*
 * Drives the filter library and records what it calls back. Filter loads the library once, and
 * both Decoded, which runs a stream to its end, and Session, which steps through it, take the
 * filter from there. A CallLog joins in through the FhParams passed to either: its hook stores the
 * calls it sees or hands them to sink. GiflibDecode reads the same bytes with giflib, which gives
 * indices to compare with those from Decoded.
 */
#include "support/filter_fixture.h"

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace fx {

// Both statics live as long as the process, so a failed load is not tried again, yet later callers
// still get a failure with the original reason.
const FhFilter* Filter() {
    static char error[256] = {};
    static FhFilter* loaded = fhFilterLoad(GIFFILTER_LIB_PATH, 30, error, sizeof error);
    if (loaded == nullptr) ADD_FAILURE() << "cannot load " << GIFFILTER_LIB_PATH << ": " << error;
    return loaded;
}

// Leftmost pixels sit in the highest bits: at 1 bit 0xA0 starts 1, 0, 1, and at 4 bits 0x3C gives
// 3, then 12. Depths other than 1 and 4 are read as one byte per pixel, and row must hold enough
// bytes for width.
Indices UnpackRow(const uint8_t* row, uint32_t width, uint32_t bitsPerPixel) {
    Indices out(width);
    for (uint32_t x = 0; x < width; ++x) {
        switch (bitsPerPixel) {
            case 1:
                out[x] = uint16_t((row[x / 8] >> (7 - x % 8)) & 1);
                break;
            case 4:
                out[x] = uint16_t((row[x / 2] >> (x % 2 ? 0 : 4)) & 0xF);
                break;
            default:
                out[x] = row[x];
                break;
        }
    }
    return out;
}

Bytes PackRow(const Indices& indices, uint32_t bitsPerPixel) {
    // Rounded up to whole bytes: 9 indices at 1 bit take (9 + 7) / 8 = 2. The zero fill is needed
    // because the narrow cases OR their bits in.
    Bytes out((indices.size() * bitsPerPixel + 7) / 8, 0);
    for (size_t x = 0; x < indices.size(); ++x) {
        switch (bitsPerPixel) {
            case 1:
                out[x / 8] = uint8_t(out[x / 8] | (indices[x] & 1) << (7 - x % 8));
                break;
            case 4:
                out[x / 2] = uint8_t(out[x / 2] | (indices[x] & 0xF) << (x % 2 ? 0 : 4));
                break;
            default:
                out[x] = uint8_t(indices[x]);
                break;
        }
    }
    return out;
}

std::string Call::Str() const {
    // Mark and section kinds read best in hex; addresses only say whether they are null.
    const bool hexFirst = id == SO_MARK_BEGIN || id == SO_MARK_END || id == SO_SECTION_KIND;
    int addressArg = -1;
    if (id == SO_IMAGE_HEADER || id == SO_ROW_DATA || id == SO_EMBED_OPEN) addressArg = 0;
    if (id == SO_MARK_BEGIN || id == SO_VALUE_DATA) addressArg = 2;
    std::string s = name + "(";
    for (size_t i = 0; i < args.size(); ++i) {
        if (i) s += ",";
        char buf[32];
        if (int(i) == addressArg)
            std::snprintf(buf, sizeof buf, "%s", args[i] ? "&" : "null");
        else if (i == 0 && hexFirst)
            std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(args[i]));
        else
            std::snprintf(buf, sizeof buf, "%llu", static_cast<unsigned long long>(args[i]));
        s += buf;
    }
    return s + ")";
}

// The result points at this log, so the log must stay at its address while a decode or session
// uses it. An onCall or ctx already in base is replaced.
FhParams CallLog::Params(FhParams base) {
    base.onCall = &CallLog::OnCall;
    base.ctx = this;
    return base;
}

// The data address comes without a length, so the size is worked out from the call id and
// arguments, and stays 0 for ids not listed. Only SO_BREAK consults answer; other calls return
// policyAnswer.
int16_t CallLog::OnCall(void* ctx, const FhCall* call, int16_t policyAnswer) {
    auto* log = static_cast<CallLog*>(ctx);
    Call c;
    c.id = call->id;
    c.name = call->name ? call->name : "?";
    c.args.assign(call->args, call->args + std::min<uint32_t>(call->argCount, 6));
    c.hasData = call->data != nullptr;
    const auto* p = static_cast<const uint8_t*>(call->data);
    size_t size = 0;
    if (p != nullptr) {
        switch (call->id) {
            case SO_IMAGE_HEADER: {
                GifBitmapHeader h;
                std::memcpy(&h, p, sizeof h);
                // Kept for the row calls that follow, which take their size from it. Width 10 at 4
                // bits gives (40 + 7) / 8 = 5.
                log->rowBytes_ = uint32_t((uint64_t(h.width) * h.bitsPerPixel + 7) / 8);
                size = sizeof h;
                break;
            }
            case SO_ROW_DATA:
                size = log->rowBytes_;
                break;
            case SO_MARK_BEGIN:
                size = call->args[0] == GF_MARK_PROPERTY ? 12 : 0;
                break;
            case SO_VALUE_DATA:
                size = 4 * call->args[0];
                break;
            default:
                break;
        }
    }
    // With a sink nothing is added to calls, so Count, Only and Strings don't see this call, and
    // c.data stays empty.
    if (log->sink) {
        log->sink(c, p, size);
        if (call->id == SO_BREAK && log->answer) return log->answer(c, policyAnswer);
        return policyAnswer;
    }
    c.data.assign(p, p + size);
    log->calls.push_back(std::move(c));
    // c has been moved from by now, so answer gets the stored call.
    if (call->id == SO_BREAK && log->answer) return log->answer(log->calls.back(), policyAnswer);
    return policyAnswer;
}

std::vector<std::string> CallLog::Strings() const {
    std::vector<std::string> out;
    for (const Call& c : calls) out.push_back(c.Str());
    return out;
}

std::vector<Call> CallLog::Only(uint16_t id) const {
    std::vector<Call> out;
    for (const Call& c : calls)
        if (c.id == id) out.push_back(c);
    return out;
}

size_t CallLog::Count(uint16_t id) const {
    return size_t(std::count_if(calls.begin(), calls.end(), [id](const Call& c) { return c.id == id; }));
}

std::vector<uint64_t> CallLog::BreakCodes() const {
    std::vector<uint64_t> out;
    for (const Call& c : calls)
        if (c.id == SO_BREAK) out.push_back(c.args[0]);
    return out;
}

Decoded::Decoded(Bytes gif, const FhParams& params) : gif_(std::move(gif)) {
    HostStream* stream = fhStreamFromMemory(gif_.data(), gif_.size());
    if (stream == nullptr) {
        ADD_FAILURE() << "no memory stream";
        return;
    }
    Decode(stream, params);
    stream->Close(stream);
}

Decoded::Decoded(HostStream* stream, const FhParams& params) { Decode(stream, params); }

void Decoded::Decode(HostStream* stream, const FhParams& params) {
    // Without a filter, result keeps its initial 1 and doc_ stays zeroed.
    if (const FhFilter* f = Filter()) result = fhDecode(f, stream, &params, &doc_);
}

Decoded::~Decoded() { fhDocumentFree(&doc_); }

Indices Decoded::GetIndices(size_t i) const {
    const FhImage& im = Image(i);
    Indices out;
    for (uint32_t y = 0; y < im.header.height; ++y) {
        const Indices row = UnpackRow(im.rows + size_t(y) * im.rowBytes, im.header.width, im.header.bitsPerPixel);
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

Bytes Decoded::PackedRow(size_t i, size_t row) const {
    const FhImage& im = Image(i);
    const uint8_t* p = im.rows + row * im.rowBytes;
    return Bytes(p, p + im.rowBytes);
}

Session::Session(Bytes gif, const FhParams& params) : gif_(std::move(gif)) {
    stream_ = fhStreamFromMemory(gif_.data(), gif_.size());
    begin(params);
}

Session::Session(HostStream* stream, const FhParams& params) : stream_(stream), ownsStream_(false) { begin(params); }

// A null stream leaves s_ null and fails the test here; a missing filter returns quietly, since
// Filter has already reported it. The other methods then fall back to fixed answers.
void Session::begin(const FhParams& params) {
    const FhFilter* f = Filter();
    if (f == nullptr) return;
    if (stream_ != nullptr) s_ = fhSessionBegin(f, &params);
    if (s_ == nullptr) ADD_FAILURE() << "no session";
}

Session::~Session() {
    // The session works on the stream, so it has to end before the stream is closed.
    if (s_ != nullptr) fhSessionEnd(s_);
    if (stream_ != nullptr && ownsStream_) stream_->Close(stream_);
}

int16_t Session::Open(int16_t fileType) {
    // Preset so that a missing session, or a call left before it writes status, reads as a failed
    // open.
    int16_t status = GF_OPEN_WRONG_TYPE_OR_NO_MEMORY;
    if (s_ != nullptr) fhSessionOpen(s_, stream_, fileType, &status);
    return status;
}

int Session::Section() { return s_ ? fhSessionSection(s_) : FH_CALL_ABORTED; }
int Session::Read() { return s_ ? fhSessionRead(s_) : FH_CALL_ABORTED; }
void Session::Close() {
    if (s_) fhSessionClose(s_);
}

std::array<uint8_t, GF_SAVE_SIZE> Session::Save() {
    std::array<uint8_t, GF_SAVE_SIZE> record{};
    if (s_) fhSessionGetData(s_, record.data());
    return record;
}

void Session::Restore(const std::array<uint8_t, GF_SAVE_SIZE>& record) {
    if (s_) fhSessionSetData(s_, record.data());
}

uint16_t Session::LastBreak() const { return s_ ? fhSessionLastBreak(s_) : 0; }
uint32_t Session::AbortCode() const { return s_ ? fhSessionAbortCode(s_) : 0; }
GifProc* Session::Proc() const { return s_ ? fhSessionProc(s_) : nullptr; }

namespace {

int ReadMemory(GifFileType* gif, GifByteType* buffer, int count) {
    auto* in = static_cast<GiflibMemory*>(gif->UserData);
    // Clamped to what remains, so at can't run past the end: with 10 bytes, at 8 and count 5 it
    // copies 2, and the next call returns 0. A negative count copies nothing.
    const size_t n = std::min(size_t(std::max(count, 0)), in->bytes->size() - in->at);
    if (n != 0) std::memcpy(buffer, in->bytes->data() + in->at, n);
    in->at += n;
    return int(n);
}

} // namespace

GifFileType* GiflibOpen(GiflibMemory& in) {
    int error = 0;
    return DGifOpen(&in, ReadMemory, &error);
}

Reference GiflibDecode(const Bytes& gif) {
    Reference ref;
    GiflibMemory in{&gif};
    GifFileType* file = GiflibOpen(in);
    if (file == nullptr) return ref;
    int error = 0;
    // DGifSlurp (giflib 5.1 on) hands back rows in display order.
    ref.ok = DGifSlurp(file) == GIF_OK;
    // After a failed slurp an image may lack its raster, so none are copied. The copying must come
    // before DGifCloseFile, which frees the originals.
    for (int i = 0; ref.ok && i < file->ImageCount; ++i) {
        const SavedImage& im = file->SavedImages[i];
        const size_t n = size_t(im.ImageDesc.Width) * size_t(im.ImageDesc.Height);
        ref.images.emplace_back(im.RasterBits, im.RasterBits + n);
    }
    DGifCloseFile(file, &error);
    return ref;
}

} // namespace fx

/*
 * Turns the filter's output calls into a comparable record and decides what the host answers.
 * OnCall hands each call to Handle, which adds it to the running hashes in out, keeps rows and
 * break codes there, and copies pixels into pictures when a straight read asked for them. Totals
 * and the first abort belong to the whole run, while out describes a single entry call. Breaks are
 * where the run's limits and the script's answers take effect.
 */
#include "fuzz/recording_host.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "fuzz/findings.h"

namespace fz {

// Twenty bytes go in as two words and four single bytes. The multiplication carries changes only
// upwards, so the shift brings high bits back down. Words are read in the machine's byte order, so
// hashes compare only between runs on like machines.
uint64_t Mix(uint64_t h, const void* data, size_t n) {
    const auto* p = static_cast<const uint8_t*>(data);
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        h = (h ^ w) * 0x9E3779B97F4A7C15ull;
        h ^= h >> 29;
    }
    for (; i < n; ++i) h = (h ^ p[i]) * 0x100000001B3ull;
    return h;
}

uint64_t MixWord(uint64_t h, uint64_t v) { return Mix(h, &v, sizeof v); }

Picture Picture::Of(const GifBitmapHeader& header) {
    Picture p;
    p.width = header.width;
    p.height = header.height;
    p.bitsPerPixel = header.bitsPerPixel;
    // Rounds up to whole bytes, in 64 bits so that a large width cannot overflow the product: 10
    // pixels of 4 bits are 40 bits, (40 + 7) / 8 = 5 bytes.
    p.rowBytes = uint32_t((uint64_t(header.width) * header.bitsPerPixel + 7) / 8);
    return p;
}

// The leftmost pixel sits in the highest bits: at depth 1, column 10 is bit 5 of byte 1. Nothing
// is bounds-checked, so the caller keeps row below rows and column below width.
uint32_t Picture::Index(uint32_t row, uint32_t column) const {
    const uint8_t* p = bytes.data() + size_t(row) * rowBytes;
    switch (bitsPerPixel) {
        case 1:
            return (p[column / 8] >> (7 - column % 8)) & 1;
        case 4:
            return (p[column / 2] >> (column % 2 ? 0 : 4)) & 15;
        default:
            return p[column];
    }
}

int16_t Host::OnCall(void* ctx, const FhCall* call, int16_t policyAnswer) {
    return static_cast<Host*>(ctx)->Handle(*call, policyAnswer);
}

uint8_t Host::NextAnswer() {
    // A replay that asks for more answers than were logged goes on with fresh script bytes.
    if (answers == Answers::Replay && replayAt < answerLog.size()) return answerLog[replayAt++];
    const uint8_t b = script->Next();
    if (answers == Answers::Record) answerLog.push_back(b);
    return b;
}

int16_t Host::Handle(const FhCall& call, int16_t policyAnswer) {
    // Rows join callHash in their own case below, once their bytes are hashed.
    if (call.id != SO_ROW_DATA) out.callHash = HashCall(out.callHash, call);
    switch (call.id) {
        case SO_IMAGE_HEADER: {
            GifBitmapHeader h;
            std::memcpy(&h, call.data, sizeof h);
            Picture announced = Picture::Of(h);
            rowBytes = announced.rowBytes;
            if (pictures != nullptr && at.section > 0) {
                // Growing to the section number leaves empty pictures for sections without a
                // header, so index i stays section i + 1. A second header in a section replaces
                // its picture.
                pictures->resize(at.section);
                pictures->back() = std::move(announced);
            }
            break;
        }
        case SO_ROW_DATA: {
            ++rowsTotal;
            ++at.row;
            // A length set in hashRowBytes wins over the header's. With neither known, the row
            // still counts but its hash stays 0.
            const uint32_t n = hashRowBytes != kNoRowBytes ? hashRowBytes : rowBytes;
            rowBytesTotal += n != kNoRowBytes ? n : 0;
            Row row;
            if (n != kNoRowBytes && call.data != nullptr) row.hash = Mix(kHashSeed, call.data, n);
            out.rows.push_back(row);
            out.callHash = MixWord(MixWord(out.callHash, call.id), row.hash);
            // The size test keeps a row that comes before its section's header out of the previous
            // section's picture.
            if (pictures != nullptr && at.section > 0 && pictures->size() == at.section && call.data != nullptr) {
                Picture& p = pictures->back();
                const auto* bytes = static_cast<const uint8_t*>(call.data);
                p.bytes.insert(p.bytes.end(), bytes, bytes + p.rowBytes);
                ++p.rows;
            }
            return 0;
        }
        case SO_BREAK: {
            const auto code = uint16_t(call.args[0]);
            out.lastBreak = code;
            if (code == GF_BREAK_NEXT_IMAGE || code == GF_BREAK_END_OF_FILE) out.endBreak = true;
            // Only the first break after a row is noted as its code; later ones leave it alone.
            if (!out.rows.empty() && out.rows.back().code == 0 && !inSection) out.rows.back().code = code;
            if (inSection) out.startHash = MixWord(MixWord(out.startHash, call.id), code);
            // Checked before the script is asked, so a break over the limit uses up no script
            // byte.
            if (OverLimit()) return 1;
            if (script == nullptr) return policyAnswer;
            // Drawn even when the answer is fixed below, so every break that gets here uses one
            // answer and a replay stays in step.
            const uint8_t b = NextAnswer();
            // A host answers the end of a section with non-zero; only free order tries 0.
            if (code != GF_BREAK_ROW && !freeOrder) return 1;
            return int16_t(b & 1);
        }
        case SO_ABORT:
            out.aborted = true;
            if (!aborted) firstAbort = at;
            aborted = true;
            if (++abortsTotal >= kMaxAborts) return 1;
            break;
        default:
            break;
    }
    if (inSection) HashStartCall(call);
    return 0;
}

void Host::HashStartCall(const FhCall& call) {
    if (Tracing() && call.id != SO_PUT_CODE) {
        std::fprintf(stderr, "  %s", call.name);
        for (uint32_t i = 0; i < call.argCount && i < 6; ++i)
            std::fprintf(stderr, " %llx", static_cast<unsigned long long>(call.args[i]));
        std::fprintf(stderr, "\n");
    }
    out.startHash = HashCall(out.startHash, call);
}

uint64_t Host::HashCall(uint64_t h, const FhCall& call) {
    h = MixWord(h, call.id);
    const bool mark = call.id == SO_MARK_BEGIN || call.id == SO_MARK_END;
    const bool propertyMark = mark && call.args[0] == GF_MARK_PROPERTY;
    // Property mark ids are hashed relative to the first one in this output: ids 7 and 8 go in as
    // 0 and 1, just as 20 and 21 would.
    if (propertyMark && !out.sawMark) {
        out.sawMark = true;
        out.markBase = uint32_t(call.args[1]);
    }
    for (uint32_t i = 0; i < call.argCount && i < 6; ++i) {
        // Addresses, host-given embed ids and mark ids (which count on from the record) are left out.
        const bool address =
            ((call.id == SO_IMAGE_HEADER || call.id == SO_ROW_DATA || call.id == SO_EMBED_OPEN) && i == 0) ||
            ((call.id == SO_MARK_BEGIN || call.id == SO_VALUE_DATA) && i == 2);
        const bool embedId = call.id == SO_EMBED_PUT && i == 0;
        if (address || embedId) continue;
        uint64_t v = call.args[i];
        if (propertyMark && i == 1) v = uint32_t(v - out.markBase);
        h = MixWord(h, v);
    }
    if (call.data != nullptr) {
        if (call.id == SO_IMAGE_HEADER) h = Mix(h, call.data, sizeof(GifBitmapHeader));
        if (propertyMark && call.id == SO_MARK_BEGIN) h = Mix(h, call.data, 12);
        // The low byte of the first argument counts four-byte items, so 3 hashes 12 bytes.
        if (call.id == SO_VALUE_DATA) h = Mix(h, call.data, 4 * size_t(call.args[0] & 0xFF));
    }
    return h;
}

} // namespace fz

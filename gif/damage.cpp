#include "gif/damage.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "gif/fatal.h"
#include "gif/interlace_passes.h"
#include "lzw/lzw.h"

namespace gif {

namespace {

// What each result of the code stream means for the host: the damage record's
// end when the image's pixels were all given before it or not, and for a fault
// the SOAbort cause. A switch with no default: a new lzw::Result is named here
// or the build fails (-Wswitch).
struct ResultMeaning {
    GfCodeEnd whole, early;
    FatalCause fatal; // kNone for no fault
};

ResultMeaning MeaningOf(lzw::Result result) {
    switch (result) {
        case lzw::Result::kRowDone:
            return {GF_END_NONE, GF_END_NONE, FatalCause::kNone};
        case lzw::Result::kEndCode:
            return {GF_END_CODE, GF_END_EARLY_CODE, FatalCause::kNone};
        case lzw::Result::kTerminator:
            return {GF_END_TERMINATOR, GF_END_EARLY_TERMINATOR, FatalCause::kNone};
        case lzw::Result::kInvalidCode:
            return {GF_END_INVALID_CODE, GF_END_INVALID_CODE, FatalCause::kNone};
        case lzw::Result::kDataCut:
            return {GF_END_DATA_CUT, GF_END_DATA_CUT, FatalCause::kNone};
        case lzw::Result::kTableRefused:
            return {GF_END_TABLE_REFUSED, GF_END_TABLE_REFUSED, FatalCause::kNone};
        case lzw::Result::kBadMinCodeSize:
            return {GF_END_IMPOSSIBLE_CODE_SIZE, GF_END_IMPOSSIBLE_CODE_SIZE, FatalCause::kBadMinCodeSize};
        case lzw::Result::kChainTooLong:
            return {GF_END_INVALID_CODE, GF_END_INVALID_CODE, FatalCause::kChainTooLong};
        case lzw::Result::kTableAllocation:
            return {GF_END_TABLE_REFUSED, GF_END_TABLE_REFUSED, FatalCause::kTableAllocation};
    }
    return {GF_END_NONE, GF_END_NONE, FatalCause::kNone}; // no lzw/ call returns another value
}

// The damage record's end for a code stream that ended so, before or after the image's last pixel.
GfCodeEnd CodeEndOf(lzw::Result ended, bool wholeImage) {
    const ResultMeaning m = MeaningOf(ended);
    return wholeImage ? m.whole : m.early;
}

// A fault goes to the host as SOAbort. A bad minimum code size is also the
// image's damage end, told now: the section's last break may never come (the
// chain guard's end is kept in the reader, as an invalid code's). When SOAbort
// returns, decoding goes on.
void ReportFault(GifProc* p, lzw::Result result) {
    if (!lzw::IsFault(result)) [[likely]]
        return;
    const ResultMeaning m = MeaningOf(result);
    if (m.fatal == FatalCause::kBadMinCodeSize) p->damage.end = m.whole;
    ReportFatal(p, m.fatal);
}

// The indices a decoding call gave, counted into the current image's record.
void CountIndices(GifProc* p, const uint8_t* indices, const lzw::Decoded& decoded) {
    const GifState& s = p->state;
    GfDamage& d = p->damage;
    const uint32_t total = uint32_t(s.width) * s.height;
    const uint32_t before = d.endPixel;
    d.endPixel = uint32_t(std::min<uint64_t>(uint64_t(before) + decoded.indices, uint64_t(UINT32_MAX)));
    const uint32_t entries = s.paletteEntries;
    if (entries == 0 || before >= total) return;
    // Indices above 255 are 0 here (QuirkWideIndex): the code stream counts them.
    d.beyondTable += decoded.wide;
    // Of the rest, only indices the minimum code size allows can lie past the table.
    const uint32_t highest = std::min<uint32_t>((1u << s.code.decoder.minCodeSize) - 1, 255);
    if (highest < entries) return;
    const uint32_t delivered = std::min(decoded.indices, total - before);
    // A table holds a power of two entries (2^paletteBits), so an index past it has
    // a bit at or above that one: a row whose indices share none has nothing to
    // count, found eight at a time, in four words of their own so that no OR
    // waits for the one before.
    uint64_t words[4] = {};
    uint32_t i = 0;
    for (; i + 32 <= delivered; i += 32) {
        for (uint32_t k = 0; k < 4; ++k) {
            uint64_t eight;
            std::memcpy(&eight, indices + i + 8 * k, 8);
            words[k] |= eight;
        }
    }
    uint64_t seen = words[0] | words[1] | words[2] | words[3];
    for (; i + 8 <= delivered; i += 8) {
        uint64_t eight;
        std::memcpy(&eight, indices + i, 8);
        seen |= eight;
    }
    for (; i < delivered; ++i) seen |= indices[i];
    if ((seen & (0x0101010101010101ull * uint8_t(~(entries - 1)))) == 0) return;
    d.beyondTable += lzw::CountAtOrAbove(indices, delivered, entries);
}

} // namespace

void DamageStart(GifProc* p, lzw::Result started) {
    p->damage = GfDamage{};
    if (started != lzw::Result::kBadMinCodeSize && p->state.code.decoder.minCodeSize > lzw::kWidestByteMinCodeSize)
        Note(p, GF_NOTE_WIDE_CODE_SIZE, p->state.descPos);
    ReportFault(p, started);
}

void DamageCount(GifProc* p, const uint8_t* indices, const lzw::Decoded& decoded) {
    if (decoded.clear.indices == lzw::kNoClear) [[likely]] {
        CountIndices(p, indices, decoded);
    } else {
        // Counted in two parts, so that the damage record as it stood at the
        // call's last clear code is known: a read may later take up the code stream there.
        const uint32_t k = decoded.clear.indices;
        CountIndices(p, indices, {k, lzw::Result::kRowDone, decoded.clear.wide});
        ClearMarks& m = p->clears;
        m.beforeCall = m.last;
        m.last = {decoded.clear.at, p->damage.endPixel, p->damage.beyondTable};
        CountIndices(p, indices + k, {decoded.indices - k, decoded.result, decoded.wide - decoded.clear.wide});
    }
    ReportFault(p, decoded.result);
}

void DamageResumeAt(GifProc* p, const ClearMark& mark) {
    p->damage.endPixel = mark.pixel;
    p->damage.beyondTable = mark.beyond;
    p->clears = {mark, mark};
}

void DamageCountPastLastPixel(GifProc* p, const lzw::Decoded& tail) {
    GfDamage& d = p->damage;
    d.endPixel = uint32_t(std::min<uint64_t>(uint64_t(d.endPixel) + tail.indices, uint64_t(UINT32_MAX)));
    // Those above 255 among the rest of the last pixel's string were counted with it.
    if (p->state.paletteEntries != 0) d.beyondTable -= tail.wide;
    ReportFault(p, tail.result); // the string table refused for the codes that follow
}

void DamageFinish(GifProc* p) {
    const GifState& s = p->state;
    const lzw::Reader& r = s.code.reader;
    GfDamage& d = p->damage;
    const uint32_t total = uint32_t(s.width) * s.height;
    const bool whole = d.endPixel >= total;
    d.end = CodeEndOf(r.ended, whole);
    d.flags = (d.endPixel > total ? GF_DAMAGE_CODES_FOLLOW : 0) | (r.dataFollows ? GF_DAMAGE_DATA_FOLLOWS : 0);
    d.pixelsFromData = std::min(d.endPixel, total);
    if (whole) {
        d.endRow = s.height;
    } else {
        const uint32_t stored = d.endPixel / s.width;
        d.endRow = s.interlaced ? InterlacedDisplayRow(stored, s.height) : stored;
    }
}

void Note(GifProc* p, GfNoteKind kind, uint32_t position) {
    GfNotes& n = p->notes;
    n.kinds |= 1u << kind;
    const uint32_t kept = std::min<uint32_t>(n.count, GF_NOTE_RING);
    for (uint32_t i = n.count - kept; i < n.count; ++i) {
        const GfNote& old = n.ring[i % GF_NOTE_RING];
        if (old.kind == uint32_t(kind) && old.position == position) return;
    }
    n.ring[n.count % GF_NOTE_RING] = GfNote{uint32_t(kind), position};
    ++n.count;
}

} // namespace gif

#include "gif/damage.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "gif/code_stream.h"
#include "gif/rows.h"
#include "lzw/lzw.h"

namespace gif {

namespace {

// Stored row `row` of an interlaced image of `height` rows: its display row.
uint32_t InterlacedDisplayRow(uint32_t row, uint32_t height) {
    const EvenPasses p = EvenPassesOf(height);
    if (row < p.pass1) return row * 8;
    row -= p.pass1;
    if (row < p.pass2) return 4 + row * 8;
    row -= p.pass2;
    if (row < p.pass3) return 2 + row * 4;
    return 1 + (row - p.pass3) * 2;
}

} // namespace

void DamageStart(GifProc* p) { p->damage = GfDamage{}; }

void DamageCount(GifProc* p, const uint8_t* indices, const lzw::Decoded& decoded) {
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
    // count, found eight at a time.
    uint64_t seen = 0;
    uint32_t i = 0;
    for (; i + 8 <= delivered; i += 8) {
        uint64_t eight;
        std::memcpy(&eight, indices + i, 8);
        seen |= eight;
    }
    for (; i < delivered; ++i) seen |= indices[i];
    if ((seen & (0x0101010101010101ull * uint8_t(~(entries - 1)))) == 0) return;
    d.beyondTable += lzw::CountAtOrAbove(indices, delivered, entries);
}

void DamageCountPastLastPixel(GifProc* p, const lzw::Decoded& tail) {
    GfDamage& d = p->damage;
    d.endPixel = uint32_t(std::min<uint64_t>(uint64_t(d.endPixel) + tail.indices, uint64_t(UINT32_MAX)));
    // Those above 255 among the rest of the last pixel's string were counted with it.
    if (p->state.paletteEntries != 0) d.beyondTable -= tail.wide;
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

/*
 * Compares what a run delivered with a reference and reports the first difference it meets,
 * through Mismatch against the straight read and through Finding for the other rules. No state is
 * kept here: the outputs come in finished, with Host having reduced calls and rows to hashes,
 * break codes and flags. CheckCut compares pixels instead of hashes, because a cut file may
 * deliver 0 where the whole file has another index.
 */
#include "fuzz/output_checks.h"

#include <algorithm>

#include "fuzz/findings.h"

namespace fz {

bool SameSectionStart(const SectionRecord& expected, const CallOutput& got, uint32_t section) {
    if (got.startHash == expected.startHash) return true;
    Mismatch("section start", section, 0);
    return false;
}

RowsMatch SameRows(const SectionRecord& expected, const CallOutput& got, uint32_t section, uint32_t firstRow) {
    // Row i of the call is row firstRow + i of the section: a resume at row 5 that gave three rows
    // is held against rows 5, 6 and 7. Fewer rows than expected is no difference here, and no rows
    // at all gives Same.
    for (size_t i = 0; i < got.rows.size(); ++i) {
        const uint32_t row = firstRow + uint32_t(i);
        // Past the straight read's end (a record taken after break 2, read on):
        // what comes there is the filter's choice.
        if (row >= expected.rows.size()) return RowsMatch::Past;
        const Row& mine = got.rows[i];
        const bool bytesDiffer = mine.hash != expected.rows[row].hash;
        if (bytesDiffer || mine.code != expected.rows[row].code) {
            Mismatch(bytesDiffer ? "row bytes" : "break code", section, row);
            return RowsMatch::Differ;
        }
    }
    return RowsMatch::Same;
}

void SameDamage(const SectionRecord& expected, const GfDamage& got, uint32_t section, uint32_t row) {
    if (!expected.damageKnown) return;
    const GfDamage& want = expected.damage;
    const char* what = got.end != want.end          ? "damage record: end"
        : got.endPixel != want.endPixel             ? "damage record: end pixel"
        : got.endRow != want.endRow                 ? "damage record: end row"
        : got.pixelsFromData != want.pixelsFromData ? "damage record: pixels from the data"
        : got.beyondTable != want.beyondTable       ? "damage record: beyond the table"
        : got.flags != want.flags                   ? "damage record: flags"
                                                    : nullptr;
    if (what != nullptr) Mismatch(what, section, row);
}

void SameAgain(const CallOutput& first, const CallOutput& again, uint32_t section, uint32_t row) {
    // The rows both passes have are compared first, so a differing row is named before a differing
    // count. With 4 and 6 rows, the first 4 alike, the report names row + 4.
    const uint32_t n = uint32_t(std::min(first.rows.size(), again.rows.size()));
    for (uint32_t i = 0; i < n; ++i) {
        if (first.rows[i].hash != again.rows[i].hash || first.rows[i].code != again.rows[i].code) {
            Finding("record put back twice", first.rows[i].hash != again.rows[i].hash ? "row bytes" : "break code",
                    section, row + i);
            return;
        }
    }
    if (first.rows.size() != again.rows.size())
        Finding("record put back twice", "number of rows", section, row + n);
    else if (first.aborted != again.aborted)
        Finding("record put back twice", "one aborted", section, row);
    else if (first.callHash != again.callHash)
        Finding("record put back twice", "calls", section, row);
}

// The output must be of that one read alone, since Host appends rows to it.
void NothingAfterLastBreak(const CallOutput& got, uint32_t section, uint32_t row) {
    if (!got.rows.empty() || got.lastBreak != 0)
        Finding("read after the last break", got.rows.empty() ? "a break came" : "a row came", section, row);
}

void CheckCut(const Straight& full, const Straight& cut) {
    for (size_t i = 0; i < cut.pictures.size(); ++i) {
        const Picture& got = cut.pictures[i];
        const Picture* whole = i < full.pictures.size() ? &full.pictures[i] : nullptr;
        if (whole != nullptr && whole->rowBytes == 0) whole = nullptr; // no header came there
        const auto section = uint32_t(i + 1);
        // Index would read any depth but 1 and 4 as one byte a pixel. A section that got no header
        // has depth 0 and is passed over here too.
        if (got.bitsPerPixel != 1 && got.bitsPerPixel != 4 && got.bitsPerPixel != 8) continue;
        if (whole != nullptr &&
            (whole->width != got.width || whole->height != got.height || whole->bitsPerPixel != got.bitsPerPixel)) {
            Finding("cut", "image header differs from the whole file's", section, 0);
            return;
        }
        for (uint32_t r = 0; r < got.rows; ++r) {
            const bool known = whole != nullptr && r < whole->rows;
            // Past what the whole file delivered, it has no pixel there, unless a limit or an abort stopped it.
            if (!known && !full.toItsEnd) break;
            for (uint32_t c = 0; c < got.width; ++c) {
                const uint32_t index = got.Index(r, c);
                if (index != 0 && (!known || index != whole->Index(r, c))) {
                    const char* what =
                        known ? "pixel neither the whole file's nor 0" : "pixel where the whole file has none";
                    Finding("cut", what, section, r);
                    return;
                }
            }
        }
    }
    // With the whole file's first abort at section 2, row 3, a cut aborting at row 5 passes and
    // one aborting at row 1 is reported. A whole read that neither aborted nor reached its end
    // proves nothing, so the cut's abort is let go.
    if (cut.aborted && !(full.aborted && full.firstAbort <= cut.firstAbort) && (full.aborted || full.toItsEnd))
        Finding("cut", "aborts where the whole file does not", cut.firstAbort.section, cut.firstAbort.row);
}

} // namespace fz

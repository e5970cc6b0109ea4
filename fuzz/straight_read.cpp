/*
 * Decodes a GIF once through the filter session: one section call per image, then read calls until
 * a break says the image or the file is over. The callbacks fill a single Host, whose output is
 * cleared before each section or read call and copied into the section's record after it. A failed
 * call or an abort makes the result unusable, though rows gathered by earlier reads stay in the
 * record.
 */
#include "fuzz/straight_read.h"

#include "fuzz/findings.h"

namespace fz {

namespace {

// No input may make a string longer than the decoder's stack: every chain
// of prefixes ends within the table, so the limit is a guard only.
void StackLimitNotReached(FhSession* s, const Point& at) {
    if (fhSessionFatalCause(s) == GF_FATAL_CHAIN_TOO_LONG)
        FindingIf(StackLimitChecked(), "stack limit", "a string longer than the decoder's stack", at.section, at.row);
}

} // namespace

Straight ReadStraight(const uint8_t* gif, size_t size, const Setup& setup) {
    Straight out;
    Host host;
    host.pictures = &out.pictures;
    FhParams params = setup.params;
    params.breakPolicy = FH_BREAKS_CONTINUE;
    params.onCall = &Host::OnCall;
    params.ctx = &host;
    HostStream* stream = OpenStream(gif, size, setup);
    if (stream == nullptr) return out;
    FhSession* s = fhSessionBegin(Filter(), &params);
    bool usable = s != nullptr;
    int16_t status = -1;
    if (usable && (fhSessionOpen(s, stream, GF_FILTER_ID, &status) != FH_CALL_OK || host.out.aborted)) usable = false;
    // An open that succeeds with another status gives a finished, usable result with no sections,
    // since the loop below is then never entered.
    if (usable && status != GF_OPEN_OK) out.toItsEnd = true;
    while (usable && status == GF_OPEN_OK) {
        host.out = CallOutput{};
        host.inSection = true;
        ++host.at.section;
        host.at.row = 0;
        const int r = fhSessionSection(s);
        host.inSection = false;
        StackLimitNotReached(s, host.at);
        if (r != FH_CALL_OK || host.out.aborted) {
            usable = false;
            break;
        }
        SectionRecord rec;
        rec.startHash = host.out.startHash;
        rec.rowBytes = host.rowBytes;
        if (host.out.lastBreak == GF_BREAK_END_OF_FILE) { // header only
            rec.complete = true;
            out.sections.push_back(rec);
            out.toItsEnd = true;
            break;
        }
        uint16_t end = 0;
        while (end == 0) {
            host.out = CallOutput{};
            const int read = fhSessionRead(s);
            StackLimitNotReached(s, host.at);
            if (read != FH_CALL_OK || host.out.aborted) {
                // Leaves end at 0, so the section is still stored, marked incomplete and without
                // this call's rows, and the outer loop stops.
                usable = false;
                break;
            }
            rec.rows.insert(rec.rows.end(), host.out.rows.begin(), host.out.rows.end());
            if (host.out.lastBreak == GF_BREAK_END_OF_FILE || host.out.lastBreak == GF_BREAK_NEXT_IMAGE)
                end = host.out.lastBreak;
            else if (host.OverLimit() || host.out.rows.empty())
                break;
        }
        rec.complete = end != 0;
        rec.damageKnown = end != 0;
        if (rec.damageKnown) rec.damage = fhSessionDamage(s);
        out.sections.push_back(rec);
        if (end == GF_BREAK_END_OF_FILE && !host.OverLimit() && !StreamSpent(stream)) out.toItsEnd = true;
        if (end != GF_BREAK_NEXT_IMAGE) break;
    }
    // Ended before the stream it was opened on is closed, also after a failed open or an abort.
    if (s != nullptr) fhSessionEnd(s);
    stream->Close(stream);
    out.usable = usable;
    out.aborted = host.aborted;
    out.firstAbort = host.firstAbort;
    return out;
}

} // namespace fz

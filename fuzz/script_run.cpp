#include "fuzz/script_run.h"

#include <cstdio>

#include "fuzz/findings.h"
#include "fuzz/host_session.h"

namespace fz {

namespace {

constexpr uint32_t kMaxSteps = 128; // entry calls of the scripted run

// The host's calling order, with records taken and put back on the way.
void Ordered(HostSession& session, Script& script) {
    for (uint32_t step = 0; step < kMaxSteps && !session.OverLimit(); ++step) {
        const uint8_t op = script.Next();
        const uint32_t slot = (op >> 3) & 3;
        const bool thenSection = (op & 0x20) != 0;
        const bool twice = (op & 0x80) != 0;
        switch (op & 7) {
            case 1:
                session.Take(slot);
                continue;
            case 2:
                if (session.PutBack(slot, false, thenSection, twice)) continue;
                break;
            case 3:
                if (session.PutBack(slot, true, thenSection, twice)) continue;
                break;
            case 4: // a read whatever the phase: after a section's last break it must deliver nothing
                if (session.GetPhase() != Phase::InRows && !session.HeaderOnly()) {
                    session.Read();
                    continue;
                }
                break;
            default:
                break;
        }
        switch (session.GetPhase()) {
            case Phase::BetweenSections:
                session.Section();
                break;
            case Phase::InRows:
                session.Read();
                break;
            case Phase::Ended:
            case Phase::Aborted:
                // Going back to an earlier record, or done.
                if ((op & 0x40) == 0 || !session.PutBack(slot, false, thenSection, twice)) return;
                break;
        }
    }
}

// Any call at any time, as a careless host might make them.
void Free(HostSession& session, Script& script) {
    for (uint32_t step = 0; step < kMaxSteps && !session.OverLimit(); ++step) {
        const uint8_t op = script.Next();
        const uint32_t slot = (op >> 3) & 3;
        switch (op & 7) {
            case 0:
                if (Tracing()) std::fprintf(stderr, "free: section\n");
                session.CallSection();
                break;
            case 1:
                if (Tracing()) std::fprintf(stderr, "free: read\n");
                session.CallRead();
                break;
            case 2:
                session.Take(slot);
                break;
            case 3:
            case 4:
                session.SetRecord(slot, (op & 4) != 0);
                break;
            case 5:
                session.Close();
                break;
            case 6:
                session.Reopen();
                break;
            default:
                return;
        }
    }
}

} // namespace

void RunScript(const Setup& setup, Script& script, const std::vector<SectionRecord>* straight, const uint8_t* gif,
               size_t size) {
    HostSession session(setup, script, straight);
    if (session.Begin(gif, size)) setup.freeOrder ? Free(session, script) : Ordered(session, script);
    session.End();
}

} // namespace fz

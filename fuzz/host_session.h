// The phase model of the scripted host: one session over one input, where the
// host stands as far as it can tell (between sections, in rows, ended,
// aborted), the records it holds, and what of the straight read each call
// must repeat. The calls the script makes go through here; the checks they
// call for are in output_checks.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/capped_stream.h"
#include "fuzz/recording_host.h"
#include "fuzz/script.h"
#include "fuzz/straight_read.h"

namespace fz {

// Where the host stands, as far as it can tell.
enum class Phase { BetweenSections, InRows, Ended, Aborted };

constexpr uint32_t kSlots = 4;

struct Record {
    bool taken = false;
    uint8_t bytes[GF_SAVE_SIZE] = {};
    bool between = false; // taken after open or after break 3
    bool known = false;   // section and row below are what the host knows of it
    uint32_t section = 0, row = 0;
};

class HostSession {
public:
    // `straight`: the straight read every resume is held against, or null.
    HostSession(const Setup& setup, Script& script, const std::vector<SectionRecord>* straight)
        : setup_(setup), script_(script), straight_(straight) {}

    // Opens the stream, begins a session and opens the file; false when there
    // is nothing to drive (free order drives a session whose open failed too).
    bool Begin(const uint8_t* gif, size_t size);
    // Ends the session and closes the stream; always after Begin.
    void End();

    Phase GetPhase() const { return phase_; }
    bool OverLimit() const { return host_.OverLimit(); }
    bool HeaderOnly() const { return setup_.params.headerOnly != 0; }

    // The host's calls, each keeping the phase and checking what it must.
    void Section();
    void Read();
    void Take(uint32_t slot);
    // Puts a record back and makes the call that follows; false when the slot is
    // empty. Twice: once more, the same bytes and the same call, which must give
    // the same calls and rows.
    bool PutBack(uint32_t slot, bool mangle, bool thenSection, bool twice);

    // A careless host's calls: made whatever the phase, which no longer counts.
    // Results: FhCallResult.
    int CallSection();
    int CallRead();
    void SetRecord(uint32_t slot, bool mangle); // nothing when the slot is empty
    void Close();
    void Reopen();

private:
    bool FreeOrder() const { return setup_.freeOrder; }
    bool Open();
    const SectionRecord* Expected(uint32_t section) const;
    void SetData(const uint8_t* bytes);

    Setup setup_;
    Script& script_;
    const std::vector<SectionRecord>* straight_;
    HostStream* stream_ = nullptr;
    FhSession* s_ = nullptr;
    Host host_;
    Record records_[kSlots];
    Phase phase_ = Phase::Ended;
    bool known_ = false;
    bool garbageSeen_ = false;
    bool sectionOver_ = false; // a call sent break 2 or 3 and no record was put back since
    uint32_t section_ = 0, row_ = 0;
};

} // namespace fz

#include "fuzz/host_session.h"

#include <cstdio>
#include <cstring>

#include "fuzz/findings.h"
#include "fuzz/output_checks.h"

namespace fz {

bool HostSession::Begin(const uint8_t* gif, size_t size) {
    stream_ = OpenStream(gif, size, setup_);
    if (stream_ == nullptr) return false;
    host_.script = setup_.params.breakPolicy >= 2 ? &script_ : nullptr;
    host_.freeOrder = FreeOrder();
    FhParams params = setup_.params;
    if (params.breakPolicy >= 2) params.breakPolicy = FH_BREAKS_CONTINUE;
    params.onCall = &Host::OnCall;
    params.ctx = &host_;
    s_ = fhSessionBegin(Filter(), &params);
    return s_ != nullptr && Open();
}

void HostSession::End() {
    if (s_ != nullptr) fhSessionEnd(s_);
    if (stream_ != nullptr) stream_->Close(stream_);
    s_ = nullptr;
    stream_ = nullptr;
}

bool HostSession::Open() {
    host_.out = CallOutput{};
    int16_t status = -1;
    sectionOver_ = false;
    const int r = fhSessionOpen(s_, stream_, GF_FILTER_ID, &status);
    if (r != FH_CALL_OK || status != GF_OPEN_OK) return FreeOrder();
    phase_ = Phase::BetweenSections;
    known_ = straight_ != nullptr;
    section_ = 0;
    row_ = 0;
    return true;
}

const SectionRecord* HostSession::Expected(uint32_t section) const {
    if (!known_ || straight_ == nullptr || section >= straight_->size()) return nullptr;
    return &(*straight_)[section];
}

int HostSession::CallSection() {
    host_.out = CallOutput{};
    host_.inSection = true;
    sectionOver_ = false;
    const int r = fhSessionSection(s_);
    host_.inSection = false;
    if (host_.out.endBreak) sectionOver_ = true;
    return r;
}

int HostSession::CallRead() {
    // Header only, break 2 ends the section start and a read (which such a host never makes) decodes rows.
    const bool nothingDue = sectionOver_ && !HeaderOnly();
    host_.out = CallOutput{};
    const int r = fhSessionRead(s_);
    if (nothingDue) NothingAfterLastBreak(host_.out, section_, row_);
    if (host_.out.endBreak) sectionOver_ = true;
    return r;
}

void HostSession::SetData(const uint8_t* bytes) {
    fhSessionSetData(s_, bytes);
    sectionOver_ = false;
}

void HostSession::Section() {
    const SectionRecord* expected = Expected(section_);
    const int r = CallSection();
    if (r != FH_CALL_OK || host_.out.aborted) {
        if (Tracing()) std::fprintf(stderr, "section %u: aborted\n", section_);
        phase_ = Phase::Aborted;
        known_ = false;
        return;
    }
    if (Tracing())
        std::fprintf(stderr, "section %u%s: break %u\n", section_, known_ ? "" : " (unknown)", host_.out.lastBreak);
    if (expected != nullptr && !SameSectionStart(*expected, host_.out, section_)) known_ = false;
    if (known_ && straight_ != nullptr && section_ >= straight_->size()) known_ = false;
    row_ = 0;
    phase_ = host_.out.lastBreak == GF_BREAK_END_OF_FILE ? Phase::Ended : Phase::InRows;
}

void HostSession::Read() {
    const SectionRecord* expected = phase_ == Phase::InRows ? Expected(section_) : nullptr;
    const bool noRowsDue = known_ && phase_ == Phase::BetweenSections;
    host_.hashRowBytes = expected != nullptr ? expected->rowBytes : kNoRowBytes;
    const int r = CallRead();
    host_.hashRowBytes = kNoRowBytes;
    if (r != FH_CALL_OK || host_.out.aborted) {
        if (Tracing()) std::fprintf(stderr, "read: aborted\n");
        phase_ = Phase::Aborted;
        known_ = false;
        return;
    }
    if (Tracing())
        std::fprintf(stderr, "read section %u from row %u%s: %zu rows, last break %u\n", section_, row_,
                     known_ ? "" : " (unknown)", host_.out.rows.size(), host_.out.lastBreak);
    if (noRowsDue && !host_.out.rows.empty()) {
        Mismatch("row after a record taken between sections", section_, 0);
        known_ = false;
    }
    if (expected != nullptr && SameRows(*expected, host_.out, section_, row_) != RowsMatch::Same) known_ = false;
    if (phase_ != Phase::InRows) return; // a read that had no rows to give
    // The section's rows matched up to its last break: so must the image's damage record.
    const bool ended = host_.out.lastBreak == GF_BREAK_NEXT_IMAGE || host_.out.lastBreak == GF_BREAK_END_OF_FILE;
    if (known_ && expected != nullptr && ended && row_ + host_.out.rows.size() == expected->rows.size())
        SameDamage(*expected, fhSessionDamage(s_), section_, row_);
    row_ += uint32_t(host_.out.rows.size());
    switch (host_.out.lastBreak) {
        case GF_BREAK_NEXT_IMAGE:
            phase_ = Phase::BetweenSections;
            ++section_;
            row_ = 0;
            break;
        case GF_BREAK_END_OF_FILE:
            phase_ = Phase::Ended;
            break;
        default:
            if (host_.out.rows.empty()) phase_ = Phase::Ended; // nothing more comes
            break;
    }
}

void HostSession::Take(uint32_t slot) {
    Record& rec = records_[slot % kSlots];
    fhSessionGetData(s_, rec.bytes);
    rec.taken = true;
    rec.between = phase_ == Phase::BetweenSections;
    // After the file's last break a record may name no image (after a failed
    // walk imagePos is the byte after the data): what it restarts is not known.
    rec.known = known_ && phase_ != Phase::Aborted && phase_ != Phase::Ended;
    rec.section = section_;
    rec.row = row_;
    if (Tracing()) {
        const char* when = rec.between   ? " between sections"
            : phase_ != Phase::Aborted   ? ""
            : setup_.params.abortReturns ? " after an abort"
                                         : " after a call SOAbort left";
        std::fprintf(stderr, "take slot %u: section %u row %u%s\n", slot % kSlots, section_, row_, when);
    }
}

bool HostSession::PutBack(uint32_t slot, bool mangle, bool thenSection, bool twice) {
    Record& rec = records_[slot % kSlots];
    if (!rec.taken) return false;
    // Like an exact resume, one result is promised only while every record put back was real.
    twice = twice && !mangle && !garbageSeen_;
    uint8_t bytes[GF_SAVE_SIZE];
    std::memcpy(bytes, rec.bytes, sizeof bytes);
    if (mangle) {
        const uint8_t at = script_.Next();
        bytes[at % GF_SAVE_SIZE] = script_.Next();
    }
    if (HeaderOnly()) thenSection = true; // a header-only host never reads rows
    // A garbage record may leave live state behind (what a walk from a bent
    // position found): exact resumes are promised only while every record put back was real.
    if (mangle) garbageSeen_ = true;
    const uint32_t rowBytes = host_.rowBytes;
    const uint64_t allocationsBefore = Allocations();
    CallOutput first;
    for (int pass = 0; pass < (twice ? 2 : 1); ++pass) {
        SetData(bytes);
        if (Tracing())
            std::fprintf(stderr, "put back slot %u%s%s, then %s\n", slot % kSlots, mangle ? " mangled" : "",
                         pass == 1 ? " again" : "", thenSection ? "section" : "read");
        known_ = rec.known && !garbageSeen_ && straight_ != nullptr;
        section_ = rec.section;
        row_ = rec.row;
        host_.rowBytes = rowBytes;
        host_.answers = !twice ? Answers::Live : pass == 0 ? Answers::Record : Answers::Replay;
        if (pass == 0) host_.answerLog.clear();
        host_.replayAt = 0;
        if (thenSection) {
            Section();
        } else {
            phase_ = rec.between ? Phase::BetweenSections : Phase::InRows;
            Read();
        }
        if (pass == 0) first = host_.out;
    }
    host_.answers = Answers::Live;
    // A limit reached on the way changes the host's answers, not the filter;
    // the one allocation made to fail fails only once.
    const bool failedOnTheWay =
        setup_.failingAllocation >= allocationsBefore && setup_.failingAllocation < Allocations();
    if (twice && !host_.OverLimit() && !StreamSpent(stream_) && !failedOnTheWay)
        SameAgain(first, host_.out, section_, row_);
    if (mangle) known_ = false;
    return true;
}

void HostSession::SetRecord(uint32_t slot, bool mangle) {
    Record& rec = records_[slot % kSlots];
    if (!rec.taken) return;
    if (mangle) rec.bytes[script_.Next() % GF_SAVE_SIZE] = script_.Next();
    SetData(rec.bytes);
}

void HostSession::Close() {
    fhSessionClose(s_);
    sectionOver_ = false; // no section is open to have ended
}

void HostSession::Reopen() {
    int16_t status = -1;
    sectionOver_ = false;
    fhSessionOpen(s_, stream_, GF_FILTER_ID, &status);
}

} // namespace fz

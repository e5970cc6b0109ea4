/*
 * Grades images and files from what the filter delivered and what the block walk found, then maps
 * the worst grade to an exit status. JudgeImage and JudgeFile fill in separate findings, and the
 * GetGrade methods reduce them to one grade, mostly by raising it with Worse. JudgeFile calls
 * JudgeImage only to see which aborts and cuts a section accounts for; the images' own grades do
 * not enter the file's verdict. Everything rests on the enumerators of Grade being in ascending
 * order.
 */
#include "reports/verdict.h"

#include "reports/damage_report.h"
#include "reports/exit_status.h"

#include <algorithm>
#include <map>

// Compares by enumerator order, as Fails does, so a new grade must be declared at its place in the
// scale.
Grade Worse(Grade a, Grade b) { return std::max(a, b); }

const char* GradeName(Grade grade) {
    switch (grade) {
        case Grade::Clean:
            return "clean";
        case Grade::Note:
            return "note";
        case Grade::Damage:
            return "damage";
        case Grade::Cut:
            return "cut";
        case Grade::Unreadable:
            return "unreadable";
    }
    return "?";
}

// Leaves level untouched when the name is unknown; matching is exact, case included.
bool FailOnFromName(const std::string& name, FailOn& level) {
    static const std::map<std::string, FailOn> levels = {
        {"unreadable", FailOn::Unreadable}, {"cut", FailOn::Cut}, {"damage", FailOn::Damage}, {"note", FailOn::Note}};
    const auto found = levels.find(name);
    if (found == levels.end()) {
        return false;
    }
    level = found->second;
    return true;
}

bool Fails(Grade grade, FailOn level) {
    switch (level) {
        case FailOn::Unreadable:
            return grade >= Grade::Unreadable;
        case FailOn::Cut:
            return grade >= Grade::Cut;
        case FailOn::Damage:
            return grade >= Grade::Damage;
        case FailOn::Note:
            return grade >= Grade::Note;
    }
    return true;
}

int ExitStatusOf(Grade worst, FailOn level) {
    // Tested before the level, so a failed file keeps its own status. A Cut file at level Damage
    // gives kExitFailsLevel, at level Unreadable kExitOk.
    if (worst == Grade::Unreadable) {
        return kExitFileFailed;
    }
    return Fails(worst, level) ? kExitFailsLevel : kExitOk;
}

Grade DamageGrade(const GfDamage& damage) {
    if (!IsDamaged(damage)) {
        return Grade::Clean;
    }
    // Every pixel decoded, no index past the table, no code after the last pixel: what is left
    // is how the encoder closed the stream, which giflib, Wuffs and browsers all take.
    const bool everyPixel = damage.end == GF_END_CODE || damage.end == GF_END_TERMINATOR;
    // An end at the terminator with beyondTable 0 and no codes following is a Note; the same end
    // with beyondTable 3 is Damage.
    const bool encoderQuirkOnly = everyPixel && damage.beyondTable == 0 && (damage.flags & GF_DAMAGE_CODES_FOLLOW) == 0;
    return encoderQuirkOnly ? Grade::Note : Grade::Damage;
}

Grade ImageVerdict::GetGrade() const {
    // A section that began in a cut descriptor is not a failure on that account, as the file's
    // verdict carries the cut. Likewise an abort in the image whose data is cut comes out as Cut,
    // not Unreadable.
    if ((beforeHeader && !startedInCut) || (aborted && !cutInData)) {
        return Grade::Unreadable;
    }
    Grade grade = damage;
    if (endedEarly) {
        grade = Worse(grade, Grade::Damage);
    }
    if (cutInData) {
        grade = Worse(grade, Grade::Cut);
    }
    return grade;
}

namespace {

// The delivered image whose data the file is cut inside, or -1.
int64_t ImageCutInItsData(const FileDocument& blocks) {
    if (blocks.Info().end != GFD_END_CUT_IN_DATA || !blocks.LastImageDelivered()) {
        return -1;
    }
    // Worked out in 64 bits, so that the result can be compared with an index and still leave -1
    // free for none.
    return int64_t{blocks.ImageCount()} - 1;
}

} // namespace

ImageVerdict JudgeImage(const FhImage& image, uint32_t index, const FileDocument& blocks) {
    ImageVerdict verdict;
    // Without a header there is no height to compare rows with, so this returns before the row and
    // damage checks.
    if (image.header.size == 0) {
        verdict.beforeHeader = true;
        // Images count from 0, so with 2 images in the blocks, section 2 is the one whose
        // descriptor the file ends in.
        verdict.startedInCut = blocks.Info().end == GFD_END_CUT_IN_DESCRIPTOR && index == blocks.ImageCount();
        verdict.aborted = image.abortCode != 0;
        return verdict;
    }
    verdict.cutInData = ImageCutInItsData(blocks) == int64_t{index};
    verdict.endTold = verdict.cutInData && image.damage.end == GF_END_DATA_CUT;
    verdict.aborted = image.abortCode != 0;
    verdict.endedEarly = image.rowsDelivered < image.header.height;
    verdict.damage = DamageGrade(image.damage);
    return verdict;
}

Grade FileVerdict::GetGrade() const {
    Grade grade = Grade::Clean;
    if (!notes.empty() || bytesAfterTrailer != 0) {
        grade = Grade::Note;
    }
    if (fewerImages) {
        grade = Worse(grade, Grade::Damage);
    }
    if (cutOutsideImages) {
        grade = Worse(grade, Grade::Cut);
    }
    // Set outright, as no grade is above Unreadable.
    if (abortStarting || noImage || cutBeforeImages) {
        grade = Grade::Unreadable;
    }
    return grade;
}

FileVerdict JudgeFile(const FhDocument& doc, const FileDocument& blocks, uint32_t limitedTo,
                      const std::vector<GfNote>& notes) {
    FileVerdict verdict;
    // A cut inside the last delivered image's data belongs to that image's verdict; any other cut
    // is the file's.
    verdict.cutOutsideImages = blocks.Cut() && ImageCutInItsData(blocks) < 0;
    verdict.cutBeforeImages = verdict.cutOutsideImages && doc.imageCount == 0;
    // An abort a section stands for is that image's; one after the last section is the start of the next.
    bool abortNamed = false;
    for (uint32_t i = 0; i < doc.imageCount; ++i) {
        const ImageVerdict image = JudgeImage(doc.images[i], i, blocks);
        abortNamed = abortNamed || image.aborted || image.startedInCut;
    }
    verdict.abortStarting = doc.abortCode != 0 && !abortNamed;
    // Holds only when neither an abort nor a cut already explains the absence, so that one cause
    // is not told twice.
    verdict.noImage =
        doc.openStatus == GF_OPEN_OK && doc.imageCount == 0 && !verdict.abortStarting && !verdict.cutOutsideImages;
    // The counts are compared only when a shortfall has no other explanation: with limitedTo 1,
    // one image out of 5 is what was asked for.
    verdict.fewerImages = !blocks.Cut() && doc.abortCode == 0 && limitedTo == 0 && doc.imageCount < blocks.ImageCount();
    for (const GfNote& note : notes) {
        if (note.kind != GF_NOTE_NO_TRAILER || !blocks.Cut()) {
            verdict.notes.push_back(note);
        }
    }
    verdict.bytesAfterTrailer = blocks.Info().bytesAfterTrailer;
    return verdict;
}

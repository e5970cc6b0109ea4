#include "reports/verdict.h"

#include "reports/damage_report.h"
#include "reports/exit_status.h"

#include <algorithm>
#include <map>

Grade worse(Grade a, Grade b) { return std::max(a, b); }

const char* gradeName(Grade grade) {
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

bool failOnFromName(const std::string& name, FailOn& level) {
    static const std::map<std::string, FailOn> levels = {
        {"unreadable", FailOn::Unreadable}, {"cut", FailOn::Cut}, {"damage", FailOn::Damage}, {"note", FailOn::Note}};
    const auto found = levels.find(name);
    if (found == levels.end()) {
        return false;
    }
    level = found->second;
    return true;
}

bool fails(Grade grade, FailOn level) {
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

int exitStatusOf(Grade worst, FailOn level) {
    if (worst == Grade::Unreadable) {
        return kExitFileFailed;
    }
    return fails(worst, level) ? kExitFailsLevel : kExitOk;
}

Grade damageGrade(const GfDamage& damage) {
    if (!isDamaged(damage)) {
        return Grade::Clean;
    }
    // Every pixel decoded, no index past the table, no code after the last pixel: what is left
    // is how the encoder closed the stream, which giflib, Wuffs and browsers all take.
    const bool everyPixel = damage.end == GF_END_CODE || damage.end == GF_END_TERMINATOR;
    const bool encoderQuirkOnly = everyPixel && damage.beyondTable == 0 && (damage.flags & GF_DAMAGE_CODES_FOLLOW) == 0;
    return encoderQuirkOnly ? Grade::Note : Grade::Damage;
}

Grade ImageVerdict::grade() const {
    if ((beforeHeader && !startedInCut) || (aborted && !cutInData)) {
        return Grade::Unreadable;
    }
    Grade grade = damage;
    if (endedEarly) {
        grade = worse(grade, Grade::Damage);
    }
    if (cutInData) {
        grade = worse(grade, Grade::Cut);
    }
    return grade;
}

namespace {

// The delivered image whose data the file is cut inside, or -1.
int64_t imageCutInItsData(const FileDocument& blocks) {
    if (blocks.info().end != GFD_END_CUT_IN_DATA || !blocks.lastImageDelivered()) {
        return -1;
    }
    return int64_t{blocks.imageCount()} - 1;
}

} // namespace

ImageVerdict judgeImage(const FhImage& image, uint32_t index, const FileDocument& blocks) {
    ImageVerdict verdict;
    if (image.header.size == 0) {
        verdict.beforeHeader = true;
        verdict.startedInCut = blocks.info().end == GFD_END_CUT_IN_DESCRIPTOR && index == blocks.imageCount();
        verdict.aborted = image.abortCode != 0;
        return verdict;
    }
    verdict.cutInData = imageCutInItsData(blocks) == int64_t{index};
    verdict.endTold = verdict.cutInData && image.damage.end == GF_END_DATA_CUT;
    verdict.aborted = image.abortCode != 0;
    verdict.endedEarly = image.rowsDelivered < image.header.height;
    verdict.damage = damageGrade(image.damage);
    return verdict;
}

Grade FileVerdict::grade() const {
    Grade grade = Grade::Clean;
    if (!notes.empty() || bytesAfterTrailer != 0) {
        grade = Grade::Note;
    }
    if (fewerImages) {
        grade = worse(grade, Grade::Damage);
    }
    if (cutOutsideImages) {
        grade = worse(grade, Grade::Cut);
    }
    if (abortStarting || noImage || cutBeforeImages) {
        grade = Grade::Unreadable;
    }
    return grade;
}

FileVerdict judgeFile(const FhDocument& doc, const FileDocument& blocks, uint32_t limitedTo,
                      const std::vector<GfNote>& notes) {
    FileVerdict verdict;
    verdict.cutOutsideImages = blocks.cut() && imageCutInItsData(blocks) < 0;
    verdict.cutBeforeImages = verdict.cutOutsideImages && doc.imageCount == 0;
    // An abort a section stands for is that image's; one after the last section is the start of the next.
    bool abortNamed = false;
    for (uint32_t i = 0; i < doc.imageCount; ++i) {
        const ImageVerdict image = judgeImage(doc.images[i], i, blocks);
        abortNamed = abortNamed || image.aborted || image.startedInCut;
    }
    verdict.abortStarting = doc.abortCode != 0 && !abortNamed;
    verdict.noImage =
        doc.openStatus == GF_OPEN_OK && doc.imageCount == 0 && !verdict.abortStarting && !verdict.cutOutsideImages;
    verdict.fewerImages = !blocks.cut() && doc.abortCode == 0 && limitedTo == 0 && doc.imageCount < blocks.imageCount();
    for (const GfNote& note : notes) {
        if (note.kind != GF_NOTE_NO_TRAILER || !blocks.cut()) {
            verdict.notes.push_back(note);
        }
    }
    verdict.bytesAfterTrailer = blocks.info().bytesAfterTrailer;
    return verdict;
}

// What a file holds, judged: the grade of everything a report tells, and the level --fail-on
// fails from. The words that tell each finding are the reports' (decode_report.cpp, the trace).
#pragma once

#include "inputs/file_document.h"

#include <giffilter/filterhost.h>

#include <string>
#include <vector>

// What a warning or a failure tells of a file, least first.
enum class Grade {
    Clean,      // nothing
    Note,       // a note of the filter's walk, an encoder quirk every reader accepts (DamageGrade),
                // bytes after the trailer, a packet the XMP toolkit cannot parse, --frames past the end
    Damage,     // an image's code stream damaged, rows or images missing
    Cut,        // the file ends inside a block, after its first image
    Unreadable, // a failure: not read (not a GIF, cut before its first image, aborted, refused), or
                // an output not written
};

Grade Worse(Grade a, Grade b);

// The words --fail-on takes and the JSON records give: "clean", "note", "damage", "cut", "unreadable".
const char* GradeName(Grade grade);

// --fail-on LEVEL: the grade from which a file fails the run. Each level fails what the levels
// before it fail: unreadable (the default), cut, damage, note (--strict).
enum class FailOn { Unreadable, Cut, Damage, Note };
bool FailOnFromName(const std::string& name, FailOn& level);
bool Fails(Grade grade, FailOn level);

// The exit status of a run whose worst file is of `worst`: kExitFileFailed when a file failed,
// else kExitFailsLevel when it fails `level`, else kExitOk.
int ExitStatusOf(Grade worst, FailOn level);

// The grade of an image's damage record: Clean for a whole image read to its end code, Note for
// the encoder quirks every reader accepts alone (the data's terminator after the last pixel with
// no end code; bytes after the end code), else Damage.
Grade DamageGrade(const GfDamage& damage);

// How one delivered image's section ended, as the driver and the blocks tell it.
struct ImageVerdict {
    bool beforeHeader = false;   // the section stopped before its image header
    bool startedInCut = false;   // ... as the file ends inside its descriptor, which the cut tells
    bool cutInData = false;      // the file ends inside its data
    bool endTold = false;        // ... and its record says where (the data cut)
    bool aborted = false;        // the filter aborted its section
    bool endedEarly = false;     // fewer rows than its header says
    Grade damage = Grade::Clean; // its record's
    Grade GetGrade() const;
};
ImageVerdict JudgeImage(const FhImage& image, uint32_t index, const FileDocument& blocks);

// What a decoded file holds beside its images.
struct FileVerdict {
    bool cutOutsideImages = false; // the file ends inside a descriptor, an extension or its header
    bool cutBeforeImages = false;  // ... before any section: no image is whole, a failure
    bool abortStarting = false;    // the filter aborted starting an image no section stands for
    bool noImage = false;          // opened, and no section came
    bool fewerImages = false;      // the filter delivered fewer images than the blocks hold
    std::vector<GfNote> notes;     // each told; a cut file's missing trailer is the cut's
    uint64_t bytesAfterTrailer = 0;
    Grade GetGrade() const;
};
// `notes`: the walk's, but for the missing trailer of a stream the tool cut short (`limitedTo`
// images were decoded of a longer file, 0 for all).
FileVerdict JudgeFile(const FhDocument& doc, const FileDocument& blocks, uint32_t limitedTo,
                      const std::vector<GfNote>& notes);

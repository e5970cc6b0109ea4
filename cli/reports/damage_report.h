// The words for what the filter tells of damage: an image's damage record and
// the walk's notes on a file, one sentence each, for the warning lines and the trace.
#pragma once

#include "inputs/file_document.h"

#include <giffilter/filterhost.h>

#include <string>

// Anything in the record but a whole image read to its end code: another end, codes or
// bytes after the end, indices past the colour table. Not an image that has not ended.
bool IsDamaged(const GfDamage& damage);

// "invalid code at pixel 1,234 of 4,800 (row 12); the rest is 0", "the data ends early at ...",
// "bytes follow the end code", ...; empty when the record tells no damage. `image` gives the
// pixel count and the table's size. With `endTold` (another line says where the data ends) only
// what follows the end and the indices past the table.
std::string DamageSentence(const GfDamage& damage, const FhImage& image, bool endTold = false);

// The pixel the code stream ended at: "at pixel 1,234 of 4,800 (row 12)".
std::string EndPlace(const GfDamage& damage, const FhImage& image);

// "no trailer (the file ends at byte 1,234)", "image at byte 812 stepped over: minimum code
// size 12", ...: what the note says, with what `blocks` knows of its place.
std::string NoteSentence(const GfNote& note, const FileDocument& blocks);

// The whole record in a line for the trace: "end code, pixel 12 of 12 (row 3), 12 from the data,
// 0 beyond the table, flags 0".
std::string DamageRecordText(const GfDamage& damage, const FhImage* image);

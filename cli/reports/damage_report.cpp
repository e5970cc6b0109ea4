/*
 * Turns damage records and the walk's notes into text. DamageSentence asks IsDamaged first, then
 * words how the code stream ended and joins on what the flags and the count past the colour table
 * add. NoteSentence chooses its words by the note's kind and looks the image up in the blocks when
 * it needs a code size. DamageRecordText makes no such judgement and spells out the record as it
 * stands. None of them keeps state between calls.
 */
#include "reports/damage_report.h"

#include "reports/counted.h"
#include "reports/describe.h"
#include "reports/one_line.h"

#include <algorithm>

namespace {

// Widened before multiplying, so the product is taken in 64 bits whatever the width of the
// header's fields.
uint64_t PixelCount(const FhImage& image) { return uint64_t{image.header.width} * image.header.height; }

std::string Pixels(uint64_t count) { return Grouped(count) + (count == 1 ? " pixel" : " pixels"); }

// " (row 12)", or nothing when the end lies past the last row.
std::string RowOf(const GfDamage& damage, const FhImage& image) {
    // Rows count from 0: in an image of 4 rows, endRow 3 gives " (row 3)" and endRow 4 gives
    // nothing.
    return damage.endRow < image.header.height ? " (row " + Grouped(damage.endRow) + ")" : "";
}

std::string ImageAt(uint32_t position) { return "image at byte " + Grouped(position) + " stepped over: "; }

// The minimum code size the blocks give the image whose descriptor is at `position`, or `unknown`.
std::string MinCodeSizeAt(const FileDocument& blocks, uint32_t position, const std::string& unknown) {
    // A size of 0 is treated like an image the blocks do not have: the caller's words, such as
    // "above 8", stand in for the number.
    const GfdImage* image = gfdImageAt(blocks.Doc(), position);
    return image != nullptr && image->minCodeSize != 0 ? std::to_string(image->minCodeSize) : unknown;
}

} // namespace

bool IsDamaged(const GfDamage& damage) {
    // Tested before the rest, so a record without an end is no damage whatever its flags and
    // counts hold.
    if (damage.end == GF_END_NONE) {
        return false;
    }
    return damage.end != GF_END_CODE || damage.flags != 0 || damage.beyondTable != 0;
}

std::string EndPlace(const GfDamage& damage, const FhImage& image) {
    return "at pixel " + Grouped(damage.endPixel) + " of " + Grouped(PixelCount(image)) + RowOf(damage, image);
}

// The clause for the end comes first and the others follow after "; ". With `endTold` that first
// clause is left out, so a record whose only finding is its end gives an empty string although
// IsDamaged is true.
std::string DamageSentence(const GfDamage& damage, const FhImage& image, bool endTold) {
    if (!IsDamaged(damage)) {
        return {};
    }
    // Where the stream ended, and what that left: nothing when the last pixel came first.
    const std::string place = damage.endPixel < PixelCount(image) ? " " + EndPlace(damage, image) + "; the rest is 0"
                                                                  : " after the last pixel";
    std::string sentence;
    // `endTold` makes the switch see a plain end code, which adds no words; the checks after it
    // still read the real damage.end.
    switch (endTold ? uint32_t{GF_END_CODE} : damage.end) {
        case GF_END_CODE:
            break;
        case GF_END_TERMINATOR:
            sentence = "no end code: the data's terminator follows the last pixel";
            break;
        case GF_END_EARLY_CODE:
            sentence = "an early end code" + place;
            break;
        case GF_END_EARLY_TERMINATOR:
            sentence = "the data ends early" + place;
            break;
        case GF_END_DATA_CUT:
            sentence = "the file ends inside the data" + place;
            break;
        case GF_END_INVALID_CODE:
            sentence = "invalid code" + place;
            break;
        case GF_END_IMPOSSIBLE_CODE_SIZE:
            sentence = "an impossible minimum code size: every pixel is 0";
            break;
        case GF_END_TABLE_REFUSED:
            sentence = "the heap refused the string table" + place;
            break;
        // An end without words here shows its name and number. It takes EndPlace directly, so it
        // makes no claim about the remaining pixels.
        default:
            sentence = std::string(gfCodeEndName(static_cast<int>(damage.end))) + " (" + std::to_string(damage.end) +
                ") " + EndPlace(damage, image);
            break;
    }
    // The separator is added only once there is text, so any of these parts can open the sentence.
    const auto add = [&](const std::string& part) { sentence += (sentence.empty() ? "" : "; ") + part; };
    // endPixel can pass the image's last pixel here: 15 in a 4x3 image reads "15 indices for 12
    // pixels".
    if ((damage.flags & GF_DAMAGE_CODES_FOLLOW) != 0) {
        add("codes follow the last pixel (" + Grouped(damage.endPixel) + " indices for " + Pixels(PixelCount(image)) +
            ")");
    }
    if ((damage.flags & GF_DAMAGE_DATA_FOLLOWS) != 0) {
        add(damage.end == GF_END_CODE ? "bytes follow the end code" : "bytes follow it");
    }
    if (damage.beyondTable != 0) {
        add(Pixels(damage.beyondTable) + (damage.beyondTable == 1 ? " has an index" : " have an index") +
            " past the colour table's " + Counted(image.paletteSize, "entry", "entries"));
    }
    return sentence;
}

std::string NoteSentence(const GfNote& note, const FileDocument& blocks) {
    const std::string at = Grouped(note.position);
    // No default: a kind added to GfNoteKind without words here does not compile.
    const GfNoteKind kind = note.kind <= GF_NOTE_KIND_MAX ? static_cast<GfNoteKind>(note.kind) : GfNoteKind{};
    switch (kind) {
        case GF_NOTE_SIGNATURE_VERSION:
            // The length is given as 3, so the version needs no terminating zero.
            return "signature version " + OneLine(std::string_view(blocks.Info().version, 3)) + ", neither 87a nor 89a";
        case GF_NOTE_NO_BLOCK:
            return "the byte at " + at + " opens no block; the file is read as ending there";
        case GF_NOTE_NO_TRAILER:
            return "no trailer (the file ends at byte " + at + ")";
        case GF_NOTE_NO_PIXELS:
            return ImageAt(note.position) + "it has no pixels";
        case GF_NOTE_IMPOSSIBLE_CODE_SIZE:
            return ImageAt(note.position) + "minimum code size " + MinCodeSizeAt(blocks, note.position, "12 or more");
        case GF_NOTE_XMP_NO_TRAILER:
            return "XMP packet at byte " + at + " has no trailer; it is not sent";
        case GF_NOTE_LOOP_COUNTS:
            return "several loop counts: another looping extension at byte " + at;
        case GF_NOTE_XMP_NO_RANGE:
            return "XMP packet at byte " + at + " is not sent as properties: the stream opened no range over it";
        case GF_NOTE_WIDE_CODE_SIZE:
            return "image at byte " + at + " has minimum code size " + MinCodeSizeAt(blocks, note.position, "above 8") +
                ", which other readers refuse; its indices above 255 are 0";
        case GF_NOTE_SHORT_GRAPHIC_CONTROL:
            return "graphic control extension at byte " + at +
                " is too short to hold its transparent index; the image gets none from it";
    }
    // 0, or a kind of a newer filter.
    return std::string(gfNoteKindName(static_cast<int>(note.kind))) + " (" + std::to_string(note.kind) + ") at byte " +
        at;
}

// Written for an undamaged image too. A null image drops only the " of" total, and the row is
// printed without RowOf's check against the height.
std::string DamageRecordText(const GfDamage& damage, const FhImage* image) {
    std::string text = std::string(gfCodeEndName(static_cast<int>(damage.end))) + ", pixel " + Grouped(damage.endPixel);
    if (image != nullptr) {
        text += " of " + Grouped(PixelCount(*image));
    }
    text += " (row " + Grouped(damage.endRow) + "), " + Grouped(damage.pixelsFromData) + " from the data, " +
        Grouped(damage.beyondTable) + " beyond the table, flags " + std::to_string(damage.flags);
    // The number before these words is the whole flags value, so a bit without words of its own
    // still shows.
    if ((damage.flags & GF_DAMAGE_CODES_FOLLOW) != 0) text += " (codes follow)";
    if ((damage.flags & GF_DAMAGE_DATA_FOLLOWS) != 0) text += " (data follows)";
    return text;
}

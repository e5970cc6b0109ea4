/*
 * Puts what the filter delivered and what the file's own blocks say into the English lines of the
 * text report. The functions work from their arguments alone and return text or a count, so they
 * share no state and can be called in any order. Text that comes from the file, and the file's
 * name, goes through OneLine before it joins a line; IdentifierOf, AuthCodeOf and TextOf return
 * raw bytes, so a caller that prints them must do the same. The JSON report uses those three too,
 * along with the counting functions, so a change to them shows in both outputs.
 */
#include "reports/describe.h"

#include "reports/counted.h"
#include "reports/one_line.h"

#include <cstdio>

// The words leave the number out, and a status outside the four named ones still gets a text
// instead of failing.
std::string DescribeOpenStatus(int16_t status) {
    switch (status) {
        case GF_OPEN_OK:
            return "opened";
        case GF_OPEN_NOT_GIF:
            return "not a GIF file, or no image in it";
        case GF_OPEN_REFUSED_BY_OPTION:
            return "refused by a global option";
        case GF_OPEN_WRONG_TYPE_OR_NO_MEMORY:
            return "wrong file type, or out of memory";
        default:
            return "unknown open status";
    }
}

// Only the flag can tell: transparentIndex holds some number either way, and 0 is a valid index.
bool HasTransparency(const FhImage& image) { return (image.header.flags & GF_HEADER_TRANSPARENT) != 0; }

// Equal counts mean a complete image: 10 rows of 10 is not early, 9 of 10 is.
bool EndedEarly(const FhImage& image) { return image.rowsDelivered < image.header.height; }

namespace {

std::string RowsSoFar(const FhImage& image) {
    return "after " + std::to_string(image.rowsDelivered) + " of " + Counted(image.header.height, "row", "rows");
}

} // namespace

// The order of the tests matters. An aborted image has usually lost rows as well, so the abort is
// looked at first or it would read as merely early; missing rows in turn outrank the break, so an
// image that stopped at row 3 of 10 is "early after 3 of 10 rows" even when a next-image break
// followed.
std::string DescribeEnding(const FhImage& image) {
    if (image.abortCode != 0) {
        return "aborted (code " + std::to_string(image.abortCode) + ") " + RowsSoFar(image);
    }
    if (EndedEarly(image)) {
        return "early " + RowsSoFar(image);
    }
    switch (image.endBreak) {
        case GF_BREAK_NEXT_IMAGE:
            return "next image";
        case GF_BREAK_END_OF_FILE:
            return "end of file";
        // All the rows came but no break was recorded. The JSON report's EndingWord has no such
        // phrase and calls this case "early".
        case 0:
            return "no final break";
        default:
            return "break " + std::to_string(image.endBreak);
    }
}

// The line grows from left to right, and its parts come from two sources: size, depth, palette,
// transparency and ending from the filter's image, the rest from `placement`. A null placement
// drops the position, canvas, local table, interlacing, delay, disposal and code size but still
// gives a complete line.
std::string ImageLine(const std::string& fileName, uint32_t index, const FhImage& image, const GfdImage* placement,
                      const FileDocument& blocks) {
    const GifBitmapHeader& h = image.header;
    std::string line = OneLine(fileName) + " image " + std::to_string(index) + ": " + std::to_string(h.width) + "x" +
        std::to_string(h.height);
    if (placement != nullptr) {
        line += " at " + std::to_string(placement->left) + "," + std::to_string(placement->top) + " on " +
            std::to_string(blocks.Info().canvasWidth) + "x" + std::to_string(blocks.Info().canvasHeight);
    }
    line += ", " + std::to_string(h.bitsPerPixel) + " bpp, ";
    if (image.paletteSize == 0) {
        line += "no palette";
    } else {
        line += std::to_string(image.paletteSize) + (image.paletteSize == 1 ? " entry" : " entries");
    }
    // With 16 local entries and a delivered palette of 16 this adds " (local table)"; with a
    // delivered palette of 256 it adds " (local table of 16)", and a sorted table ends in ",
    // sorted)" instead of ")".
    if (placement != nullptr && placement->hasLocalTable) {
        // The delivered palette is the table in use; its own size is said only where they differ.
        line += " (local table" +
            (placement->localTableEntries != image.paletteSize ? " of " + std::to_string(placement->localTableEntries)
                                                               : std::string()) +
            (placement->localTableSorted ? ", sorted)" : ")");
    }
    line += HasTransparency(image) ? ", transparent " + std::to_string(h.transparentIndex) : ", opaque";
    // A delay or disposal of 0 is left out as saying nothing; the code size is given whenever
    // there is a placement.
    if (placement != nullptr) {
        if (placement->interlaced) line += ", interlaced";
        if (placement->delay != 0) line += ", delay " + std::to_string(placement->delay);
        if (placement->disposal != 0) line += ", disposal " + std::to_string(placement->disposal);
        line += ", minimum code size " + std::to_string(placement->minCodeSize);
    }
    line += ", ended: " + DescribeEnding(image);
    return line;
}

namespace {

// Reads three bytes from `rgb`, red first: 255, 128, 0 gives "ff8000". Six digits and the
// terminator take 7 of the 8 characters.
std::string HexColour(const uint8_t* rgb) {
    char text[8];
    std::snprintf(text, sizeof text, "%02x%02x%02x", rgb[0], rgb[1], rgb[2]);
    return text;
}

} // namespace

std::string DocumentLine(const std::string& fileName, const FileDocument& blocks) {
    const GfdInfo& info = blocks.Info();
    // The version is viewed with an explicit length of 3, so it needs no terminator after it.
    std::string line = OneLine(fileName) + ": GIF" + OneLine(std::string_view(info.version, 3)) + ", " +
        std::to_string(info.canvasWidth) + "x" + std::to_string(info.canvasHeight) + ", ";
    if (info.hasGlobalTable) {
        line += "global table of " + Counted(info.globalTableEntries, "entry", "entries") +
            (info.globalTableSorted ? " (sorted)" : "");
    } else {
        line += "no global table";
    }
    line += ", background " + std::to_string(info.backgroundIndex) + " (" +
        (info.hasBackgroundColour ? HexColour(info.backgroundColour) : "no colour") + ")";
    line += ", colour resolution " + Counted(info.colourResolution, "bit", "bits");
    if (info.aspectRatio == 0) {
        line += ", no aspect ratio";
    } else {
        // A pixel is (byte + 15) / 64 as wide as it is high.
        char ratio[48];
        // A byte of 49 gives (49 + 15) / 64 = 1.000, square pixels, and 255 gives 4.219. Zero
        // means that no ratio is stated and has to be caught above, or it would print as 0.234.
        std::snprintf(ratio, sizeof ratio, ", aspect ratio %.3f (byte %u)", (info.aspectRatio + 15) / 64.0,
                      unsigned{info.aspectRatio});
        line += ratio;
    }
    return line;
}

// The packet line and the property lines do not depend on each other: an image may give either,
// both or neither, and neither gives an empty list.
std::vector<std::string> XmpLines(const FhImage& image) {
    std::vector<std::string> lines;
    if (image.hasEmbeddedXmp) {
        lines.push_back("  xmp: packet of " + std::to_string(image.xmpLen) + " bytes at " +
                        std::to_string(image.xmpPos));
    }
    for (uint32_t i = 0; i < image.docPropCount; ++i) {
        const FhDocProp& prop = image.docProps[i];
        // The value is taken by its length, not up to a terminator.
        lines.push_back("  " + OneLine(prop.name) + ": " + OneLine(std::string_view(prop.value, prop.length)));
    }
    return lines;
}

std::string LoopLine(uint16_t loopCount) {
    return "  loop count: " + std::to_string(loopCount) + (loopCount == 0 ? " (forever)" : "");
}

// A header size of 0 marks a section that stopped before its header. Three sections of which the
// last has no header count as 2, though doc.imageCount is 3.
uint32_t ShownImages(const FhDocument& doc) {
    uint32_t count = 0;
    for (uint32_t i = 0; i < doc.imageCount; ++i) {
        count += doc.images[i].header.size != 0 ? 1 : 0;
    }
    return count;
}

// Sections without a header are skipped just as in ShownImages, so that the time and the image
// count in the summary speak of the same images. Delays of 10 and 15 with a third image that has
// no placement add up to 25.
uint64_t DurationHundredths(const FhDocument& doc, const FileDocument& blocks) {
    uint64_t total = 0;
    for (uint32_t i = 0; i < doc.imageCount; ++i) {
        if (doc.images[i].header.size == 0) {
            continue;
        }
        if (const GfdImage* placement = blocks.PlacementOf(doc.images[i])) {
            total += placement->delay;
        }
    }
    return total;
}

std::string SummaryLine(const std::string& fileName, const FhDocument& doc, const FileDocument& blocks) {
    const uint32_t images = ShownImages(doc);
    const uint64_t hundredths = DurationHundredths(doc, blocks);
    char seconds[32];
    // Whole and hundredth parts are split in integers, so nothing is rounded: 150 prints as "1.50
    // s", and 5 as "0.05 s" thanks to the zero padding.
    std::snprintf(seconds, sizeof seconds, "%llu.%02llu s", static_cast<unsigned long long>(hundredths / 100),
                  static_cast<unsigned long long>(hundredths % 100));
    std::string line =
        OneLine(fileName) + ": " + std::to_string(images) + (images == 1 ? " image, " : " images, ") + seconds;
    if (const GfdInfo& info = blocks.Info(); info.hasLoopCount) {
        line += ", loop count " + std::to_string(info.loopCount) + (info.loopCount == 0 ? " (forever)" : "");
    } else {
        line += ", no loop";
    }
    return line;
}

namespace {

std::string BytesText(uint64_t count) { return std::to_string(count) + (count == 1 ? " byte" : " bytes"); }

} // namespace

// Exactly 8 bytes are copied, whatever they are, zero bytes included; the result may not be
// printable.
std::string IdentifierOf(const GfdExtension& extension) {
    return extension.hasIdentifier ? std::string(reinterpret_cast<const char*>(extension.identifier), 8) : "";
}

std::string AuthCodeOf(const GfdExtension& extension) {
    return extension.hasIdentifier ? std::string(reinterpret_cast<const char*>(extension.authCode), 3) : "";
}

// The text starts at textOffset and ends at size, so textOffset must not exceed size; where the
// two are equal the text is empty. Null data gives an empty string as well.
std::string TextOf(const GfdExtension& extension) {
    if (extension.data == nullptr) {
        return {};
    }
    const auto* text = reinterpret_cast<const char*>(extension.data);
    return std::string(text + extension.textOffset, text + extension.size);
}

// The switch only adds the part that depends on the kind. The position before it and the ", cut
// short" after it apply to whatever kind is given.
std::string ExtensionLine(const GfdExtension& extension) {
    std::string line = "  extension at " + std::to_string(extension.position) + ": ";
    switch (extension.kind) {
        case GFD_EXTENSION_GRAPHIC_CONTROL:
            line += "graphic control, delay " + std::to_string(extension.delay) + ", disposal " +
                std::to_string(extension.disposal) +
                (extension.transparentIndex >= 0 ? ", transparent " + std::to_string(extension.transparentIndex)
                                                 : ", opaque");
            break;
        case GFD_EXTENSION_COMMENT:
            line += "comment: " + OneLine(TextOf(extension));
            break;
        case GFD_EXTENSION_PLAIN_TEXT:
            line += "plain text: " + OneLine(TextOf(extension));
            break;
        case GFD_EXTENSION_APPLICATION:
            line += "application " + OneLine(IdentifierOf(extension) + AuthCodeOf(extension)) + ", " +
                BytesText(extension.size);
            break;
        case GFD_EXTENSION_ICC_PROFILE:
            line += "ICC profile, " + BytesText(extension.size);
            break;
        case GFD_EXTENSION_XMP:
            line += "XMP packet, " + BytesText(extension.size);
            break;
        case GFD_EXTENSION_UNKNOWN: {
            char label[8];
            std::snprintf(label, sizeof label, "0x%02x", extension.label);
            line += std::string("unknown label ") + label + ", " + BytesText(extension.size);
            break;
        }
    }
    return line + (extension.cut ? ", cut short" : "");
}

// With 3 images delivered, numbered 0 to 2, a cut in an extension is "after image 2", while a cut
// in a descriptor is "of image 3", the one that was about to begin. A cut in data names image 2
// itself if that data belonged to a delivered image, and otherwise says that the image was stepped
// over.
std::string DescribeCut(const FileDocument& blocks) {
    // Images are named as the filter numbers them: whole descriptors with pixels, in order.
    const uint32_t delivered = blocks.ImageCount();
    const std::string before =
        delivered == 0 ? "before the first image" : "after image " + std::to_string(delivered - 1);
    switch (blocks.Info().end) {
        case GFD_END_CUT_IN_HEADER:
            return "the file ends inside its header";
        case GFD_END_CUT_IN_EXTENSION:
            return "the file ends inside an extension block " + before;
        case GFD_END_CUT_IN_DESCRIPTOR:
            return "the file ends inside the descriptor of image " + std::to_string(delivered);
        case GFD_END_CUT_IN_DATA:
            return blocks.LastImageDelivered()
                ? "the file ends inside image " + std::to_string(delivered - 1) + "'s data"
                : "the file ends inside the data of an image stepped over " + before;
        // These ends are inside no block, so there is nothing to name and the result is empty.
        case GFD_END_TRAILER:
        case GFD_END_NO_BLOCK:
        case GFD_END_CUT_AT_BLOCK:
            break;
    }
    return {};
}

std::string PaletteLine(const FhImage& image) {
    std::string line = "  palette:";
    if (image.paletteSize == 0) {
        return line + " none";
    }
    // Entry i is the three bytes from i * 3 on. The bound of 256 holds the reading to 768 bytes
    // even if paletteSize says more.
    for (uint32_t i = 0; i < image.paletteSize && i < 256; ++i) {
        // A space, six digits and the terminator fill these 8 characters exactly.
        char entry[8];
        std::snprintf(entry, sizeof entry, " %02x%02x%02x", image.palette[i * 3], image.palette[i * 3 + 1],
                      image.palette[i * 3 + 2]);
        line += entry;
    }
    return line;
}

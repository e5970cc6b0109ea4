#include "reports/describe.h"

#include "reports/counted.h"
#include "reports/one_line.h"

#include <cstdio>

std::string describeOpenStatus(int16_t status) {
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

bool hasTransparency(const FhImage& image) {
    return (image.header.flags & GF_HEADER_TRANSPARENT) != 0 && image.header.transparentIndex < image.paletteSize;
}

bool endedEarly(const FhImage& image) { return image.rowsDelivered < image.header.height; }

namespace {

std::string rowsSoFar(const FhImage& image) {
    return "after " + std::to_string(image.rowsDelivered) + " of " + counted(image.header.height, "row", "rows");
}

} // namespace

std::string describeEnding(const FhImage& image) {
    if (image.abortCode != 0) {
        return "aborted (code " + std::to_string(image.abortCode) + ") " + rowsSoFar(image);
    }
    if (endedEarly(image)) {
        return "early " + rowsSoFar(image);
    }
    switch (image.endBreak) {
        case GF_BREAK_NEXT_IMAGE:
            return "next image";
        case GF_BREAK_END_OF_FILE:
            return "end of file";
        case 0:
            return "no final break";
        default:
            return "break " + std::to_string(image.endBreak);
    }
}

std::string imageLine(const std::string& fileName, uint32_t index, const FhImage& image,
                      const ImagePlacement* placement, const GifBlocks& blocks) {
    const GifBitmapHeader& h = image.header;
    std::string line = oneLine(fileName) + " image " + std::to_string(index) + ": " + std::to_string(h.width) + "x" +
        std::to_string(h.height);
    if (placement != nullptr) {
        line += " at " + std::to_string(placement->left) + "," + std::to_string(placement->top) + " on " +
            std::to_string(blocks.canvasWidth) + "x" + std::to_string(blocks.canvasHeight);
    }
    line += ", " + std::to_string(h.bitsPerPixel) + " bpp, ";
    if (image.paletteSize == 0) {
        line += "no palette";
    } else {
        line += std::to_string(image.paletteSize) + (image.paletteSize == 1 ? " entry" : " entries");
    }
    line += hasTransparency(image) ? ", transparent " + std::to_string(h.transparentIndex) : ", opaque";
    if (placement != nullptr) {
        if (placement->interlaced) line += ", interlaced";
        if (placement->delay != 0) line += ", delay " + std::to_string(placement->delay);
        if (placement->disposal != 0) line += ", disposal " + std::to_string(placement->disposal);
    }
    line += ", ended: " + describeEnding(image);
    return line;
}

std::vector<std::string> xmpLines(const FhImage& image) {
    std::vector<std::string> lines;
    if (image.hasEmbeddedXmp) {
        lines.push_back("  xmp: packet of " + std::to_string(image.xmpLen) + " bytes at " +
                        std::to_string(image.xmpPos));
    }
    for (uint32_t i = 0; i < image.docPropCount; ++i) {
        const FhDocProp& prop = image.docProps[i];
        lines.push_back("  " + oneLine(prop.name) + ": " + oneLine(std::string_view(prop.value, prop.length)));
    }
    return lines;
}

std::string loopLine(uint16_t loopCount) {
    return "  loop count: " + std::to_string(loopCount) + (loopCount == 0 ? " (forever)" : "");
}

uint32_t shownImages(const FhDocument& doc) {
    uint32_t count = 0;
    for (uint32_t i = 0; i < doc.imageCount; ++i) {
        count += doc.images[i].header.size != 0 ? 1 : 0;
    }
    return count;
}

uint64_t durationHundredths(const FhDocument& doc, const GifBlocks& blocks) {
    uint64_t total = 0;
    for (uint32_t i = 0; i < doc.imageCount; ++i) {
        if (doc.images[i].header.size == 0) {
            continue;
        }
        if (const ImagePlacement* placement = placementOf(blocks, doc.images[i])) {
            total += placement->delay;
        }
    }
    return total;
}

std::string summaryLine(const std::string& fileName, const FhDocument& doc, const GifBlocks& blocks) {
    const uint32_t images = shownImages(doc);
    const uint64_t hundredths = durationHundredths(doc, blocks);
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%llu.%02llu s", static_cast<unsigned long long>(hundredths / 100),
                  static_cast<unsigned long long>(hundredths % 100));
    std::string line =
        oneLine(fileName) + ": " + std::to_string(images) + (images == 1 ? " image, " : " images, ") + seconds;
    if (blocks.loopCount) {
        line += ", loop count " + std::to_string(*blocks.loopCount) + (*blocks.loopCount == 0 ? " (forever)" : "");
    } else {
        line += ", no loop";
    }
    return line;
}

namespace {

std::string bytesText(uint64_t count) { return std::to_string(count) + (count == 1 ? " byte" : " bytes"); }

} // namespace

std::string extensionLine(const ExtensionBlock& block) {
    std::string line = "  extension at " + std::to_string(block.position) + ": ";
    switch (block.kind) {
        case ExtensionKind::GraphicControl:
            line += "graphic control, delay " + std::to_string(block.delay) + ", disposal " +
                std::to_string(block.disposal) +
                (block.transparentIndex >= 0 ? ", transparent " + std::to_string(block.transparentIndex) : ", opaque");
            break;
        case ExtensionKind::Comment:
            line += "comment: " + oneLine(block.text);
            break;
        case ExtensionKind::PlainText:
            line += "plain text: " + oneLine(block.text);
            break;
        case ExtensionKind::Application:
            line += "application " + oneLine(block.identifier + block.authCode) + ", " + bytesText(block.dataBytes);
            break;
        case ExtensionKind::IccProfile:
            line += "ICC profile, " + bytesText(block.dataBytes);
            break;
        case ExtensionKind::Xmp:
            line += "XMP packet, " + bytesText(block.dataBytes);
            break;
        case ExtensionKind::Unknown: {
            char label[8];
            std::snprintf(label, sizeof label, "0x%02x", block.label);
            line += std::string("unknown label ") + label + ", " + bytesText(block.dataBytes);
            break;
        }
    }
    return line + (block.cut ? ", cut short" : "");
}

std::string paletteLine(const FhImage& image) {
    std::string line = "  palette:";
    if (image.paletteSize == 0) {
        return line + " none";
    }
    for (uint32_t i = 0; i < image.paletteSize && i < 256; ++i) {
        char entry[8];
        std::snprintf(entry, sizeof entry, " %02x%02x%02x", image.palette[i * 3], image.palette[i * 3 + 1],
                      image.palette[i * 3 + 2]);
        line += entry;
    }
    return line;
}

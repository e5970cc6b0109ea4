// The words the tool uses for what the driver reports: open statuses, one
// summary line per image, and how an image's section ended.
#pragma once

#include "inputs/file_document.h"
#include "reports/frame_list.h"

#include <giffilter/filterhost.h>

#include <string>
#include <vector>

// What a report adds to the image lines (or the JSON object) on request.
struct ReportDetail {
    bool extensions = false; // every extension block, in file order
    bool palette = false;    // each image's colour table
    bool checksum = false;   // each image's SHA-256 of its indices
    FrameList frames;        // the images shown, every one by default
};

// "opened", "not a GIF file, or no image in it", ...
std::string DescribeOpenStatus(int16_t status);

// Whether the image has a transparent index: as the filter's header says, whatever the table
// (an image without one, or an index past its end, carries it too).
bool HasTransparency(const FhImage& image);

// Fewer rows arrived than the header announced (truncated data, or an abort).
bool EndedEarly(const FhImage& image);

// "next image", "end of file", "early after 3 of 10 rows", "aborted (code 9) ...": after "ended: ".
std::string DescribeEnding(const FhImage& image);

// "logo.gif: GIF89a, 640x480, global table of 256 entries, background 0 (ffffff), colour resolution
// 8 bits, no aspect ratio": what the screen descriptor and its table say, before the image lines.
std::string DocumentLine(const std::string& fileName, const FileDocument& blocks);

// "logo.gif image 0: 640x480 at 0,0 on 640x480, 8 bpp, 256 entries, transparent 17, minimum code
// size 8, ended: next image", with " (local table)" after the entries, ", interlaced", ", delay
// 10" (hundredths of a second) and ", disposal 2" before the code size where they apply; the
// placement and what the descriptor says only when the file's blocks gave one (`placement` not null).
std::string ImageLine(const std::string& fileName, uint32_t index, const FhImage& image, const GfdImage* placement,
                      const FileDocument& blocks);

// Hundredths of a second the delivered images are shown for, from their Graphic Control
// extensions; an image without a placement counts 0.
uint64_t DurationHundredths(const FhDocument& doc, const FileDocument& blocks);

// The images with a header, the sections that stopped before one left out.
uint32_t ShownImages(const FhDocument& doc);

// "logo.gif: 3 images, 1.50 s, loop count 0 (forever)" or "..., no loop": after a file's image lines.
std::string SummaryLine(const std::string& fileName, const FhDocument& doc, const FileDocument& blocks);

// "  extension at 13: application NETSCAPE2.0, 3 bytes", "  extension at 40: comment: hi", ...
std::string ExtensionLine(const GfdExtension& extension);

// An application extension's identifier and authentication code, 8 and 3 bytes as written;
// empty without a whole identifier block.
std::string IdentifierOf(const GfdExtension& extension);
std::string AuthCodeOf(const GfdExtension& extension);
// A comment's or a plain text's text, sub-blocks joined (a plain text's without its header block).
std::string TextOf(const GfdExtension& extension);

// "the file ends inside image 2's descriptor", ... for a cut; empty otherwise.
std::string DescribeCut(const FileDocument& blocks);

// "  palette: 000000 ff0000 00ff00 0000ff": the delivered colour table, an entry a hex triple.
std::string PaletteLine(const FhImage& image);

// "  loop count: 0 (forever)" under the first image of a looping file.
std::string LoopLine(uint16_t loopCount);

// Under an image's line: "  xmp: packet of 3539 bytes at 33" for an embedded
// packet, "  dc:title: Sunset" for each document property.
std::vector<std::string> XmpLines(const FhImage& image);

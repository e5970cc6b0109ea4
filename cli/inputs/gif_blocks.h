// The tool's own reading of a GIF file's blocks: the canvas, the loop count and
// where each image lies, and where the file ends if it is cut. The filter does
// not tell a host any of this; the walk follows the filter's own (see
// scanGifBlocks) so that the images found are the ones the filter delivers.
#pragma once

#include <giffilter/filterhost.h>

#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <vector>

struct ImagePlacement {
    uint64_t position = 0; // the byte after the image's ",": what the filter's walk stops at
    uint16_t left = 0, top = 0, width = 0, height = 0;
    bool interlaced = false;
    // The filter delivers it: width and height not 0 and a minimum code size a code can hold
    // (below kImpossibleCodeSize); the filter steps over any other image.
    bool hasPixels = false;
    uint8_t minCodeSize = 0; // as written; 0 when the file ends before it
    uint16_t delay = 0;      // hundredths of a second, from the Graphic Control extension before it; 0 without one
    uint8_t disposal = 0;    // 0-7 as written; 0 without a Graphic Control extension
};

enum class ExtensionKind {
    GraphicControl, // 0xF9
    Comment,        // 0xFE
    PlainText,      // 0x01
    Application,    // 0xFF, any identifier but the two below
    IccProfile,     // 0xFF "ICCRGBG1" "012": an ICC colour profile in the sub-blocks
    Xmp,            // 0xFF "XMP Data" "XMP": the packet's bytes raw, not as sub-blocks
    Unknown,        // any other label
};

// One extension block as the walk met it.
struct ExtensionBlock {
    uint64_t position = 0; // of its "!"
    uint8_t label = 0;
    ExtensionKind kind = ExtensionKind::Unknown;
    std::string identifier, authCode; // application extensions: 8 and 3 bytes as written
    std::string text;                 // a comment's or a plain text's text, sub-blocks joined
    uint64_t dataBytes = 0;           // the data after the identifier (application), or of all sub-blocks;
                                      // for XMP the packet, up to its trailer
    uint64_t dataPosition = 0;        // XMP: where the packet's bytes begin, after the identifier
    bool cut = false;                 // the file ends inside it
    // Graphic control fields.
    uint16_t delay = 0;
    uint8_t disposal = 0;
    int transparentIndex = -1; // -1: the flag is clear
};

// Where the walk over the blocks stopped.
enum class BlocksEnd {
    Trailer,         // the ";" block
    AtBlockBoundary, // the bytes ran out, or a byte that begins no block came, between two blocks
    CutInHeader,     // inside the signature, the screen descriptor or the global colour table
    CutInExtension,  // inside an extension block
    CutInDescriptor, // inside an image descriptor, its local colour table or its code size byte
    CutInImageData,  // inside an image's data sub-blocks
};

// No code of at most 12 bits holds the clear code of this minimum code size or more.
inline constexpr uint8_t kImpossibleCodeSize = 12;

struct GifBlocks {
    bool isGif = false;  // begins with "GIF"
    std::string version; // the three bytes after "GIF" as written ("89a"), fewer when the file is cut there
    uint16_t canvasWidth = 0, canvasHeight = 0;
    std::optional<uint16_t> loopCount;      // NETSCAPE2.0 / ANIMEXTS1.0 looping extension; 0 is forever
    std::vector<ImagePlacement> images;     // every descriptor met, complete or cut, with pixels or not
    std::vector<ExtensionBlock> extensions; // every extension met, in file order, a cut one last
    BlocksEnd end = BlocksEnd::AtBlockBoundary;
    uint64_t endPosition = 0; // bytes read when the walk stopped

    // Descriptors the filter delivers as images: whole, with pixels.
    uint32_t deliverable() const;
    bool cut() const { return end != BlocksEnd::Trailer && end != BlocksEnd::AtBlockBoundary; }
};

// Walks the blocks of `in` from its start: reads what it needs, skips the rest.
GifBlocks scanGifBlocks(std::istream& in);

struct InputFile;
// The same walk over an input: its bytes read into memory, or else the file at its path.
GifBlocks scanGifBlocks(const InputFile& input);

// Whether a decode that opened with `openStatus` gives a document to report on: opened, or a GIF
// whose blocks hold no image the filter delivers. The filter answers such a file with the status
// it gives one that is not a GIF (GF_OPEN_NOT_GIF); the tool, which reads the signature and the
// header itself, tells the two apart: a file that begins with "GIF", its header whole, is a
// document of no images (its canvas, loop count and notes), not a failure.
bool givesDocument(int16_t openStatus, const GifBlocks& blocks);

// "the file ends inside image 2's descriptor", ... for a cut; empty otherwise.
std::string describeCut(const GifBlocks& blocks);

// The placement of a delivered image: the descriptor at the place in the file
// the driver says the image begins, when it has the image's width and height,
// else null: a damaged file gives no placement rather than a wrong one.
const ImagePlacement* placementOf(const GifBlocks& blocks, const FhImage& image);

// A tiny GIF writer for tests: every byte is ours to choose, the LZW code
// stream included, so fixtures can hold what real encoders rarely write. The
// bench makes its large inputs with it too (the gif_writer library).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace gifw {

using Bytes = std::vector<uint8_t>;
// Colour indices; 16 bits so that minimum code size 9 can carry 256..511.
using Indices = std::vector<uint16_t>;

struct Rgb {
    uint8_t r = 0, g = 0, b = 0;
};
using Palette = std::vector<Rgb>;

// One LZW code and the number of bits it is written with.
struct Code {
    uint16_t value = 0;
    uint8_t bits = 0;
};
using Codes = std::vector<Code>;

struct LzwOptions {
    bool clearFirst = true;    // begin the stream with a clear code
    int clearRun = 1;          // clear codes written in a row wherever one is written
    int clearEvery = 0;        // also clear after every N data codes; 0: never
    bool clearWhenFull = true; // false: go on at 12 bits once all 4096 entries exist
    bool endCode = true;       // close the stream with an end code
    // Also clear where each of these pixels begins, the string before it cut
    // there: a clear at a row's end, or right after a string that ran across one.
    std::vector<size_t> clearAt{};
};

// Where each written code ends, and how many pixels are decoded once it is read.
struct CodeTrace {
    size_t bitEnd = 0;
    size_t pixelsDone = 0;
};

// A correct encoder for a decoder that widens codes as giflib does and that
// starts as if after a clear code. Strings are greedy matches.
Codes LzwEncode(const Indices& pixels, int minCodeSize, const LzwOptions& options = {},
                std::vector<CodeTrace>* trace = nullptr);

// Gives hand-made code values the widths that decoder reads them with.
Codes WithWidths(int minCodeSize, const std::vector<uint16_t>& values);

// The code stream's bytes, least significant bit first.
Bytes PackCodes(const Codes& codes);

// Rows in display order to the order an interlaced image stores them.
Indices Interlace(const Indices& displayOrder, int width, int height);

struct Image {
    uint16_t left = 0, top = 0, width = 0, height = 0;
    Palette localTable;       // empty: no local table
    int localSizeField = -1;  // the descriptor's size bits 0..7; -1: from localTable's size
    bool interlaced = false;  // pixels stay in display order; the writer reorders them
    bool sortedTable = false; // the descriptor's sort flag
    int minCodeSize = -1;     // -1: the table in use's size bits, at least 2
    Indices pixels;           // width * height, display order
    LzwOptions lzw;
    Codes codes;                            // when not empty: written instead of encoding pixels
    std::vector<size_t> blockSizes = {255}; // data sub-block sizes, cycled
    std::vector<Bytes> filler;              // extra sub-blocks after the code stream
    bool terminator = true;                 // the zero size byte that ends the image data
};

// Byte offsets of one written image.
struct ImageMarks {
    size_t descPos = 0;           // the byte after ","
    size_t dataPos = 0;           // the minimum code size byte
    std::vector<size_t> blockPos; // size byte of every data sub-block (filler excluded)
    size_t endPos = 0;            // one past the terminator (or the last byte written)
    std::vector<CodeTrace> trace; // empty for hand-made codes
    // File offset of byte k of the joined code stream.
    size_t StreamByteOffset(size_t k) const;
    size_t codeStreamSize = 0;
};

class GifWriter {
public:
    // Writes the signature and version as given ("GIF89a" unless told otherwise).
    explicit GifWriter(const std::string& signature = "GIF89a");

    // Logical screen descriptor; a non-empty table is written as the global
    // table, padded with black to 2^(sizeField + 1) entries. colourBits is the
    // colour resolution the descriptor claims, bits per primary colour, 1..8.
    GifWriter& Screen(uint16_t width, uint16_t height, const Palette& global = {}, int sizeField = -1,
                      int colourBits = 8);
    // The screen descriptor's other fields, 0 as Screen() writes them: the background index, the
    // aspect ratio byte and the global table's sort flag.
    GifWriter& ScreenFields(uint8_t background, uint8_t aspectRatio, bool sorted);

    // Graphic Control Extension; a block size other than 4 pads with zeros or cuts the fields.
    GifWriter& Gce(bool transparent, uint8_t index = 0, uint8_t blockSize = 4, uint16_t delay = 0,
                   uint8_t disposal = 0);
    GifWriter& Comment(const std::string& text);
    GifWriter& Extension(uint8_t label, const std::vector<Bytes>& subBlocks);
    // Application Extension: an 11-byte identifier block, then the sub-blocks.
    GifWriter& Application(const std::string& id8, const std::string& auth3, const std::vector<Bytes>& subBlocks);
    // "XMP Data"/"XMP" with the packet bytes raw after the identifier block and
    // the 258-byte trailer (0x01, 0xFF down to 0x00, the block terminator).
    GifWriter& Xmp(const std::string& packet);
    // The same with a trailer of our own, written as given (terminator included).
    GifWriter& Xmp(const std::string& packet, const Bytes& trailer);
    GifWriter& WriteImage(const Image& img);
    GifWriter& Raw(const Bytes& bytes);
    GifWriter& Trailer();

    const Bytes& GetBytes() const { return out_; }
    Bytes Cut(size_t size) const; // the first `size` bytes
    const std::vector<ImageMarks>& Images() const { return images_; }
    size_t XmpPacketPos() const { return xmpPos_; } // first packet byte of the last Xmp()

    static Bytes StandardXmpTrailer();

private:
    void Put16(uint16_t v);
    void PutTable(const Palette& table, int sizeField);
    void PutSubBlocks(const Bytes& data, const std::vector<size_t>& sizes, std::vector<size_t>* positions);

    Bytes out_;
    std::vector<ImageMarks> images_;
    int globalSizeField_ = -1; // -1: no global table
    size_t screenPos_ = 0;     // the screen descriptor's first byte
    size_t xmpPos_ = 0;
};

// The smallest size field (0..7) whose table holds `entries` entries.
int SizeFieldFor(size_t entries);

} // namespace gifw

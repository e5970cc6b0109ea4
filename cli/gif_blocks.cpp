/*
 * Walks a GIF's block structure without decoding pixels, noting the canvas size, the loop count,
 * where each image descriptor lies and how the file ends. scanGifBlocks drives one Reader forward
 * from the header, passes extensions to walkExtension and steps over image data by its sub-block
 * sizes. The walk has to stay in step with the filter's own, because placementOf matches images by
 * descriptor position and describeCut numbers them as the filter does. A graphic control's delay
 * and disposal are held until the next image takes them.
 */
#include "gif_blocks.h"

#include <array>
#include <cstring>

namespace {

constexpr uint8_t kImageIntroducer = 0x2C;     // ","
constexpr uint8_t kExtensionIntroducer = 0x21; // "!"
constexpr uint8_t kTrailer = 0x3B;             // ";"
constexpr uint8_t kGraphicControlLabel = 0xF9;
constexpr uint8_t kApplicationLabel = 0xFF;
constexpr uint8_t kApplicationBlockSize = 11;
constexpr uint8_t kColourTableFlag = 0x80;
constexpr uint8_t kInterlaceFlag = 0x40;
constexpr uint32_t kScreenDescriptorSize = 7;
constexpr uint32_t kImageDescriptorSize = 9;
constexpr uint8_t kLoopSubBlockId = 1;

// Low byte first: 0x2C 0x01 gives 0x012C, which is 300.
uint16_t le16(const uint8_t* bytes) {
    return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}

// The low three bits give the table's size as a power of two, at three bytes a colour: 0 means 2
// colours and 6 bytes, 7 means 256 colours and 768 bytes. Without the flag there is no table and
// nothing to skip.
uint32_t colourTableBytes(uint8_t flags) {
    return (flags & kColourTableFlag) != 0 ? 3u << ((flags & 7) + 1) : 0;
}

// Reads forward through `in`, counting the bytes it has passed.
class Reader {
public:
    explicit Reader(std::istream& in) : in_(in) {}
    // A short read returns false but still advances position_ by the bytes obtained, so the end
    // position reported for a cut file is where its data stopped.
    bool read(uint8_t* out, uint32_t count) {
        in_.read(reinterpret_cast<char*>(out), count);
        position_ += static_cast<uint64_t>(in_.gcount());
        return static_cast<uint32_t>(in_.gcount()) == count;
    }
    bool byte(uint8_t& out) { return read(&out, 1); }
    bool skip(uint32_t count) {
        in_.ignore(count);
        position_ += static_cast<uint64_t>(in_.gcount());
        return static_cast<uint32_t>(in_.gcount()) == count;
    }
    bool seek(uint64_t position) {
        // seekg does nothing on a stream whose fail bit is set, so the state is cleared first.
        in_.clear();
        in_.seekg(static_cast<std::streamoff>(position));
        position_ = position;
        return static_cast<bool>(in_);
    }
    uint64_t position() const { return position_; }

private:
    std::istream& in_;
    uint64_t position_ = 0;
};

// Sub-blocks up to and including the terminator; false when the bytes run out first.
bool skipSubBlocks(Reader& reader) {
    // Starts at 1 only to enter the loop. The zero-length terminator is read like any other size,
    // skips nothing and ends the walk.
    for (uint8_t size = 1; size != 0;) {
        if (!reader.byte(size) || !reader.skip(size)) {
            return false;
        }
    }
    return true;
}

// Finished means the block was consumed with its terminator; AsSubBlocks means the caller must go
// back and walk it normally; Cut means the bytes ran out.
enum class XmpWalk { NotXmp, AsSubBlocks, Finished, Cut };

// The filter's reading of an "XMP DataXMP" application block, which it takes as raw packet
// bytes up to the trailer's 0x01 0xFF..0x00 and not as sub-blocks; followed here so that this
// walk lands where the filter's does even when a packet's trailer is damaged.
XmpWalk walkXmp(Reader& reader, const uint8_t* identifier) {
    if (std::memcmp(identifier, "XMP DataXMP", kApplicationBlockSize) != 0) {
        return XmpWalk::NotXmp;
    }
    uint8_t scan = 0xFF;
    // Packet text is passed over byte by byte until a 0x01, which may open the trailer, or a 0x00,
    // which rules this reading out.
    while (scan != 0x01 && scan != 0x00) {
        if (!reader.byte(scan)) {
            return XmpWalk::Cut;
        }
    }
    if (scan == 0x00) {
        return XmpWalk::AsSubBlocks;
    }
    uint8_t first = 0, second = 0;
    if (!reader.byte(first)) {
        return XmpWalk::Cut;
    }
    if (first == 0xFF) {
        if (!reader.byte(second)) {
            return XmpWalk::Cut;
        }
        // The trailer takes 257 bytes after the 0x01, block terminator included: here the two
        // already read plus 255. The 0xFE branch has read only one, so it skips 256 and lands on
        // the same spot.
        return reader.skip(255) ? XmpWalk::Finished : XmpWalk::Cut;
    }
    if (first == 0xFE) {
        return reader.skip(256) ? XmpWalk::Finished : XmpWalk::Cut;
    }
    return XmpWalk::AsSubBlocks;
}

struct Control {
    uint16_t delay = 0;
    uint8_t disposal = 0;
};

// An extension, its label read. False when the bytes run out inside it.
bool walkExtension(Reader& reader, GifBlocks& blocks, Control& control) {
    uint8_t label = 0;
    if (!reader.byte(label)) {
        return false;
    }
    uint8_t size = 0;
    if (!reader.byte(size)) {
        return false;
    }
    // The size byte was itself the terminator, so the extension is already over.
    if (size == 0) {
        return true;
    }
    // Large enough for whatever a one-byte size can announce.
    std::array<uint8_t, 255> data{};
    const uint64_t dataStart = reader.position();
    if (!reader.read(data.data(), size)) {
        return false;
    }
    if (label == kGraphicControlLabel && size >= 4) {
        // Disposal sits in bits 2 to 4: a flags byte of 0x09 gives 2. A later graphic control
        // before the same image replaces these values.
        control.disposal = static_cast<uint8_t>((data[0] >> 2) & 7);
        control.delay = le16(&data[1]);
    } else if (label == kApplicationLabel && size == kApplicationBlockSize) {
        switch (walkXmp(reader, data.data())) {
        case XmpWalk::Finished: return true;
        case XmpWalk::Cut: return false;
        case XmpWalk::AsSubBlocks:
            // The XMP scan has run past the sub-blocks, so return to the first size byte after the
            // identifier.
            if (!reader.seek(dataStart + size)) {
                return false;
            }
            break;
        case XmpWalk::NotXmp: break;
        }
        const bool looping = std::memcmp(data.data(), "NETSCAPE2.0", kApplicationBlockSize) == 0 ||
                             std::memcmp(data.data(), "ANIMEXTS1.0", kApplicationBlockSize) == 0;
        uint8_t sub[3] = {};
        if (looping && !blocks.loopCount) {
            uint8_t subSize = 0;
            if (!reader.byte(subSize)) {
                return false;
            }
            // The terminator has been consumed; going on to skipSubBlocks would swallow the block
            // that follows.
            if (subSize == 0) {
                return true;
            }
            // Sub-block bytes 03 01 05 00 set a loop count of 5. Whatever a longer sub-block holds
            // beyond its first three bytes is skipped below, leaving the reader at the next size
            // byte.
            if (subSize >= 3) {
                if (!reader.read(sub, 3)) {
                    return false;
                }
                if (sub[0] == kLoopSubBlockId) {
                    blocks.loopCount = le16(&sub[1]);
                }
                subSize = static_cast<uint8_t>(subSize - 3);
            }
            if (!reader.skip(subSize)) {
                return false;
            }
        }
    }
    return skipSubBlocks(reader);
}

} // namespace

GifBlocks scanGifBlocks(std::istream& in) {
    GifBlocks blocks;
    Reader reader(in);
    const auto stop = [&](BlocksEnd end) {
        blocks.end = end;
        blocks.endPosition = reader.position();
        return blocks;
    };
    uint8_t header[6 + kScreenDescriptorSize] = {};
    // The signature is read alone so that a short non-GIF input is still recognised as such; the
    // remaining ten header bytes follow once it matches.
    if (!reader.read(header, 3)) {
        return stop(BlocksEnd::CutInHeader);
    }
    blocks.isGif = std::memcmp(header, "GIF", 3) == 0;
    if (!blocks.isGif) {
        return stop(BlocksEnd::AtBlockBoundary);
    }
    if (!reader.read(header + 3, sizeof header - 3)) {
        return stop(BlocksEnd::CutInHeader);
    }
    blocks.canvasWidth = le16(header + 6);
    blocks.canvasHeight = le16(header + 8);
    if (!reader.skip(colourTableBytes(header[10]))) {
        return stop(BlocksEnd::CutInHeader);
    }

    Control control;
    for (;;) {
        uint8_t introducer = 0;
        if (!reader.byte(introducer)) {
            // Running out exactly between blocks is not a cut, so a file lacking only its trailer
            // draws no message from describeCut.
            return stop(BlocksEnd::AtBlockBoundary);
        }
        if (introducer == kTrailer) {
            return stop(BlocksEnd::Trailer);
        }
        if (introducer == kExtensionIntroducer) {
            if (!walkExtension(reader, blocks, control)) {
                return stop(BlocksEnd::CutInExtension);
            }
            continue;
        }
        if (introducer != kImageIntroducer) {
            return stop(BlocksEnd::AtBlockBoundary); // the filter's walk ends here too
        }
        ImagePlacement image;
        // The introducer has been read, so this is the offset of the descriptor's first byte, the
        // value placementOf compares with descriptorPos.
        image.position = reader.position();
        image.delay = control.delay;
        image.disposal = control.disposal;
        control = {}; // a Graphic Control extension applies to the one image after it
        // Zeroed so that fields a truncated descriptor never reached read as 0.
        uint8_t d[kImageDescriptorSize] = {};
        const bool whole = reader.read(d, sizeof d);
        image.left = le16(d);
        image.top = le16(d + 2);
        image.width = le16(d + 4);
        image.height = le16(d + 6);
        image.interlaced = (d[8] & kInterlaceFlag) != 0;
        image.hasPixels = image.width != 0 && image.height != 0;
        blocks.images.push_back(image);
        uint8_t codeSize = 0;
        if (!whole || !reader.skip(colourTableBytes(d[8])) || !reader.byte(codeSize)) {
            blocks.images.back().hasPixels = false; // no image to the filter: the file ends before it
            return stop(BlocksEnd::CutInDescriptor);
        }
        if (!skipSubBlocks(reader)) {
            return stop(BlocksEnd::CutInImageData);
        }
    }
}

std::string describeCut(const GifBlocks& blocks) {
    // Images are named as the filter numbers them: whole descriptors with pixels, in order.
    const uint32_t delivered = blocks.deliverable();
    const std::string before = delivered == 0 ? "before the first image" : "after image " + std::to_string(delivered - 1);
    switch (blocks.end) {
    case BlocksEnd::CutInHeader: return "the file ends inside its header";
    case BlocksEnd::CutInExtension: return "the file ends inside an extension block " + before;
    // The cut image is not counted, so after two whole images the count of 2 is also its number.
    // In the data case below it has been counted, hence the minus one.
    case BlocksEnd::CutInDescriptor: return "the file ends inside the descriptor of image " + std::to_string(delivered);
    case BlocksEnd::CutInImageData:
        return blocks.images.back().hasPixels ? "the file ends inside image " + std::to_string(delivered - 1) + "'s data"
                                              : "the file ends inside the data of an image of no pixels " + before;
    case BlocksEnd::Trailer:
    case BlocksEnd::AtBlockBoundary: break;
    }
    return {};
}

uint32_t GifBlocks::deliverable() const {
    uint32_t count = 0;
    for (const ImagePlacement& image : images) {
        count += image.hasPixels ? 1 : 0;
    }
    return count;
}

// Null when no descriptor lies at that position, or when the one there has no pixels or a
// different size. The pointer refers into blocks.images and lasts only as long as that vector is
// left unchanged.
const ImagePlacement* placementOf(const GifBlocks& blocks, const FhImage& image) {
    for (const ImagePlacement& place : blocks.images)
        if (place.position == image.descriptorPos)
            return place.hasPixels && place.width == image.header.width && place.height == image.header.height ? &place
                                                                                                                 : nullptr;
    return nullptr;
}

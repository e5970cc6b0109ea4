#include "inputs/gif_blocks.h"

#include "inputs/inputs.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <sstream>

// The filter's own constants: this scan steps as its walk does.
#include "../gif/gif_blocks.h"

namespace {

using namespace gif; // the block constants alone

uint16_t le16(const uint8_t* bytes) { return static_cast<uint16_t>(bytes[0] | bytes[1] << 8); }

uint32_t colourTableBytes(uint8_t flags) {
    // The same bit and size field in the screen's packed field and an image's flags.
    static_assert(kGlobalTableFlag == kLocalTableFlag);
    return (flags & kLocalTableFlag) != 0 ? 3u << ((flags & kTableSizeMask) + 1) : 0;
}

// Reads forward through `in`, counting the bytes it has passed.
class Reader {
public:
    explicit Reader(std::istream& in) : in_(in) {}
    bool read(uint8_t* out, uint32_t count) {
        in_.read(reinterpret_cast<char*>(out), count);
        lastRead_ = static_cast<uint32_t>(in_.gcount());
        position_ += lastRead_;
        return lastRead_ == count;
    }
    // Bytes the last read() got, all asked for or fewer at the end of the file.
    uint32_t lastRead() const { return lastRead_; }
    bool byte(uint8_t& out) { return read(&out, 1); }
    bool skip(uint32_t count) {
        in_.ignore(count);
        position_ += static_cast<uint64_t>(in_.gcount());
        return static_cast<uint32_t>(in_.gcount()) == count;
    }
    bool seek(uint64_t position) {
        in_.clear();
        in_.seekg(static_cast<std::streamoff>(position));
        position_ = position;
        return static_cast<bool>(in_);
    }
    uint64_t position() const { return position_; }

private:
    std::istream& in_;
    uint64_t position_ = 0;
    uint32_t lastRead_ = 0;
};

// Sub-blocks up to and including the terminator; false when the bytes run out first.
bool skipSubBlocks(Reader& reader) {
    for (uint8_t size = 1; size != 0;) {
        if (!reader.byte(size) || !reader.skip(size)) {
            return false;
        }
    }
    return true;
}

enum class XmpWalk { NotXmp, AsSubBlocks, Finished, Cut };

// The filter's reading of an "XMP DataXMP" application block, which it takes as raw packet
// bytes up to the trailer's 0x01 0xFF..0x00 and not as sub-blocks; followed here so that this
// walk lands where the filter's does even when a packet's trailer is damaged. `packetBytes`
// gets the bytes before the trailer's 0x01.
XmpWalk walkXmp(Reader& reader, const uint8_t* identifier, uint64_t& packetBytes) {
    if (std::memcmp(identifier, "XMP DataXMP", kApplicationBlockSize) != 0) {
        return XmpWalk::NotXmp;
    }
    const uint64_t start = reader.position();
    uint8_t scan = 0xFF;
    while (scan != 0x01 && scan != 0x00) {
        if (!reader.byte(scan)) {
            packetBytes = reader.position() - start;
            return XmpWalk::Cut;
        }
    }
    packetBytes = reader.position() - start - 1;
    if (scan == 0x00) {
        return XmpWalk::AsSubBlocks;
    }
    uint8_t first = 0, second = 0;
    if (!reader.byte(first)) {
        return XmpWalk::Cut;
    }
    if (first != 0xFF) {
        return XmpWalk::AsSubBlocks;
    }
    if (!reader.byte(second)) {
        return XmpWalk::Cut;
    }
    if (second != 0xFE) {
        return XmpWalk::AsSubBlocks;
    }
    // The step goes over the trailer's own bytes only: 0xFD down to 0x00, then the terminator.
    std::array<uint8_t, 255> rest{};
    if (!reader.read(rest.data(), rest.size())) {
        return XmpWalk::Cut;
    }
    for (size_t i = 0; i + 1 < rest.size(); ++i) {
        if (rest[i] != uint8_t(0xFD - i)) {
            return XmpWalk::AsSubBlocks;
        }
    }
    return rest.back() == 0 ? XmpWalk::Finished : XmpWalk::AsSubBlocks;
}

struct Control {
    uint16_t delay = 0;
    uint8_t disposal = 0;
};

ExtensionKind kindOf(uint8_t label, const uint8_t* data, uint8_t size) {
    switch (label) {
        case kGraphicControlLabel:
            return ExtensionKind::GraphicControl;
        case kCommentLabel:
            return ExtensionKind::Comment;
        case kPlainTextLabel:
            return ExtensionKind::PlainText;
        case kApplicationLabel:
            if (size == kApplicationBlockSize && std::memcmp(data, "ICCRGBG1012", kApplicationBlockSize) == 0) {
                return ExtensionKind::IccProfile;
            }
            return ExtensionKind::Application;
        default:
            return ExtensionKind::Unknown;
    }
}

// The sub-blocks after the first up to and including the terminator, their bytes counted and,
// with `text`, kept; false when the bytes run out first.
bool readSubBlocks(Reader& reader, ExtensionBlock& block, std::string* text) {
    std::array<uint8_t, 255> data{};
    for (uint8_t size = 1; size != 0;) {
        if (!reader.byte(size)) {
            return false;
        }
        const bool whole = reader.read(data.data(), size);
        block.dataBytes += reader.lastRead();
        if (text != nullptr) {
            text->append(reinterpret_cast<const char*>(data.data()),
                         reader.lastRead()); // a cut text keeps what is there
        }
        if (!whole) {
            return false;
        }
    }
    return true;
}

// An extension, its label not yet read, recorded in `blocks.extensions`. False when the bytes
// run out inside it.
bool walkExtension(Reader& reader, GifBlocks& blocks, Control& control) {
    ExtensionBlock& block = blocks.extensions.emplace_back();
    block.position = reader.position() - 1;
    block.cut = true; // until it is read to its end
    const auto finished = [&block](bool whole) {
        block.cut = !whole;
        return whole;
    };
    if (!reader.byte(block.label)) {
        return false;
    }
    uint8_t size = 0;
    if (!reader.byte(size)) {
        return false;
    }
    std::array<uint8_t, 255> data{};
    const bool whole = reader.read(data.data(), size);
    block.kind = kindOf(block.label, data.data(), size);
    if (!whole) {
        if (block.kind == ExtensionKind::Comment) {
            block.text.assign(reinterpret_cast<const char*>(data.data()), reader.lastRead());
        }
        block.dataBytes = reader.lastRead();
        return false;
    }
    if (size == 0) {
        return finished(true);
    }
    if (block.label == kGraphicControlLabel && size >= kGraphicControlBlockSize) {
        control.disposal = static_cast<uint8_t>((data[0] >> kDisposalShift) & kDisposalMask);
        control.delay = le16(&data[1]);
        block.disposal = control.disposal;
        block.delay = control.delay;
        block.transparentIndex = (data[0] & kTransparentFlag) != 0 ? data[3] : -1;
    }
    if (block.label != kApplicationLabel || size != kApplicationBlockSize) {
        const bool keepsText = block.kind == ExtensionKind::Comment || block.kind == ExtensionKind::PlainText;
        if (block.kind == ExtensionKind::Comment) {
            block.text.assign(reinterpret_cast<const char*>(data.data()), size);
        }
        block.dataBytes = size; // a plain text's 12-byte header counts, its text follows
        return finished(readSubBlocks(reader, block, keepsText ? &block.text : nullptr));
    }
    block.identifier.assign(reinterpret_cast<const char*>(data.data()), 8);
    block.authCode.assign(reinterpret_cast<const char*>(data.data()) + 8, 3);
    const uint64_t dataStart = reader.position() - size;
    block.dataPosition = reader.position();
    uint64_t packetBytes = 0;
    switch (walkXmp(reader, data.data(), packetBytes)) {
        case XmpWalk::Finished:
            block.kind = ExtensionKind::Xmp;
            block.dataBytes = packetBytes;
            return finished(true);
        case XmpWalk::Cut:
            block.kind = ExtensionKind::Xmp;
            block.dataBytes = packetBytes;
            return false;
        case XmpWalk::AsSubBlocks:
            if (!reader.seek(dataStart + size)) {
                return false;
            }
            break;
        case XmpWalk::NotXmp:
            break;
    }
    const bool looping = std::memcmp(data.data(), "NETSCAPE2.0", kApplicationBlockSize) == 0 ||
        std::memcmp(data.data(), "ANIMEXTS1.0", kApplicationBlockSize) == 0;
    if (looping && !blocks.loopCount) {
        uint8_t subSize = 0;
        if (!reader.byte(subSize)) {
            return false;
        }
        if (subSize == 0) {
            return finished(true);
        }
        if (!reader.read(data.data(), subSize)) {
            return false;
        }
        block.dataBytes += subSize;
        if (subSize >= 3 && data[0] == kLoopSubBlockId) {
            blocks.loopCount = le16(&data[1]);
        }
    }
    return finished(readSubBlocks(reader, block, nullptr));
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
    uint8_t header[kHeaderSize] = {};
    if (!reader.read(header, 3)) {
        return stop(BlocksEnd::CutInHeader);
    }
    blocks.isGif = std::memcmp(header, "GIF", 3) == 0;
    if (!blocks.isGif) {
        return stop(BlocksEnd::AtBlockBoundary);
    }
    const bool headerWhole = reader.read(header + 3, sizeof header - 3);
    blocks.version.assign(reinterpret_cast<const char*>(header) + 3, std::min<uint64_t>(3, reader.position() - 3));
    if (!headerWhole) {
        return stop(BlocksEnd::CutInHeader);
    }
    blocks.canvasWidth = le16(header + 6);
    blocks.canvasHeight = le16(header + 8);
    if (!reader.skip(colourTableBytes(header[kScreenFlagsPos]))) {
        return stop(BlocksEnd::CutInHeader);
    }

    Control control;
    for (;;) {
        uint8_t introducer = 0;
        if (!reader.byte(introducer)) {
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
        image.position = reader.position();
        image.delay = control.delay;
        image.disposal = control.disposal;
        control = {}; // a Graphic Control extension applies to the one image after it
        uint8_t d[kDescriptorSize] = {};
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
        blocks.images.back().minCodeSize = codeSize;
        blocks.images.back().hasPixels = image.hasPixels && codeSize < kImpossibleCodeSize;
        if (!skipSubBlocks(reader)) {
            return stop(BlocksEnd::CutInImageData);
        }
    }
}

GifBlocks scanGifBlocks(const InputFile& input) {
    if (input.data) {
        std::istringstream in(*input.data);
        return scanGifBlocks(in);
    }
    std::ifstream in(input.path, std::ios::binary);
    return scanGifBlocks(in);
}

std::string describeCut(const GifBlocks& blocks) {
    // Images are named as the filter numbers them: whole descriptors with pixels, in order.
    const uint32_t delivered = blocks.deliverable();
    const std::string before =
        delivered == 0 ? "before the first image" : "after image " + std::to_string(delivered - 1);
    switch (blocks.end) {
        case BlocksEnd::CutInHeader:
            return "the file ends inside its header";
        case BlocksEnd::CutInExtension:
            return "the file ends inside an extension block " + before;
        case BlocksEnd::CutInDescriptor:
            return "the file ends inside the descriptor of image " + std::to_string(delivered);
        case BlocksEnd::CutInImageData:
            return blocks.images.back().hasPixels
                ? "the file ends inside image " + std::to_string(delivered - 1) + "'s data"
                : "the file ends inside the data of an image stepped over " + before;
        case BlocksEnd::Trailer:
        case BlocksEnd::AtBlockBoundary:
            break;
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

const ImagePlacement* placementOf(const GifBlocks& blocks, const FhImage& image) {
    for (const ImagePlacement& place : blocks.images)
        if (place.position == image.descriptorPos)
            return place.hasPixels && place.width == image.header.width && place.height == image.header.height
                ? &place
                : nullptr;
    return nullptr;
}

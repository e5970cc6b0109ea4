// The bytes that lay out a GIF87a or GIF89a file: block introducers, extension
// labels, the trailer, fixed block sizes and the flag bits of the packed
// fields. Plain constants with no dependencies, the one home of each: the walk
// (walk/), the filter and the tests' writer (tests/support/gif_writer) take
// them from here.
#pragma once

#include <cstdint>

namespace walk {

// Blocks: what the byte at a block's start says follows.
inline constexpr uint8_t kImageIntroducer = 0x2C;     // ","
inline constexpr uint8_t kExtensionIntroducer = 0x21; // "!"
inline constexpr uint8_t kTrailer = 0x3B;             // ";": the file ends

// Extension labels: the byte after kExtensionIntroducer.
inline constexpr uint8_t kPlainTextLabel = 0x01;
inline constexpr uint8_t kGraphicControlLabel = 0xF9;
inline constexpr uint8_t kCommentLabel = 0xFE;
inline constexpr uint8_t kApplicationLabel = 0xFF;

// Sizes. Data after a label or a descriptor comes in sub-blocks: a length byte
// (1..255) and that many bytes, until the terminator, a length byte of 0.
inline constexpr uint32_t kVersionPos = 3;  // after "GIF"
inline constexpr uint32_t kVersionSize = 3; // "87a" or "89a"
inline constexpr uint32_t kSignatureSize = kVersionPos + kVersionSize;
inline constexpr uint32_t kScreenDescriptorSize = 7; // width, height, packed field, background, aspect
inline constexpr uint32_t kHeaderSize = kSignatureSize + kScreenDescriptorSize;
inline constexpr uint32_t kDescriptorSize = 9;       // an image's: left, top, width, height (little-endian), flags
inline constexpr uint8_t kApplicationBlockSize = 11; // identifier (8) and authentication code (3)
inline constexpr uint32_t kIdentifierSize = 8;
inline constexpr uint32_t kAuthCodeSize = 3;
inline constexpr uint8_t kGraphicControlBlockSize = 4; // flags, delay (2), transparent index
inline constexpr uint8_t kBlockTerminator = 0;
inline constexpr uint32_t kMaxSubBlockSize = 255;

// The logical screen descriptor: its fields at these bytes of the file.
inline constexpr uint32_t kScreenWidthPos = kSignatureSize;
inline constexpr uint32_t kScreenHeightPos = kSignatureSize + 2;
inline constexpr uint32_t kScreenFlagsPos = kSignatureSize + 4;
inline constexpr uint32_t kBackgroundPos = kSignatureSize + 5;
inline constexpr uint32_t kAspectPos = kSignatureSize + 6;
inline constexpr uint8_t kGlobalTableFlag = 0x80;
inline constexpr uint8_t kColourResolutionBits = 0x70;
inline constexpr uint8_t kColourResolutionShift = 4;
inline constexpr uint8_t kGlobalSortFlag = 0x08;
// Both packed fields: a colour table of 2^(field + 1) entries of 3 bytes.
inline constexpr uint8_t kTableSizeMask = 0x07;
inline constexpr uint32_t kColourEntrySize = 3; // red, green, blue
inline constexpr uint32_t kGlobalTablePos = kHeaderSize;

// An image descriptor's fields: little-endian placement and size, then the flags.
inline constexpr uint32_t kDescriptorLeftPos = 0;
inline constexpr uint32_t kDescriptorTopPos = 2;
inline constexpr uint32_t kDescriptorWidthPos = 4;
inline constexpr uint32_t kDescriptorHeightPos = 6;
inline constexpr uint32_t kDescriptorFlagsPos = 8;
// An image descriptor's flags (its last byte).
inline constexpr uint8_t kLocalTableFlag = 0x80;
inline constexpr uint8_t kInterlaceFlag = 0x40;
inline constexpr uint8_t kLocalSortFlag = 0x20;

// A graphic control extension's flags (its first byte), and where in its
// block the delay and the transparent index lie.
inline constexpr uint32_t kGraphicControlFlagsPos = 0;
inline constexpr uint32_t kDelayPos = 1;
inline constexpr uint32_t kTransparentIndexPos = 3;
inline constexpr uint8_t kTransparentFlag = 0x01;
inline constexpr uint8_t kUserInputFlag = 0x02;
inline constexpr uint8_t kDisposalShift = 2;
inline constexpr uint8_t kDisposalMask = 0x07; // after the shift

// A looping application extension's sub-block holding the loop count: its id,
// then the count (little-endian).
inline constexpr uint8_t kLoopSubBlockId = 1;
inline constexpr uint32_t kLoopSubBlockSize = 3;

// An XMP packet's trailer: 0x01, then every byte from 0xFF down to 0x00, then
// the terminator, so that a reader walking sub-blocks anywhere into it ends at
// its terminator.
inline constexpr uint8_t kXmpTrailerStart = 0x01;
inline constexpr uint8_t kXmpCountdownTop = 0xFF;
inline constexpr uint32_t kXmpTrailerSize = 258;

// No code of at most 12 bits holds the clear code of this minimum code size or more.
inline constexpr uint8_t kImpossibleMinCodeSize = 12;

inline constexpr uint16_t Le16(const uint8_t* b) { return uint16_t(b[0] | b[1] << 8); }

// A file begins with these three bytes, then its version.
inline constexpr uint8_t kSignature[kVersionPos] = {'G', 'I', 'F'};
inline constexpr bool HasSignature(const uint8_t* head, uint32_t size) {
    return size >= kVersionPos && head[0] == kSignature[0] && head[1] == kSignature[1] && head[2] == kSignature[2];
}

// Size bits of the colour table a packed field gives (screen or descriptor): 2^bits entries.
inline constexpr uint16_t TableBits(uint8_t flags) { return uint16_t((flags & kTableSizeMask) + 1); }
inline constexpr uint32_t TableEntries(uint8_t flags) { return 1u << TableBits(flags); }
inline constexpr uint32_t TableBytes(uint8_t flags) { return kColourEntrySize << TableBits(flags); }

} // namespace walk

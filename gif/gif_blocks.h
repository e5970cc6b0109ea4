// The bytes that lay out a GIF87a or GIF89a file: block introducers, extension
// labels, the trailer, fixed block sizes and the flag bits of the packed
// fields. Plain constants with no dependencies, the one home of each: the
// filter (gif/), the tool's own scan of the blocks (cli/inputs/gif_blocks.cpp)
// and the tests' writer (tests/support/gif_writer) all take them from here.
#pragma once

#include <cstdint>

namespace gif {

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
inline constexpr uint32_t kDescriptorSize = 9;         // an image's: left, top, width, height (little-endian), flags
inline constexpr uint8_t kApplicationBlockSize = 11;   // identifier (8) and authentication code (3)
inline constexpr uint8_t kGraphicControlBlockSize = 4; // flags, delay (2), transparent index
inline constexpr uint8_t kBlockTerminator = 0;
inline constexpr uint32_t kMaxSubBlockSize = 255;

// The logical screen descriptor's packed field, at this byte of the file.
inline constexpr uint32_t kScreenFlagsPos = kSignatureSize + 4;
inline constexpr uint8_t kGlobalTableFlag = 0x80;
inline constexpr uint8_t kColourResolutionBits = 0x70;
// Both packed fields: a colour table of 2^(field + 1) entries of 3 bytes.
inline constexpr uint8_t kTableSizeMask = 0x07;
inline constexpr uint32_t kColourEntrySize = 3; // red, green, blue

// An image descriptor's flags (its last byte).
inline constexpr uint8_t kLocalTableFlag = 0x80;
inline constexpr uint8_t kInterlaceFlag = 0x40;

// A graphic control extension's flags (its first byte), and where in its
// block the transparent index lies.
inline constexpr uint32_t kGraphicControlFlagsPos = 0;
inline constexpr uint32_t kTransparentIndexPos = 3;
inline constexpr uint8_t kTransparentFlag = 0x01;
inline constexpr uint8_t kDisposalShift = 2;
inline constexpr uint8_t kDisposalMask = 0x07; // after the shift

// A looping application extension's sub-block holding the loop count.
inline constexpr uint8_t kLoopSubBlockId = 1;

} // namespace gif

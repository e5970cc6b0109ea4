// The instance block and the records inside it. Every per-stream fact lives
// here; the byte positions that the information items report are asserted.
#pragma once

#include <cstddef>
#include <cstdint>

#include "giffilter/giffilter.h"

namespace gif {

inline constexpr uint32_t kRowBufSize = 131072;
inline constexpr uint32_t kBlockBufSize = 4608;
inline constexpr uint32_t kStackSize = 4096;
inline constexpr uint32_t kTableSize = 4096;        // LZW codes 0..4095
inline constexpr uint32_t kPrefixBlockSize = kTableSize * 16; // the decoder's string table (lzw/string_table.h)
inline constexpr uint32_t kNoPosition = 0xFFFFFFFF; // a position Tell could not give

// The 96 bytes a host copies out and back; positions in blockBuf are offsets.
struct GifSave {
    uint32_t imagePos;           // descriptor of the current image: the byte after its ","
    uint16_t rowsDone;           // rows of the current section delivered
    uint16_t pad6;
    uint32_t resumePos;          // stream position at the end of the last section/read call
    uint32_t markCounter;        // next property mark id; +3 per section start
    uint32_t savedBufBasePos;
    uint16_t savedLzwWords[6];   // firstFree, codeLimit, nextCode, codeSize, clearCode, endCode
    uint32_t savedReaderPtrs[4]; // readPtr, bufEnd, safeEnd, nextLenPtr as offsets in blockBuf
    uint16_t savedBitOffset;
    uint8_t savedAfterData;
    uint8_t pad51;
    uint32_t savedAfterDataPos;
    uint32_t optionsRead;        // the per-document option was asked for this stream
    // What a section or read started from this record needs beyond the fields above:
    uint32_t sectionPos;         // descriptor of the image rowsDone counts; differs from imagePos between sections
    uint8_t walkTransparent;     // the walk that found imagePos met a transparency bit
    uint8_t walkTransparentIndex; // and this index
    uint16_t pad66;
    uint32_t walkXmpPos;         // xmpPos and xmpLen as they stood when imagePos was found
    uint32_t walkXmpLen;
    uint8_t sectionEnded;        // the section's last break (2 or 3) went out: no row follows until a section starts
    uint8_t free77[19];          // carries nothing that is read
};
static_assert(sizeof(GifSave) == 96);

struct GifState {
    GifSave save;

    // image
    uint32_t descPos;         // descriptor of the image set up or being read
    uint32_t dataPos;         // its LZW minimum code size byte
    uint16_t paletteEntries;  // entries of the colour table in use; 0 without one
    uint16_t pad106;
    uint32_t hasLocalTable;
    uint32_t palettePos;      // first byte of the colour table in use
    uint16_t paletteBits;     // 1..8, selects the packing
    uint16_t pad118;
    uint32_t interlaced;
    uint16_t left, top, width, height;

    // stream
    StreamHandle stream;      // handle of the current entry-point call

    // global colour table
    uint16_t globalEntries;   // 2..256
    uint16_t globalBits;      // 1..8
    uint32_t headerOnly;
    uint32_t hasGlobalTable;

    // rows
    uint16_t rowIndex;        // rows of the current image produced so far
    uint16_t pad158;
    uint8_t* rowBuf;          // kRowBufSize bytes: decoded, then packed row; scratch for set-up
    uint16_t rowBytes;        // bytes of one packed row
    uint16_t pad170[3];

    // interlace store
    uint8_t* interlaceStore;  // packed even rows of an interlaced image, or null
    uint32_t storeUsed, storeSize;
    uint32_t pass2Offset, pass3Offset;

    // LZW code words
    uint16_t firstFree;       // clearCode + 2
    uint16_t codeLimit;       // 1 << codeSize
    uint16_t nextCode;        // next table entry to define
    uint16_t codeSize;        // 2..12, bits per code now
    uint16_t clearCode;       // 1 << minCodeSize
    uint16_t endCode;         // clearCode + 1

    // block reader
    uint32_t bufBasePos;      // stream position of blockBuf[0]
    uint8_t* blockBuf;        // kBlockBufSize bytes of raw image data
    uint8_t* readPtr;         // byte holding the next unread bit
    uint8_t* bufEnd;          // one past the last byte read
    uint8_t* safeEnd;         // below it a 12-bit code needs no refill
    uint8_t* nextLenPtr;      // next sub-block length byte not yet merged
    uint16_t bitOffset;       // 0..7, bits of *readPtr consumed
    uint8_t afterData;        // byte after the data terminator; 0 until it is met
    uint8_t pad259;
    uint32_t afterDataPos;    // its stream position

    // decoder
    uint8_t* stackBase;       // kStackSize bytes: the rest of a string that ran past a row's end, in order
    uint8_t* suffix;          // kTableSize bytes, unused: the string table gives each entry's last index
    uint16_t* prefix;         // kPrefixBlockSize bytes: the string table, an entry's prefix code among its fields
    uint16_t oldCode;         // previous code, or kNoCode right after a clear
    uint16_t firstChar;       // first index of oldCode's string
    uint16_t minCodeSize;     // 1..9
    uint16_t pad294;
    uint8_t* stackPtr;        // one past the last index waiting in the string stack

    uint16_t pendingPos;      // the next waiting index, as an offset in the string stack
    uint16_t tableHigh;       // highest entry defined before the last clear of this image; 0 if none
    uint32_t liveResumePos;   // where the live state's reader left the stream, whatever record the host puts back
    uint32_t imageReady;      // image set-up ran to its end for descPos; an aborted one leaves no rows to read
    uint8_t codeStreamEnd;    // lzw::CodeStreamEnd: codes go on, the stream ended (end code, terminator), or the data was cut
    uint8_t terminatorMet;    // the data's terminator was found for this image: afterData, afterDataPos hold
    uint8_t storeClosed;      // the interlace store takes no more rows (it could not grow); rows it lacks are 0
    uint8_t callLeft;         // an entry point was left by SOAbort: the live state may stand mid-row, untrusted
    uint8_t reserved320[40];

    // image header
    GifBitmapHeader header;

    // metadata
    uint32_t xmpPos;          // first byte of an XMP packet, 0 if none
    uint32_t xmpLen;          // its length, 0 if unknown
    uint32_t xmpAsEmbed;
    uint32_t xmpAsProps;
    uint32_t pad428[3];

    // host words
    uint64_t hostOpenWords[3];
    uint64_t optionHandle;    // for UTGetOption, 0 when the host gave none
};
static_assert(sizeof(GifState) == 472);

} // namespace gif

struct GifProc {
    gif::GifState state;
    SORoutine slots[GF_SLOT_COUNT];
    uint64_t user1;
    uint64_t user2;
    GifProc* self;
};

static_assert(offsetof(GifProc, state.header) == 360);
static_assert(offsetof(GifProc, state.header.flags) == 400);
static_assert(offsetof(GifProc, state.hostOpenWords) == 440);
static_assert(offsetof(GifProc, state.optionHandle) == 464);
static_assert(offsetof(GifProc, slots) == 472);
static_assert(sizeof(GifBitmapHeader) == 52);

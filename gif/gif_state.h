// The instance block and the records inside it. Every per-stream fact lives
// here; the byte positions that the information items report are asserted.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gif/row_buffer.h"
#include "giffilter/giffilter.h"
#include "lzw/lzw.h"
#include "meta/meta.h"
#include "sink/host_routines.h"
#include "walk/walk.h"

namespace gif {

inline constexpr uint32_t kNoPosition = lzw::kNoPosition; // a position Tell could not give

// Which call the stream is in. Where it stands among sections and rows is the
// save record's to say (PlaceOf, save_record.h), since a host may put any
// record back; this says only what the record cannot: whether a call runs.
enum class Phase : uint8_t {
    kClosed = 0,    // no stream: before VwStreamOpen, after VwStreamClose or an open that failed
    kIdle = 1,      // open, no call under way
    kInCall = 2,    // a section start or read under way; found so by a call, it was left by SOAbort
    kReplaying = 3, // a record's rows are being decoded anew, without output (left so, as kInCall)
};
// A call left while under way, by SOAbort: the live state may stand mid-row, and nothing of it is trusted.
inline bool LeftByAbort(Phase p) { return p == Phase::kInCall || p == Phase::kReplaying; }

// The 96 bytes a host copies out and back; positions in blockBuf are offsets.
struct GifSave {
    uint32_t imagePos; // descriptor of the current image: the byte after its ","
    uint16_t rowsDone; // rows of the current section delivered
    uint16_t pad6;
    uint32_t resumePos;   // stream position at the end of the last section/read call
    uint32_t markCounter; // next property mark id; +3 per section start
    // The reader's state as it stood, for the record's layout: written by
    // FillSave, never read, as a record resumes by decoding its image again,
    // from its first code or from the clear code below.
    uint32_t savedBufBasePos;
    uint16_t savedLzwWords[6];   // firstFree, codeLimit, nextCode, codeSize, clearCode, endCode
    uint32_t savedReaderPtrs[4]; // readPtr, bufEnd, safeEnd, nextLenPtr as offsets in blockBuf
    uint16_t savedBitOffset;
    uint8_t savedAfterData;
    uint8_t pad51;
    uint32_t savedAfterDataPos;
    uint32_t optionsRead; // the per-document option was asked for this stream
    // What a section or read started from this record needs beyond the fields
    // above. Each is 0 in what a record of those fields alone means (a host may
    // keep or build only them): a section under way at rowsDone, its rows not
    // ended, and the walk's findings for imagePos not known, so found again.
    uint8_t betweenSections; // imagePos names an image whose section has not started (after open, after break 3)
    uint8_t walkKnown;       // the four walk fields below are the walk's for imagePos
    uint16_t pad62;
    uint8_t walkTransparent;      // the walk that found imagePos met a transparency bit
    uint8_t walkTransparentIndex; // and this index
    uint16_t pad66;
    // The XMP packet known when imagePos was found, the one its section sends:
    // kept here alone, so a record resumes with its own packet.
    uint32_t xmpPos;      // first byte of the packet, 0 if none
    uint32_t xmpLen;      // its length, 0 if unknown
    uint8_t sectionEnded; // the section's last break (2 or 3) went out: no row follows until a section starts
    uint8_t pad77;
    // The last clear code before the record's row whose place is known, where
    // a read started from the record takes up the code stream: 0 in
    // clearBlockPos for none, and the image is decoded from its first code.
    uint16_t clearBitInBlock; // lzw::ClearPoint
    uint32_t clearBlockPos;
    uint32_t clearPixel;  // indices the code stream gave before it
    uint32_t clearBeyond; // of them, those the damage record counts as past the colour table
    uint8_t free92[4];    // carries nothing that is read
};
static_assert(sizeof(GifSave) == 96);
// Each field at its byte, so that a pad's name says where it lies and a record
// means the same to every build that reads it.
static_assert(offsetof(GifSave, rowsDone) == 4 && offsetof(GifSave, pad6) == 6 && offsetof(GifSave, resumePos) == 8);
static_assert(offsetof(GifSave, markCounter) == 12 && offsetof(GifSave, savedBufBasePos) == 16);
static_assert(offsetof(GifSave, savedLzwWords) == 20 && offsetof(GifSave, savedReaderPtrs) == 32);
static_assert(offsetof(GifSave, savedBitOffset) == 48 && offsetof(GifSave, savedAfterData) == 50);
static_assert(offsetof(GifSave, pad51) == 51 && offsetof(GifSave, savedAfterDataPos) == 52);
static_assert(offsetof(GifSave, optionsRead) == 56 && offsetof(GifSave, betweenSections) == 60);
static_assert(offsetof(GifSave, walkKnown) == 61 && offsetof(GifSave, pad62) == 62);
static_assert(offsetof(GifSave, walkTransparent) == 64 && offsetof(GifSave, walkTransparentIndex) == 65);
static_assert(offsetof(GifSave, pad66) == 66 && offsetof(GifSave, xmpPos) == 68 && offsetof(GifSave, xmpLen) == 72);
static_assert(offsetof(GifSave, sectionEnded) == 76 && offsetof(GifSave, pad77) == 77);
static_assert(offsetof(GifSave, clearBitInBlock) == 78 && offsetof(GifSave, clearBlockPos) == 80);
static_assert(offsetof(GifSave, clearPixel) == 84 && offsetof(GifSave, clearBeyond) == 88);
static_assert(offsetof(GifSave, free92) == 92);

// A clear code of the current image that a read could take up the code stream at.
struct ClearMark {
    lzw::ClearPoint at; // at.blockPos 0: none
    uint32_t pixel;     // indices the code stream gave before it
    uint32_t beyond;    // the damage record's beyondTable then
};

// The clear codes met while the current image was decoded, so that the record
// of any row can name one at or before it: decoding calls run ahead of the
// rows delivered, and the last clear may lie past the row a record is taken at.
struct ClearMarks {
    ClearMark last;       // the last one decoded
    ClearMark beforeCall; // the last one before the decoding call that met `last`, so before any row it gave
};

struct GifState {
    GifSave save;

    // image
    uint32_t descPos;        // descriptor of the image set up or being read
    uint32_t dataPos;        // its LZW minimum code size byte
    uint16_t paletteEntries; // entries of the colour table in use; 0 without one
    uint16_t pad106;
    uint32_t hasLocalTable;
    uint32_t palettePos;  // first byte of the colour table in use
    uint16_t paletteBits; // 1..8, size bits of the colour table in use
    uint16_t pad118;
    uint32_t interlaced;
    uint16_t left, top, width, height;

    // stream
    StreamHandle stream; // handle of the current entry-point call

    // global colour table
    uint16_t globalEntries; // 2..256
    uint16_t globalBits;    // 1..8
    uint32_t headerOnly;
    uint32_t hasGlobalTable;

    // rows
    uint16_t rowIndex; // rows of the current image produced so far
    uint16_t pad158;
    uint8_t* rowBuf;   // GifProc::kept.rowBytes bytes, laid out in row_buffer.h
    uint16_t rowBytes; // bytes of one packed row
    uint16_t pad170[3];

    // interlace store
    lzw::RowStore store;               // the packed even rows of an interlaced image
    uint32_t pass2Offset, pass3Offset; // where passes 2 and 3 begin in it

    // code stream: code words, block reader, decoder (lzw/lzw.h)
    lzw::CodeStream code;

    uint32_t liveResumePos;  // where the live state's reader left the stream, whatever record the host puts back
    uint32_t streamAt;       // where the stream stands by the filter's own count of its reads, seeks and skips
    Phase phase;             // which call the stream is in
    uint8_t fatalCause;      // FatalCause of the last fault reported, 0 if none
    uint8_t globalTableKept; // the global table open read stands whole in KeptGlobalTable (stream_buffers.h)
    uint8_t rowsRefused;     // the heap refused the row buffer the image set up needs: it has no rows
    uint16_t aheadRows;      // live rows of narrow images decoded ahead, past the delivered row in rowBuf
    uint16_t aheadNext;      // the next of them to deliver
    uint32_t cutRow;         // the row in which the image's data was cut, kNoCutRow while it was not
    uint8_t free340[20];     // carries nothing: keeps the header at the byte item 4 reports

    // image header
    GifBitmapHeader header;

    // metadata (the packet's place is in the save record)
    meta::XmpOutput xmpOutput; // as the open flags asked: one choice, properties winning when both are set
    uint8_t pad413[3];
    uint32_t pad416[6]; // keeps hostOpenWords at the byte item 5 reports

    // host words
    uint64_t hostOpenWords[3];
    uint64_t optionHandle; // for UTGetOption, 0 when the host gave none
};
static_assert(offsetof(GifState, free340) == 340 && offsetof(GifState, header) == 360);
static_assert(sizeof(GifState) == 472);

// The block grammar's state for the filter's walks (block_walker.h): the walk
// between images and its view of the stream, set afresh by every walk but for
// what the grammar keeps from one walk to the next (the first looping extension).
struct BlockWalk {
    walk::Walker walker;
    walk::Input input;
    uint32_t imagePos; // the descriptor the walk gave last, 0 if none
    walk::Image image; // as the walk gave it, so that set-up need not read it again
};

} // namespace gif

namespace gif {

// The stream's heap blocks (stream_buffers.h), made as streams need them and
// kept by the instance between streams. An open stream works on them through
// GifState; the string table's place and size are the code stream's own
// (lzw::Decoder) while it is open, and come back here when it closes.
struct KeptBuffers {
    uint8_t* fixed;        // kFixedBuffersSize bytes, made at the first open
    uint8_t* rows;         // the row buffer, grown to the largest image met
    lzw::Entry* table;     // the string table, grown to the widest code size met
    uint32_t rowBytes;     // the row buffer's size
    uint32_t tableEntries; // the table's
};

} // namespace gif

struct GifProc {
    gif::GifState state;
    sink::HostRoutines host; // the slots, then User1 and User2
    GifProc* self;
    GfDamage damage;        // the current image's code stream, for the host
    GfNotes notes;          // the walk's leniencies in this stream, for the host
    gif::KeptBuffers kept;  // the stream's buffers, kept between streams
    gif::ClearMarks clears; // of the current image, for the save record
    gif::BlockWalk blockWalk;
};

static_assert(offsetof(GifProc, state.header) == 360);
static_assert(offsetof(GifProc, state.header.flags) == 400);
static_assert(offsetof(GifProc, state.hostOpenWords) == 440);
static_assert(offsetof(GifProc, state.fatalCause) == GF_PROC_FATAL_CAUSE_OFFSET);
static_assert(offsetof(GifProc, state.optionHandle) == 464);
static_assert(offsetof(GifProc, host.slots) == 472);
static_assert(offsetof(GifProc, host.user1) == 472 + GF_SLOT_COUNT * sizeof(SORoutine));
static_assert(offsetof(GifProc, host.user2) == offsetof(GifProc, host.user1) + 8);
static_assert(offsetof(GifProc, self) == offsetof(GifProc, host.user2) + 8);
static_assert(sizeof(GifBitmapHeader) == 52);
static_assert(offsetof(GifProc, damage) == GF_PROC_DAMAGE_OFFSET && sizeof(GfDamage) == 24);
static_assert(offsetof(GifProc, notes) == GF_PROC_NOTES_OFFSET);

// The GIF block grammar on its own: from the header to the trailer, one value
// a call, in file order. This is a low layer: it knows nothing of the host, of
// the instance block or of the code stream inside an image's data. It is
// handed its state (a plain struct, which can live in an instance block) and
// an input over a byte source, and returns what it found; each caller maps the
// values to its own records in one place. tests/walk_test.cpp drives it with
// no host at all.
//
// The walk reads what the grammar needs (introducers, labels, size bytes, a
// graphic control's fields, an application's identifier, an XMP packet up to
// its trailer, descriptors and minimum code size bytes) and steps over the
// rest. With payloads on it also reads each sub-block's bytes and gives them.
#pragma once

#include <cstdint>

#include "walk/grammar.h"
#include "walk/input.h"

namespace walk {

// What the walk tells of a file beside its values, each with a position.
enum class NoteKind : uint8_t {
    kSignatureVersion = 1,    // a version other than 87a or 89a (position 3)
    kNoBlock = 2,             // a byte that opens no block: the file is read as ending there (the byte)
    kNoTrailer = 3,           // the file ends without its trailer (the source's real end)
    kNoPixels = 4,            // an image of width or height 0, stepped over (its descriptor)
    kImpossibleCodeSize = 5,  // an image of minimum code size 12 or more, stepped over (its descriptor)
    kXmpNoTrailer = 6,        // an XMP packet whose trailer's head (0x01 0xFF 0xFE) is missing: walked (its first byte)
    kLoopCounts = 7,          // a further looping extension after the first (the later identifier)
    kShortGraphicControl = 8, // a graphic control sub-block too short for the index it asks for (its first byte)
};

// Why the walk is over.
enum class End : uint8_t {
    kNone = 0,        // it is not
    kAtTrailer = 1,   // at the ";" block
    kNotGif = 2,      // the first bytes are not "GIF"
    kCutInHeader = 3, // inside the signature, the screen descriptor or the global colour table
    kNoBlock = 4,     // a byte that opens no block stood where a block must begin
    kCutAtBlock = 5,  // the source ended where a block must begin
    kCutInExtension = 6,
    kCutInDescriptor = 7, // inside an image descriptor, its local table or its minimum code size byte
    kCutInImageData = 8,  // inside the data of an image the walk stepped over
};

// Images the walk steps over by itself, with their data: no decoder can give
// their pixels (StepOverOf in walker.cpp).
enum class StepOver : uint8_t {
    kNo = 0,
    kNoPixels = 1,           // width or height 0
    kImpossibleCodeSize = 2, // minimum code size kImpossibleMinCodeSize or more
};

enum class Kind : uint8_t {
    kHeader = 0,         // screen; pos 0, size the global table's bytes
    kExtension = 1,      // label; pos of the "!"
    kSubBlock = 2,       // a data sub-block of an extension: pos of its first byte, size
    kGraphicControl = 3, // a data sub-block of a graphic control extension (label 0xF9): control
    kApplication = 4,    // an 11-byte data sub-block of an application extension (0xFF): application
    kXmpPacket = 5,      // the raw packet after "XMP Data" "XMP": pos of its first byte, size, xmp
    kExtensionEnd = 6,   // pos one past its terminator, or the real end when cut
    kImage = 7,          // image; pos of the byte after its ","
    kImageEnd = 8,       // the data of the image before, stepped over: pos one past its terminator, or the real end
    kTrailerBlock = 9,   // pos of the ";"
    kNote = 10,          // note; pos it concerns
    kEnd = 11,           // end; pos where the walk stopped. Every later call gives it again
};

// The logical screen descriptor and the global table's place.
struct Screen {
    uint8_t version[kVersionSize]; // as written
    uint8_t flags;                 // the packed field
    uint16_t width, height;
    uint8_t background; // index into the global table
    uint8_t aspect;     // the pixel aspect ratio byte as written; 0 none
    uint8_t hasTable;
    uint8_t tableBits;     // 1..8, from the size field whether or not a table is there
    uint16_t tableEntries; // 2^tableBits
    uint32_t tablePos;     // kGlobalTablePos
    uint32_t tableBytes;   // 3 * tableEntries with a table, else 0
};

// A graphic control sub-block's fields, from its own bytes only.
struct Control {
    uint8_t complete; // it holds all four fields; a shorter one gives none
    uint8_t flags;
    uint8_t disposal;  // 0..7
    uint8_t userInput; // the user input bit
    uint8_t transparent;
    uint8_t transparentIndex;
    uint16_t delay; // hundredths of a second
};

struct Application {
    uint8_t identifier[kIdentifierSize];
    uint8_t authCode[kAuthCodeSize];
    uint8_t complete; // all 11 bytes were there; else both are zeros past what was
    uint8_t looping;  // NETSCAPE2.0 or ANIMEXTS1.0: the next sub-block may hold a loop count
    uint8_t xmp;      // "XMP Data" "XMP": a kXmpPacket value follows
};

// The packet is the bytes from pos before the first 0x01 or 0x00 (size of
// them). Verified: its whole trailer followed, and the walk went on after it.
// Otherwise its bytes are walked as sub-blocks from its first byte, as every
// reader that knows no XMP walks them (XmpPacket in walker.cpp); a packet the
// source ends in before its trailer can be told ends the walk.
struct Xmp {
    uint8_t verified;
    uint8_t lengthKnown; // its trailer began 0x01 0xFF 0xFE, whole or not: size is the packet's length
};

struct Image {
    uint16_t left, top, width, height;
    uint8_t flags; // the descriptor's last byte
    uint8_t interlaced;
    uint8_t hasTable;      // a local colour table follows the descriptor
    uint8_t tableBits;     // 1..8 with a table
    uint16_t tableEntries; // with a table
    uint8_t minCodeSize;   // as written
    StepOver stepOver;
    uint32_t tablePos; // the local table's first byte, with one
    uint32_t dataPos;  // the minimum code size byte; its sub-blocks follow
};

struct Note {
    NoteKind kind;
};

// One thing the walk found: the fields here for every kind (zero where a kind
// has no use for them), and of the union the member its kind names alone.
// Small, so that a value costs a few stores, not a loop of them.
struct Value {
    Kind kind;
    uint8_t label;        // the extension's, for every value inside one
    uint8_t cut;          // kExtensionEnd, kImageEnd: the source ended inside it
    uint8_t hasLoopCount; // kSubBlock: the first after a looping identifier, with payloads: loopCount holds
    uint16_t loopCount;   // 0 is forever
    End end;
    uint32_t pos;
    uint32_t size; // bytes of the span at pos (sub-blocks, packets)
    // With payloads: the span's bytes (kHeader: the global table's), got of
    // them (fewer when the source ends inside it). Valid until the next call.
    const uint8_t* data;
    uint32_t got;
    union {
        Image image;             // kImage; first, as the largest, so that a value made zero is zero throughout
        Screen screen;           // kHeader
        Control control;         // kGraphicControl
        Application application; // kApplication
        Xmp xmp;                 // kXmpPacket
        Note note;               // kNote
    };
};
static_assert(sizeof(Image) >= sizeof(Screen) && sizeof(Image) >= sizeof(Application));
static_assert(sizeof(Value) <= 56);

enum class State : uint8_t { kHeader, kBlock, kSubBlocks, kXmpPacket, kImageData, kEnded };

// What a step found beyond its first value, given by the calls after it.
struct Pending {
    Kind kind;      // kNote, kExtensionEnd, kImageEnd or kEnd
    uint8_t detail; // the note's kind, the end's reason, or 1 for cut
    uint8_t pad2[2];
    uint32_t pos;
};

// The walk's state between calls.
struct Walker {
    State state;
    uint8_t payloads;  // read each sub-block's bytes and give them
    uint8_t label;     // of the extension under way
    uint8_t afterLoop; // the sub-block before was a looping identifier
    uint8_t pendingCount;
    uint8_t pendingNext;
    End end; // once ended
    uint8_t pad7;
    uint32_t endPos;
    uint32_t firstLoopPos; // the first looping extension met, 0 if none; kept by ResumeAt
    uint32_t tableEnd;     // one past the global table: a cut before it is inside the header
    Pending pending[3];
};

// The fields of an image descriptor's kDescriptorSize bytes (those after its
// ","): placement, size, flags and the local table's size; no positions.
Image DescriptorOf(const uint8_t* descriptor);

// A walk from the source's first byte (the input at position 0).
Walker Begin(bool payloads);
// The walk going on at `pos`, where a block must begin (after an image's data
// another reader went through); what it knows of the stream is kept.
void ResumeAt(Walker& w, Input& in, uint32_t pos);
// The next value, made in `v`. After a kImage value the next call steps over
// the image's data, unless the caller resumes elsewhere.
void NextInto(Walker& w, Input& in, Value& v);
// The same as a value: made in the caller's place, not copied there.
inline Value Next(Walker& w, Input& in) {
    Value v;
    NextInto(w, in, v);
    return v;
}

} // namespace walk

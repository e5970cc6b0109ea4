/* document: what a GIF file holds, for programs that would otherwise walk
 * its blocks themselves.
 *
 * A document is opened from a path, from memory or from a HostStream. The
 * file's blocks are walked once by the block grammar the filter walks by
 * (the screen, every extension with its bytes and position, every image's
 * descriptor and data), and, unless GfdOptions.blocksOnly asks otherwise,
 * the file is then decoded through the filter with the host layer's driver,
 * which adds what only the filter tells: transparency as it delivers it,
 * each image's palette and damage record, and the notes of its walk.
 *
 * Handles are opaque; the records a document hands out are read-only, live
 * as long as it does, and only ever grow at their end. Errors come as one
 * GfdStatus with a one-line message and, where the system caused it, its
 * errno.
 *
 * Each image's pixels and the composed frames: frames.h.
 *
 * Threads: documents are independent of one another and may be opened,
 * read and freed on any threads at once; one document may be read from
 * several threads while none frees it. The filter a document is decoded
 * with is shared read-only: GfdOptions.filter, which must stay loaded while
 * the document lives, or the default one, loaded by the open and unloaded by
 * gfdFree. Nothing else is shared. */
#ifndef GIFFILTER_DOCUMENT_H
#define GIFFILTER_DOCUMENT_H

#include "filterhost.h"

#ifdef __cplusplus
extern "C" {
#endif

/* This header's version: gfdVersion() gives the library's. */
#define GFD_VERSION 3
uint32_t gfdVersion(void);

/* ---- errors ----------------------------------------------------------- */

typedef enum GfdStatus {
    GFD_OK = 0,
    GFD_ERROR_ARGUMENT = 1, /* a null where something was needed */
    GFD_ERROR_SYSTEM = 2,   /* the system refused: the file could not be opened (systemError says why) */
    GFD_ERROR_MEMORY = 3,
    GFD_ERROR_NOT_GIF = 4, /* the first bytes are not "GIF" */
    GFD_ERROR_FILTER = 5,  /* the filter could not be loaded, or made no instance */
    /* frames.h */
    GFD_ERROR_NOT_DELIVERED = 6, /* no such image was delivered: nothing to decode or draw */
    GFD_ERROR_CANVAS_LIMIT = 7,  /* the canvas is past GfdFrameOptions.maxCanvasSide */
    GFD_ERROR_BUDGET = 8,        /* the frame would take the frames held past GfdFrameOptions.budgetBytes */
} GfdStatus;

typedef struct GfdError {
    GfdStatus status;
    int systemError;   /* errno where the system caused the failure, else 0 */
    char message[256]; /* one line, NUL-terminated */
} GfdError;

/* ---- opening ---------------------------------------------------------- */

typedef struct GfdOptions {
    /* The filter to decode with, kept loaded by the caller while the document
     * lives; null loads the one beside libfilterhost.so (fhDefaultFilterPath)
     * for the document's life. */
    const FhFilter* filter;
    uint32_t openFlags; /* OpenInfo flags for the filter: GF_OPEN_XMP_* */
    /* Walk the blocks only: no filter runs, and the facts only it tells
     * (GfdImage.decoded and what follows it, GfdInfo.openStatus and notes)
     * stay 0. */
    int blocksOnly;
} GfdOptions;

typedef struct GfdDocument GfdDocument;

/* Each gives GFD_OK and *out, or a status (and, with `error` not null, what
 * went wrong) and *out null. A null `options` is all defaults. A file that
 * is cut short or damaged opens: what it holds is told, with where it ends.
 * A decoded document keeps a copy of the bytes (frames.h decodes from it). */
GfdStatus gfdOpenFile(const char* path, const GfdOptions* options, GfdDocument** out, GfdError* error);
/* The bytes are read during the call only (a decoded document copies them). */
GfdStatus gfdOpenMemory(const void* data, size_t size, const GfdOptions* options, GfdDocument** out, GfdError* error);
/* Read from its first byte on (it is sought to 0 first); not closed. */
GfdStatus gfdOpenStream(HostStream* stream, const GfdOptions* options, GfdDocument** out, GfdError* error);
void gfdFree(GfdDocument* doc);

/* 1 when `size` bytes from the start of a file say GIF ("GIF", or as much of
 * it as there is). */
int gfdLooksLikeGif(const void* head, size_t size);

/* ---- the document ----------------------------------------------------- */

/* Why the walk over the blocks stopped. */
typedef enum GfdEnd {
    GFD_END_TRAILER = 1,           /* at the trailer */
    GFD_END_CUT_IN_HEADER = 3,     /* inside the signature, the screen descriptor or the global table */
    GFD_END_NO_BLOCK = 4,          /* a byte that opens no block, where one must begin */
    GFD_END_CUT_AT_BLOCK = 5,      /* the file ends where a block must begin */
    GFD_END_CUT_IN_EXTENSION = 6,  /* inside an extension (the last one, cut) */
    GFD_END_CUT_IN_DESCRIPTOR = 7, /* inside an image's descriptor, local table or minimum code size byte */
    GFD_END_CUT_IN_DATA = 8,       /* inside the last image's data */
} GfdEnd;

typedef struct GfdInfo {
    char version[4];      /* the three bytes after "GIF" ("89a"), NUL-terminated */
    uint16_t canvasWidth; /* the logical screen */
    uint16_t canvasHeight;
    uint8_t colourResolution;    /* 1..8: bits per primary the screen descriptor gives */
    uint8_t aspectRatio;         /* the byte as written; when not 0, a pixel is (aspectRatio + 15) / 64 wide */
    uint8_t backgroundIndex;     /* into the global table */
    uint8_t hasBackgroundColour; /* the global table holds backgroundIndex */
    uint8_t backgroundColour[3]; /* red, green, blue */
    uint8_t hasGlobalTable;
    uint8_t globalTableSorted;   /* the sort flag */
    uint32_t globalTableEntries; /* 2..256 with a table, else 0 */
    const uint8_t* globalTable;  /* red, green, blue per entry, as many as the file holds; null without */
    uint32_t globalTableBytes;   /* bytes at globalTable: 3 * entries unless the file is cut inside it */
    uint8_t hasLoopCount;        /* a looping extension (NETSCAPE2.0, ANIMEXTS1.0) with its count */
    uint16_t loopCount;          /* the first one's; 0 is forever */
    uint32_t imageCount;         /* images the filter delivers: gfdImage 0..imageCount-1 */
    uint32_t steppedOverCount;   /* images it steps over: gfdSteppedOver */
    uint64_t durationMs;         /* the delivered images' delays, summed */
    GfdEnd end;
    uint32_t endPosition;        /* the trailer's, the byte that opens no block, or the file's end */
    uint64_t bytesAfterTrailer;  /* 0 unless end is GFD_END_TRAILER */
    uint32_t extensionCount;     /* gfdExtension 0..extensionCount-1, in file order */
    uint32_t trailingExtensions; /* of those, the last ones after every image */
    /* From the filter. */
    int16_t openStatus; /* VwStreamOpen's: GF_OPEN_OK when the filter opened the file */
    uint32_t abortCode; /* non-zero when the filter aborted a call */
    uint32_t noteCount; /* the notes of the filter's walk, each once, in order */
    const GfNote* notes;
} GfdInfo;
const GfdInfo* gfdInfo(const GfdDocument* doc);

typedef enum GfdExtensionKind {
    GFD_EXTENSION_GRAPHIC_CONTROL = 1, /* 0xF9 */
    GFD_EXTENSION_COMMENT = 2,         /* 0xFE */
    GFD_EXTENSION_PLAIN_TEXT = 3,      /* 0x01 */
    GFD_EXTENSION_APPLICATION = 4,     /* 0xFF, any identifier but the two below */
    GFD_EXTENSION_ICC_PROFILE = 5,     /* 0xFF "ICCRGBG1" "012": data is the profile */
    GFD_EXTENSION_XMP = 6,             /* 0xFF "XMP Data" "XMP" with its whole trailer: data is the packet */
    GFD_EXTENSION_UNKNOWN = 7,         /* a label the format does not define */
} GfdExtensionKind;

typedef struct GfdExtension {
    GfdExtensionKind kind;
    uint8_t label;
    uint8_t cut;           /* the file ends inside it */
    uint8_t hasIdentifier; /* 0xFF: its first sub-block is the whole 11-byte identifier block */
    uint8_t identifier[8]; /* as written */
    uint8_t authCode[3];
    uint32_t position; /* of its "!" */
    /* Its data sub-blocks' bytes, joined (as far as the file holds them): an
     * application's after its identifier block, an XMP packet's bytes up to
     * its trailer. */
    const uint8_t* data;
    uint64_t size;
    uint32_t dataPosition; /* the first data byte (XMP: the packet's first byte); 0 with none */
    uint32_t textOffset;   /* plain text: the text follows the first sub-block (its grid and colours) */
    /* Graphic control, from its first sub-block when that holds all four fields. */
    uint8_t hasControl;
    uint8_t disposal; /* 0..7 */
    uint8_t userInput;
    int16_t transparentIndex; /* -1: the transparency bit is clear */
    uint16_t delay;           /* hundredths of a second */
} GfdExtension;
const GfdExtension* gfdExtension(const GfdDocument* doc, uint32_t k);

/* Why an image is stepped over, by the filter as by the walk. */
typedef enum GfdStepOver {
    GFD_DELIVERED = 0,
    GFD_STEP_NO_PIXELS = 1,            /* width or height 0 */
    GFD_STEP_IMPOSSIBLE_CODE_SIZE = 2, /* minimum code size 12 or more */
} GfdStepOver;

typedef struct GfdImage {
    uint32_t index; /* among gfdImage (delivered) or gfdSteppedOver */
    GfdStepOver steppedOver;
    uint32_t descriptorPos; /* the byte after its ",": the save record's image position */
    uint16_t left, top, width, height;
    uint8_t interlaced;
    uint8_t hasLocalTable;
    uint8_t localTableSorted;
    uint8_t minCodeSize;        /* as written */
    uint32_t localTableEntries; /* 2..256 with a local table, else 0 */
    uint32_t dataPosition;      /* its minimum code size byte */
    uint32_t dataEnd;           /* one past its data's terminator; the file's end when cut */
    /* From the last graphic control extension before it (its first sub-block
     * when that holds all four fields); 0 without one. */
    uint8_t hasControl;
    uint8_t disposal;
    uint8_t userInput;
    uint16_t delay; /* hundredths of a second */
    /* The extensions between the image before (or the screen) and it:
     * gfdExtension firstExtension .. firstExtension + extensionCount - 1. */
    uint32_t firstExtension;
    uint32_t extensionCount;
    /* From the filter: set when it delivered the image at descriptorPos. */
    uint8_t decoded;
    uint8_t transparent;       /* the filter's header says a transparent index, whatever the table */
    uint32_t transparentIndex; /* with transparent */
    uint32_t bitsPerPixel;     /* of the delivered rows: 1, 4 or 8 */
    uint32_t paletteEntries;   /* the palette delivered: the table in use; 0 without one */
    const uint8_t* palette;    /* red, green, blue per entry */
    GfDamage damage;           /* how its code stream ended */
    uint32_t rowsDelivered;
    uint32_t abortCode; /* non-zero when SOAbort ended its section */
} GfdImage;
const GfdImage* gfdImage(const GfdDocument* doc, uint32_t k);
const GfdImage* gfdSteppedOver(const GfdDocument* doc, uint32_t k);
/* The image, delivered or stepped over, whose descriptor is at `descriptorPos`; null when none is. */
const GfdImage* gfdImageAt(const GfdDocument* doc, uint32_t descriptorPos);
/* The delivered image a driver's record describes: the one whose descriptor
 * lies at image->descriptorPos, of the record's width and height. Null when
 * none is, so that a damaged record gets no placement rather than a wrong one. */
const GfdImage* gfdImageOf(const GfdDocument* doc, const FhImage* image);

#ifdef __cplusplus
}
#endif

#endif

/* giffilter: the interface between a host engine and the GIF stream filter.
 *
 * Everything a host needs to drive libgiffilter.so: the entry table, the
 * output routines it registers (ids and argument lists), the stream object
 * the filter reads through, the records it exchanges, and the statuses and
 * break codes it receives. Usable from C11 and C++.
 *
 * Calling order (docs/host-guide.md has a complete host):
 *   dlsym "VwGetRtns", then VwGetRtns(&table, GF_INTERFACE_VERSION);
 *   VwAllocProc; VwLocalUp; VwSetSoRtn per routine offered; VwSetUser;
 *   VwStreamOpen; per image VwStreamSection, then VwStreamRead until SOBreak
 *   brings 2 (end of file) or 3 (call VwStreamSection for the next image);
 *   VwStreamClose; VwLocalDown; VwFreeProc.
 * Between any two stream calls VwGetData/VwSetData take and put back the
 * 96-byte save record. The filter imports UTGetGlobalOption, UTGetOption,
 * XMPSPutDocPropsImp and the OSHeap* calls (platform_imports.h), which
 * libfilterhost.so provides. */
#ifndef GIFFILTER_GIFFILTER_H
#define GIFFILTER_GIFFILTER_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

/* VwDoSpecial and SODummy take whatever they are passed. C++ and C23 spell
 * that "..."; before C23 an empty list declares a function without a
 * prototype, which may be called with any arguments, and -Wstrict-prototypes
 * is silenced for just those two typedefs. */
#if defined(__cplusplus) || (defined(__STDC_VERSION__) && __STDC_VERSION__ >= 202311L)
#define GF_ANY_ARGS ...
#define GF_ANY_ARGS_BEGIN
#define GF_ANY_ARGS_END
#else
#define GF_ANY_ARGS
#if defined(__GNUC__)
#define GF_ANY_ARGS_BEGIN _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Wstrict-prototypes\"")
#define GF_ANY_ARGS_END _Pragma("GCC diagnostic pop")
#else
#define GF_ANY_ARGS_BEGIN
#define GF_ANY_ARGS_END
#endif
#endif

/* The bytes of a record the filter hands over, for the accessors below that
 * copy a word or a record out of it at its offset: nothing is assumed of the
 * block's alignment or of the types it holds. */
#ifdef __cplusplus
#define GF_BYTES_OF(block) static_cast<const uint8_t*>(static_cast<const void*>(block))
#else
#define GF_BYTES_OF(block) ((const uint8_t*)(const void*)(block))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- identity, statuses, break codes ---------------------------------- */

typedef struct GifProc GifProc;   /* the filter's instance block, opaque to hosts */
typedef struct GifLocal GifLocal; /* the per-host block, opaque to hosts */

enum {
    GF_FILTER_ID = 1503, /* the only file type VwStreamOpen accepts */
};

/* The version to hand to VwGetRtns: from 30 on every position of the table is
 * written or nulled (19 adds position 18, 23 nulls 19..22, 30 nulls 23..33;
 * 0 only nulls 34 and 35). */
enum { GF_INTERFACE_VERSION = 30 };

/* Result of VwStreamOpen. VwStreamSection and VwStreamRead always return 0:
 * how a section went travels in the break codes and SOAbort. */
enum GfOpenStatus {
    GF_OPEN_OK = 0,                       /* opened; the first image is found */
    GF_OPEN_NOT_GIF = 9,                  /* not a GIF file, or no image in it */
    GF_OPEN_REFUSED_BY_OPTION = 270,      /* global option GF_OPTION_REFUSE_ALL is set */
    GF_OPEN_WRONG_TYPE_OR_NO_MEMORY = -1, /* fileType is not GF_FILTER_ID, or no heap */
};

/* The first argument of SOBreak, sent after every row (and, in header-only
 * mode, 2 at the end of VwStreamSection). */
enum GfBreakCode {
    GF_BREAK_END_OF_FILE = 2, /* the section ended and no further one follows: close */
    GF_BREAK_NEXT_IMAGE = 3,  /* the image ended and a further image follows: VwStreamSection */
    GF_BREAK_ROW = 8,         /* a row was delivered and rows remain: VwStreamRead goes on */
};

/* The one code SOAbort receives. Damaged data does not abort (it is told in
 * the damage record, below): only the heap refusing a buffer an image needs
 * (the row buffer, the string table, the interlace store) does, and a save
 * record put back that names an image the walk steps over. */
enum { GF_ABORT_BAD_DATA = 9 };

/* Why the filter called SOAbort. Every cause reaches the host as the one code
 * GF_ABORT_BAD_DATA; the filter keeps the cause of the latest fatal condition
 * in the byte at GF_PROC_FATAL_CAUSE_OFFSET of its instance block (GifProc),
 * 0 before any, which gfProcFatalCause reads. Like the positions the
 * information items give, the byte is valid while SOAbort runs and after it. */
enum GfFatalCause {
    GF_FATAL_NONE = 0,
    /* Only for a save record that names an image of LZW minimum code size 12
     * or more: the walk steps over such images. */
    GF_FATAL_BAD_MIN_CODE_SIZE = 1,
    /* Can no longer occur: a code that would make a prefix chain loop ends
     * the image's code stream instead. Kept so a stored value stays known. */
    GF_FATAL_CHAIN_TOO_LONG = 2,
    GF_FATAL_STORE_ALLOCATION = 3, /* the heap could not give or grow the interlace store */
    /* Only for a save record that names an image of width or height 0: the
     * walk steps over such images. */
    GF_FATAL_EMPTY_IMAGE = 4,
    /* The heap could not grow the row buffer to an image's width: the image
     * has no rows. */
    GF_FATAL_ROW_BUFFER_ALLOCATION = 5,
    /* The heap could not grow the string table to a wider code size: the
     * image's code stream ends there (GF_END_TABLE_REFUSED). */
    GF_FATAL_TABLE_ALLOCATION = 6,
};

/* Byte position in GifProc of the GfFatalCause byte. */
enum { GF_PROC_FATAL_CAUSE_OFFSET = 329 };
static inline uint32_t gfProcFatalCause(const GifProc* proc) { return GF_BYTES_OF(proc)[GF_PROC_FATAL_CAUSE_OFFSET]; }

/* A few words for a cause, for messages; "unknown cause" for a value not above. */
static inline const char* gfFatalCauseName(int cause) {
    switch (cause) {
        case GF_FATAL_NONE:
            return "none";
        case GF_FATAL_BAD_MIN_CODE_SIZE:
            return "bad minimum code size";
        case GF_FATAL_CHAIN_TOO_LONG:
            return "a string longer than the stack: a prefix chain that loops";
        case GF_FATAL_STORE_ALLOCATION:
            return "the interlace store could not be allocated or grown";
        case GF_FATAL_EMPTY_IMAGE:
            return "an image of width or height 0";
        case GF_FATAL_ROW_BUFFER_ALLOCATION:
            return "the row buffer could not grow to the image's width";
        case GF_FATAL_TABLE_ALLOCATION:
            return "the string table could not grow to a wider code size";
        default:
            return "unknown cause";
    }
}

/* ---- damage record and notes ------------------------------------------ */

/* Damaged data does not abort: every image a file holds goes out, what its
 * data lacks as 0, and the filter tells what it met in two records inside its
 * instance block (GifProc), read at fixed byte positions like the fatal cause
 * (gfProcDamage, gfProcNotes).
 *
 * GfDamage, at GF_PROC_DAMAGE_OFFSET, describes the current image's code
 * stream. It is cleared when a section starts and complete when the section's
 * last break (GF_BREAK_NEXT_IMAGE or GF_BREAK_END_OF_FILE) goes out; read it
 * from then until the next VwStreamSection. A section read through to its end
 * from any save record gives the same record as a straight read. */
enum GfCodeEnd {
    GF_END_NONE = 0,                 /* not ended yet: the section's last break has not gone out */
    GF_END_CODE = 1,                 /* the end code, after the last pixel: a whole image */
    GF_END_TERMINATOR = 2,           /* the data's terminator after the last pixel, with no end code */
    GF_END_EARLY_CODE = 3,           /* an end code before the last pixel: the rest is 0 */
    GF_END_EARLY_TERMINATOR = 4,     /* the terminator before the last pixel: the rest is 0 */
    GF_END_DATA_CUT = 5,             /* the file ended inside the data (endPixel says whether before the last pixel) */
    GF_END_INVALID_CODE = 6,         /* a code that names no string: the stream ends there, the rest is 0 */
    GF_END_IMPOSSIBLE_CODE_SIZE = 7, /* minimum code size 12 or more: no code holds its clear code */
    GF_END_TABLE_REFUSED = 8,        /* the heap refused the string table a wider code size needs: the rest is 0 */
};

/* GfDamage.flags */
enum {
    GF_DAMAGE_CODES_FOLLOW = 0x1, /* the codes give more indices than the image has pixels */
    GF_DAMAGE_DATA_FOLLOWS = 0x2, /* bytes follow the end code before the data's terminator */
};

typedef struct GfDamage {
    uint32_t end;   /* GfCodeEnd */
    uint32_t flags; /* GF_DAMAGE_* */
    /* Indices the code stream gave before it ended, in decode order (the
     * order of the data, interlace passes one after another); above
     * width * height when codes follow the last pixel. */
    uint32_t endPixel;
    uint32_t endRow;         /* the display row holding pixel endPixel; height when none does */
    uint32_t pixelsFromData; /* pixels decoded from the data: the rest of the image went out as 0 */
    /* Pixels whose index the data gave at or above the colour table's entry
     * count (they go out as is where the depth holds them, else as 0, and
     * always as 0 above 255); 0 without a colour table. */
    uint32_t beyondTable;
} GfDamage;

/* Byte position in GifProc of the GfDamage record. */
enum { GF_PROC_DAMAGE_OFFSET = 1648 };
static inline GfDamage gfProcDamage(const GifProc* proc) {
    GfDamage damage;
    memcpy(&damage, GF_BYTES_OF(proc) + GF_PROC_DAMAGE_OFFSET, sizeof damage);
    return damage;
}

/* The walk's leniencies, per stream: each is a note with its kind and the
 * stream position it concerns. */
enum GfNoteKind {
    GF_NOTE_SIGNATURE_VERSION = 1,    /* a version other than 87a or 89a (position 3) */
    GF_NOTE_NO_BLOCK = 2,             /* a byte that opens no block: the file ends there (its position) */
    GF_NOTE_NO_TRAILER = 3,           /* the file ends without its trailer (its end: where the stream ran out) */
    GF_NOTE_NO_PIXELS = 4,            /* an image of width or height 0, stepped over (its descriptor) */
    GF_NOTE_IMPOSSIBLE_CODE_SIZE = 5, /* an image of minimum code size 12 or more, stepped over (its descriptor) */
    GF_NOTE_XMP_NO_TRAILER = 6,       /* an XMP packet without its trailer: not sent (the packet's first byte) */
    GF_NOTE_LOOP_COUNTS = 7,          /* a further looping extension after the first (its position) */
    GF_NOTE_XMP_NO_RANGE =
        8, /* an XMP packet the stream opened no range over: not sent as properties (its first byte) */
    /* an image of minimum code size 9 to 11, which other readers refuse: decoded, its indices
     * above 255 as 0 and counted in GfDamage.beyondTable (its descriptor) */
    GF_NOTE_WIDE_CODE_SIZE = 9,
    /* a graphic control extension asking for transparency, too short to hold the
     * index: its image gets none from it (the extension's first data byte) */
    GF_NOTE_SHORT_GRAPHIC_CONTROL = 10,
    GF_NOTE_KIND_MAX = GF_NOTE_SHORT_GRAPHIC_CONTROL,
};

typedef struct GfNote {
    uint32_t kind;     /* GfNoteKind */
    uint32_t position; /* the byte it concerns */
} GfNote;

/* GfNotes, at GF_PROC_NOTES_OFFSET, is cleared by VwStreamOpen. Each note
 * made goes into ring[count % GF_NOTE_RING] and count grows by one; a note
 * already among the last GF_NOTE_RING is not made again (a walk repeated for
 * a save record meets the same ones). A host that reads the ring after every
 * stream call collects every note; it loses some only when a single call
 * makes more than GF_NOTE_RING (a walk over that many images stepped over).
 * kinds has bit (1 << kind) set for every kind met, lost or not. */
enum { GF_NOTE_RING = 16 };
typedef struct GfNotes {
    uint32_t kinds;
    uint32_t count;
    GfNote ring[GF_NOTE_RING];
} GfNotes;

/* Byte position in GifProc of the GfNotes record. */
enum { GF_PROC_NOTES_OFFSET = GF_PROC_DAMAGE_OFFSET + 24 };
static inline GfNotes gfProcNotes(const GifProc* proc) {
    GfNotes notes;
    memcpy(&notes, GF_BYTES_OF(proc) + GF_PROC_NOTES_OFFSET, sizeof notes);
    return notes;
}

/* A few words for an end, for messages; "unknown end" for a value not above. */
static inline const char* gfCodeEndName(int end) {
    switch (end) {
        case GF_END_NONE:
            return "not ended";
        case GF_END_CODE:
            return "end code";
        case GF_END_TERMINATOR:
            return "terminator without an end code";
        case GF_END_EARLY_CODE:
            return "early end code";
        case GF_END_EARLY_TERMINATOR:
            return "terminator before the last pixel";
        case GF_END_DATA_CUT:
            return "data cut";
        case GF_END_INVALID_CODE:
            return "invalid code";
        case GF_END_IMPOSSIBLE_CODE_SIZE:
            return "impossible minimum code size";
        case GF_END_TABLE_REFUSED:
            return "string table refused by the heap";
        default:
            return "unknown end";
    }
}

/* A few words for a note kind; "unknown note" for a value not above. */
static inline const char* gfNoteKindName(int kind) {
    switch (kind) {
        case GF_NOTE_SIGNATURE_VERSION:
            return "signature version other than 87a or 89a";
        case GF_NOTE_NO_BLOCK:
            return "a byte that opens no block: the file ends there";
        case GF_NOTE_NO_TRAILER:
            return "no trailer";
        case GF_NOTE_NO_PIXELS:
            return "image without pixels stepped over";
        case GF_NOTE_IMPOSSIBLE_CODE_SIZE:
            return "image of impossible minimum code size stepped over";
        case GF_NOTE_XMP_NO_TRAILER:
            return "XMP packet without its trailer";
        case GF_NOTE_LOOP_COUNTS:
            return "several loop counts";
        case GF_NOTE_XMP_NO_RANGE:
            return "XMP packet the stream could not open a range over";
        case GF_NOTE_WIDE_CODE_SIZE:
            return "image of minimum code size above 8";
        case GF_NOTE_SHORT_GRAPHIC_CONTROL:
            return "graphic control extension too short for its transparent index";
        default:
            return "unknown note";
    }
}

/* Host options read through the utility library. */
enum GfOption {
    GF_OPTION_LOCAL_BUF_KIB = 112,  /* UTGetGlobalOption, 16-byte buffer */
    GF_OPTION_REFUSE_ALL = 273246,  /* UTGetGlobalOption, 4 bytes: non-zero refuses */
    GF_OPTION_HEADER_ONLY = 338781, /* UTGetOption, 4 bytes: bit 0 */
};

/* Open flags in OpenInfo.flags: how an XMP packet in the file goes out at
 * each section start; with both set, as document properties. */
enum {
    GF_OPEN_XMP_AS_EMBED = 0x80,
    GF_OPEN_XMP_AS_PROPS = 0x100,
};

/* ---- records ---------------------------------------------------------- */

/* The image header handed to SOImageHeader: 13 little-endian 32-bit words.
 * Only kind GF_KIND_INDEXED is followed by a palette (SOPaletteBegin, one
 * SOPaletteEntry per colour, SOPaletteEnd). */
typedef struct GifBitmapHeader {
    uint32_t size; /* 52 */
    uint32_t kind; /* 8 indexed with palette; 4 (1 bit) or 2 without a colour table */
    uint32_t width;
    uint32_t height;
    uint32_t widthAgain;
    uint32_t planes;           /* GF_HEADER_PLANES */
    uint32_t bitsPerPixel;     /* 1, 4 or 8 */
    uint32_t reserved28;       /* GF_HEADER_RESERVED28 */
    uint32_t reserved32;       /* 0 */
    uint32_t reserved36;       /* 0 */
    uint32_t flags;            /* GF_HEADER_TRANSPARENT when transparentIndex is valid */
    uint32_t reserved44;       /* 0 */
    uint32_t transparentIndex; /* 0..255 */
} GifBitmapHeader;

enum { GF_HEADER_TRANSPARENT = 0x10 };
/* The fixed words of every header: one plane of packed indices, and the 1
 * hosts of this interface expect at byte 28. */
enum { GF_HEADER_PLANES = 1, GF_HEADER_RESERVED28 = 1 };
enum { GF_KIND_INDEXED = 8, GF_KIND_NO_TABLE_1BIT = 4, GF_KIND_NO_TABLE = 2 };

/* Bytes of the save record that VwGetData and VwSetData copy. It is opaque:
 * keep it as bytes. Put back before VwStreamRead, it resumes at the row after
 * the last one it had seen; before VwStreamSection, it names the image that
 * section starts. */
enum { GF_SAVE_SIZE = 96 };
/* The one word of it a host may read: bytes 0 to 3, little-endian, are the
 * stream position of the current image's descriptor (the byte after its ","),
 * so a host can find in the file the image a section delivers. */
enum { GF_SAVE_IMAGE_POS_OFFSET = 0 };
/* That word of a save record (GF_SAVE_SIZE bytes) VwGetData wrote. */
static inline uint32_t gfSaveImagePos(const void* save) {
    uint32_t position;
    memcpy(&position, GF_BYTES_OF(save) + GF_SAVE_IMAGE_POS_OFFSET, sizeof position);
    return position;
}

/* What VwStreamOpen writes into OpenInfo.flags and OpenInfo.result once the
 * file type is accepted; hosts of this interface expect these values. */
enum { GF_OPEN_INFO_FLAGS_OUT = 4, GF_OPEN_INFO_RESULT = 0x10100 };

/* The host's open-information record, passed to VwStreamOpen. */
typedef struct OpenInfo {
    uint32_t flags;  /* in: GF_OPEN_XMP_*; out: GF_OPEN_INFO_FLAGS_OUT */
    uint32_t result; /* out: GF_OPEN_INFO_RESULT */
    uint8_t unused[8];
    /* in: four words or null. The first three are the host's own (kept, never
     * read); the fourth is the option handle for UTGetOption, 0 for none. */
    const uint64_t* openWords;
    char typeName[4]; /* out: "GIF" */
} OpenInfo;

/* ---- the stream object ------------------------------------------------ */

typedef struct HostStream HostStream;

/* The range a sub-stream covers, handed to OpenRange. The filter asks for
 * one only for an XMP packet going out as document properties. */
typedef struct StreamRange {
    HostStream* parent;
    uint64_t start; /* first byte */
    uint64_t end;   /* one past the last byte */
} StreamRange;

/* The operations. Of their results the filter looks only at Tell's and
 * OpenRange's (0 = success); of Read only at *delivered, which is short at
 * the end of the stream. Positions are byte offsets from the stream's start. */
typedef int32_t (*HostStreamCloseFn)(HostStream* self); /* only sub-streams are closed by the filter */
typedef int32_t (*HostStreamReadFn)(HostStream* self, void* buffer, uint32_t count, uint32_t* delivered);
typedef int32_t (*HostStreamSeekFn)(HostStream* self, int16_t mode, uint32_t offset); /* GF_SEEK_* */
typedef int32_t (*HostStreamTellFn)(HostStream* self, uint32_t* position);
/* No object first: the parent comes in range->parent; *out receives the sub-stream. */
typedef int32_t (*HostStreamOpenRangeFn)(HostStream** out, uint32_t kind, const StreamRange* range, uint32_t flag);

enum { GF_SEEK_FROM_START = 0, GF_SEEK_FORWARD = 1 };
enum { GF_RANGE_KIND = 8, GF_RANGE_FLAG = 1 };

/* A stream object begins with its operations, one pointer-sized word each;
 * the host's own state may follow. The filter never closes the stream it is
 * given, and reads at most 4608 bytes at a time. */
struct HostStream {
    HostStreamCloseFn Close;         /* word 0 */
    HostStreamReadFn Read;           /* word 1 */
    void* reserved2;                 /* word 2 */
    HostStreamSeekFn Seek;           /* word 3 */
    HostStreamTellFn Tell;           /* word 4 */
    void* reserved5;                 /* word 5 */
    HostStreamOpenRangeFn OpenRange; /* word 6 */
};

/* The host's stream handle, first argument of the stream entry points: the
 * filter uses only its fourth word. */
typedef struct StreamHandleBlock {
    void* reserved[3];
    HostStream* stream;
} StreamHandleBlock;
typedef StreamHandleBlock* StreamHandle;

/* ---- output routines -------------------------------------------------- */

/* Every routine takes User1 and User2 (from VwSetUser) as its last two
 * arguments. VwSetSoRtn takes any of the types below cast to SORoutine; the
 * filter calls it back through its own type. A routine not registered is
 * simply not called. */
typedef void (*SORoutine)(void);

typedef void (*SOPutCodeFn)(uint16_t code, uint64_t user1, uint64_t user2);
/* After GF_BREAK_ROW answer 0 to have the same VwStreamRead go on with the
 * next row, anything else to have it return (the next call delivers the next
 * row). Answer non-zero to GF_BREAK_NEXT_IMAGE and GF_BREAK_END_OF_FILE. */
typedef int16_t (*SOBreakFn)(uint16_t breakCode, uint32_t zero, uint64_t user1, uint64_t user2);
/* The filter passes GF_SECTION_INFO, 0, 0 once per section, before the image
 * header. The word is the same for every section and says nothing of the
 * image: a host may check it, and finds the image in SOImageHeader. */
enum { GF_SECTION_INFO = 4 };
typedef void (*SOSectionInfoFn)(uint32_t sectionInfo, uint32_t zero1, uint32_t zero2, uint64_t user1, uint64_t user2);
/* Must not return: leave the entry-point call, e.g. with longjmp to a
 * setjmp made before it. Close the stream afterwards as usual. */
typedef void (*SOAbortFn)(uint32_t code, uint64_t user1, uint64_t user2);
typedef void (*SOImageHeaderFn)(const GifBitmapHeader* header, uint64_t user1, uint64_t user2);
typedef void (*SOPaletteBeginFn)(uint64_t user1, uint64_t user2);
typedef void (*SOPaletteEntryFn)(uint32_t red, uint32_t green, uint32_t blue, uint64_t user1, uint64_t user2);
typedef void (*SOPaletteEndFn)(uint64_t user1, uint64_t user2);
/* One row, top to bottom (interlaced images too), valid during the call:
 * (width * bitsPerPixel + 7) / 8 bytes, the first pixel in the high bits. */
typedef void (*SORowDataFn)(const uint8_t* row, uint64_t user1, uint64_t user2);
typedef void (*SOMarkBeginFn)(uint32_t kind, uint32_t id, const void* data, uint64_t user1, uint64_t user2);
typedef void (*SOMarkEndFn)(uint32_t kind, uint32_t id, uint64_t user1, uint64_t user2);
/* The filter passes GF_PROPERTY_VALUE_KIND, 0 and a GF_PROPERTY_* id. */
typedef void (*SOValueKindFn)(uint32_t valueKind, uint32_t zero, uint32_t propertyId, uint64_t user1, uint64_t user2);
typedef void (*SOValueDataFn)(uint32_t count, uint32_t zero, const void* data, uint64_t user1, uint64_t user2);
typedef void (*SOEmbedOpenFn)(uint32_t* id, uint64_t user1, uint64_t user2);
/* GF_XMP_ATTR_POSITION carries GF_XMP_POSITION_VALUE_KIND, the packet's
 * position and its length; GF_XMP_ATTR_SECOND 0, 0, 0. */
typedef void (*SOEmbedAttrFn)(uint32_t attribute, uint32_t valueKind, uint32_t position, uint32_t length,
                              uint64_t user1, uint64_t user2);
typedef void (*SOEmbedPutFn)(uint32_t id, uint32_t zero, uint64_t user1, uint64_t user2);
typedef void (*SOSectionKindFn)(uint32_t kind, uint64_t user1, uint64_t user2);

/* Ids of the routines the filter calls, for VwSetSoRtn. Ids run from 1 to
 * GF_ROUTINE_ID_MAX; the filter files them in GF_SLOT_COUNT slots of its own. */
enum GfRoutineId {
    SO_PUT_CODE = 2,
    SO_BREAK = 5,
    SO_SECTION_INFO = 18,
    SO_ABORT = 20,
    SO_IMAGE_HEADER = 26,
    SO_PALETTE_BEGIN = 27,
    SO_PALETTE_ENTRY = 28,
    SO_PALETTE_END = 29,
    SO_ROW_DATA = 30,
    SO_MARK_BEGIN = 49,
    SO_MARK_END = 50,
    SO_VALUE_KIND = 61,
    SO_VALUE_DATA = 62,
    SO_EMBED_OPEN = 96,
    SO_EMBED_ATTR = 99,
    SO_EMBED_PUT = 123,
    SO_SECTION_KIND = 142,
};
enum { GF_ROUTINE_ID_MAX = 144, GF_SLOT_COUNT = 144 };

/* The slot the filter files routine `id` (1..GF_ROUTINE_ID_MAX) in, 0 to
 * GF_SLOT_COUNT - 1, or GF_NO_SLOT for ids 119 and 120, which it ignores, and
 * ids out of range. The table of slots is shared with the host's
 * format-utility library: XMPSPutDocPropsImp is handed it and calls through
 * it by this order. Ids come in runs that keep their order: from `first` to
 * `last` they sit at id + `delta`. */
enum { GF_NO_SLOT = -1 };
#if defined(__cplusplus) && __cplusplus >= 201402L
#define GF_SLOT_CONSTEXPR constexpr
#else
#define GF_SLOT_CONSTEXPR
#endif
static inline GF_SLOT_CONSTEXPR int gfSlotForId(int id) {
    const struct {
        int first, last, delta;
    } runs[] = {
        {1, 1, -1},       {2, 26, 4},      {27, 30, 6},      {31, 35, 11},    {36, 69, 12},     {70, 75, 13},
        {76, 103, 14},    {104, 104, -57}, {105, 108, 13},   {109, 112, -71}, {113, 113, -76},  {114, 114, -25},
        {115, 118, 7},    {121, 121, 7},   {122, 122, -40},  {123, 128, 6},   {129, 129, -126}, {130, 130, 5},
        {131, 132, -127}, {133, 134, 3},   {135, 136, -104}, {137, 137, 1},   {138, 139, -137}, {140, 140, -1},
        {141, 142, 0},    {143, 143, -3},  {144, 144, -1},
    };
    for (size_t i = 0; i < sizeof runs / sizeof runs[0]; ++i)
        if (id >= runs[i].first && id <= runs[i].last) return id + runs[i].delta;
    return GF_NO_SLOT;
}
#undef GF_SLOT_CONSTEXPR

/* Constants that travel with the calls. */
enum {
    GF_SECTION_KIND_BITMAP = 0x8000,
    GF_PROPERTY_WIDTH = 235,
    GF_PROPERTY_HEIGHT = 236,
    GF_PROPERTY_BITS_PER_PIXEL = 237,
    GF_PROPERTY_VALUE_KIND = 2,     /* SOValueKind's valueKind for each of the three properties */
    GF_XMP_ATTR_POSITION = 193,     /* SOEmbedAttr(193, 8, position, length) */
    GF_XMP_POSITION_VALUE_KIND = 8, /* valueKind of GF_XMP_ATTR_POSITION: a position and a length */
    GF_XMP_ATTR_SECOND = 194,       /* SOEmbedAttr(194, 0, 0, 0) */
};
#define GF_MARK_PROPERTY 0xA0010004u
#define GF_MARK_PROPERTY_CODES 0xA0100000u
#define GF_MARK_DOC_PROPS 0x80400000u
#define GF_MARK_DOC_PROPS_ID 0x10000000u

/* ---- entry points ----------------------------------------------------- */

/* fileType is GF_FILTER_ID; result a GfOpenStatus. After a status other than
 * GF_OPEN_OK nothing is held and VwStreamClose is not needed. */
typedef int16_t (*VwStreamOpenFn)(StreamHandle handle, int16_t fileType, void* unused, OpenInfo* info, GifProc* proc);
typedef int16_t (*VwStreamSectionFn)(StreamHandle handle, GifProc* proc);
typedef int16_t (*VwStreamReadFn)(StreamHandle handle, GifProc* proc);
typedef void (*VwStreamCloseFn)(StreamHandle handle, GifProc* proc);
GF_ANY_ARGS_BEGIN
typedef int16_t (*VwDoSpecialFn)(GF_ANY_ARGS); /* does nothing, returns 0 */
GF_ANY_ARGS_END
typedef int32_t (*VwGetInfoFn)(void* buffer, uint16_t item);
typedef void (*VwGetDataFn)(void* saveBuffer, GifProc* proc);
typedef void (*VwSetDataFn)(const void* saveBuffer, GifProc* proc);
/* Also resets every routine slot: register routines after it. */
typedef void (*VwLocalUpFn)(uint64_t hostValue, GifLocal** local, GifProc* proc);
typedef void (*VwLocalDownFn)(GifLocal* local, uint64_t* hostValue); /* gives hostValue back */
typedef GifProc* (*VwAllocProcFn)(void);
typedef void (*VwFreeProcFn)(GifProc* proc);
typedef void (*VwSetUserFn)(uint64_t user1, uint64_t user2, GifProc* proc);
typedef void (*VwSetSoRtnFn)(int16_t id, SORoutine routine, GifProc* proc);
GF_ANY_ARGS_BEGIN
typedef void (*SODummyFn)(GF_ANY_ARGS);
GF_ANY_ARGS_END

/* The entry table the host hands to VwGetRtns: 36 pointer-sized positions. */
enum {
    VW_STREAM_OPEN = 0,
    VW_STREAM_SECTION = 1,
    VW_STREAM_READ = 2,
    VW_DO_SPECIAL_3 = 3,
    VW_DO_SPECIAL_4 = 4,
    VW_GET_INFO = 5,
    VW_GET_DATA = 6,
    VW_SET_DATA = 7,
    VW_LOCAL_UP = 8,
    VW_LOCAL_DOWN = 9,
    VW_ALLOC_PROC = 10,
    VW_FREE_PROC = 11,
    VW_SET_USER = 12,
    VW_SET_SO_RTN = 13,
    VW_STREAM_CLOSE = 14,
    VW_SO_DUMMY = 17,
    VW_DO_SPECIAL_18 = 18,
    VW_RTNS_COUNT = 36,
};
typedef struct VwRtns {
    void* entry[VW_RTNS_COUNT];
} VwRtns;

/* The one entry point found by name. Positions a version does not write keep
 * what the host put there: start from a zeroed table. */
typedef void (*VwGetRtnsFn)(VwRtns* table, uint16_t version);

/* Stores `address` (a VwRtns position, or what dlsym returned) into the
 * function pointer at `fn`: ISO C has no conversion from void* to a function
 * pointer, and POSIX makes the two the same size, so the bytes are copied.
 *   VwAllocProcFn allocProc; gfToFunction(&allocProc, table.entry[VW_ALLOC_PROC]); */
static inline void gfToFunction(void* fn, void* address) { memcpy(fn, &address, sizeof address); }

/* Information items answered by VwGetInfo, each a constant written at the
 * start of the buffer (12 bytes are enough for any). The RESERVED items
 * answer the fixed values in their comments, which hosts of this interface
 * expect; the filter gives them no meaning of its own. */
enum GfInfoItem {
    GF_INFO_SAVE_SIZE = 1,              /* 16-bit: bytes of the save record, GF_SAVE_SIZE */
    GF_INFO_STATE_SIZE = 2,             /* 16-bit: bytes of the stream state at the head of GifProc */
    GF_INFO_HEADER_SIZE = 3,            /* 16-bit: sizeof(GifBitmapHeader) */
    GF_INFO_HEADER_FLAGS_OFFSET = 4,    /* 16-bit: byte position in GifProc of the image header's flags */
    GF_INFO_HOST_WORDS_OFFSET = 5,      /* 16-bit: byte position in GifProc of the open words kept */
    GF_INFO_RESERVED_6 = 6,             /* 16-bit: GF_INFO_RESERVED_6_VALUE */
    GF_INFO_FILTER_ID = 7,              /* 16-bit: GF_FILTER_ID */
    GF_INFO_DATE = 8,                   /* 12 bytes: date stamp and a NUL */
    GF_INFO_TIME = 9,                   /* 9 bytes: time stamp and a NUL */
    GF_INFO_RESERVED_10 = 10,           /* 16-bit: 0 */
    GF_INFO_RESERVED_11 = 11,           /* 16-bit: 0 */
    GF_INFO_RESERVED_12 = 12,           /* 32-bit: GF_INFO_RESERVED_12_VALUE */
    GF_INFO_RESERVED_13 = 13,           /* 32-bit: 0 */
    GF_INFO_LAST = GF_INFO_RESERVED_13, /* items above it, and 0, are answered with 0 */
};
/* The fixed answers of the RESERVED items that are not 0. */
enum { GF_INFO_RESERVED_6_VALUE = 1, GF_INFO_RESERVED_12_VALUE = 0x12345678 };

#ifdef __cplusplus
}
#endif
#undef GF_ANY_ARGS
#undef GF_ANY_ARGS_BEGIN
#undef GF_ANY_ARGS_END
#undef GF_BYTES_OF

#endif

/* filterhost: our stand-in for the platform around the filter, and a driver.
 *
 * libfilterhost.so provides what the filter imports (platform_imports.h:
 * the utility library's option calls, the format-utility library's XMP call,
 * the process heap), stream objects over files and memory, and a driver that
 * loads a filter library and runs the host's calling order over a stream.
 * Its accounting and fault injection, for our own tests, are in
 * filterhost_testing.h. */
#ifndef GIFFILTER_FILTERHOST_H
#define GIFFILTER_FILTERHOST_H

#include "giffilter.h"
#include "platform_imports.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- document properties ---------------------------------------------- */

/* XMPSPutDocPropsImp reads the packet to its end and reports every value of
 * the properties below as one mark region, with no other routine:
 *
 *   SOMarkBegin(FH_MARK_DOC_PROP, property, &record, user1, user2)  id 49, SOMarkBeginFn
 *   SOMarkEnd(FH_MARK_DOC_PROP, property, user1, user2)             id 50, SOMarkEndFn
 *
 * `property` is an FhDocPropId and `record` an FhDocProp; the record and its
 * strings live only for the SOMarkBegin call. Properties come in FhDocPropId
 * order; the several values of one (creators, keywords) in the packet's order,
 * with index 0, 1, ...; empty values are left out. A language alternative
 * gives one value: its "x-default" item, else its first. Nothing is reported
 * unless both slots hold a routine other than null and the filter's SODummy,
 * which is never called through these signatures.
 *
 * A packet that does not parse whole (not well-formed, cut short) is taken
 * apart: each rdf:Description that parses on its own, or once closed where it
 * was cut short, is reported, and of one that still does not, each property
 * that does; the rest is skipped. */
#define FH_MARK_DOC_PROP 0x80400001u

typedef enum FhDocPropId {
    FH_DOCPROP_TITLE = 1,        /* dc:title, language alternative */
    FH_DOCPROP_DESCRIPTION = 2,  /* dc:description, language alternative */
    FH_DOCPROP_CREATOR = 3,      /* dc:creator, each of the sequence */
    FH_DOCPROP_SUBJECT = 4,      /* dc:subject, each keyword of the bag */
    FH_DOCPROP_RIGHTS = 5,       /* dc:rights, language alternative */
    FH_DOCPROP_CREATOR_TOOL = 6, /* xmp:CreatorTool */
    FH_DOCPROP_CREATE_DATE = 7,  /* xmp:CreateDate, as written (ISO 8601) */
    FH_DOCPROP_MODIFY_DATE = 8,  /* xmp:ModifyDate, as written */
    FH_DOCPROP_COUNT = 8,
} FhDocPropId;

typedef struct FhDocProp {
    uint32_t property; /* FhDocPropId; the mark id repeats it */
    uint32_t index;    /* 0, 1, ... among this property's values in the packet */
    uint32_t length;   /* bytes of value, the terminating NUL not counted */
    const char* name;  /* the property's XMP name: "dc:title" */
    const char* value; /* UTF-8, NUL-terminated */
} FhDocProp;

/* ---- options ---------------------------------------------------------- */

/* A store holds a 32-bit value per option id; an id without a value is
 * unreadable. The global store answers UTGetGlobalOption; any other store's
 * address, as a 64-bit handle, answers UTGetOption. */
typedef struct FhOptions FhOptions;
FhOptions* fhGlobalOptions(void);
FhOptions* fhOptionsNew(void);
void fhOptionsFree(FhOptions* store);
void fhOptionsSet(FhOptions* store, uint32_t id, uint32_t value);
void fhOptionsUnset(FhOptions* store, uint32_t id); /* makes it unreadable */
void fhOptionsClear(FhOptions* store);              /* every id unreadable */

/* ---- streams ---------------------------------------------------------- */

/* Stream objects; each is closed with its own Close operation. */
HostStream* fhStreamFromFile(const char* path);                /* null if it cannot be opened */
HostStream* fhStreamFromMemory(const void* data, size_t size); /* borrows data: keep it alive */

/* ---- loading a filter ------------------------------------------------- */

typedef struct FhFilter FhFilter;
/* dlopen()s the library and calls its VwGetRtns with `version`. On failure
 * returns null and writes a one-line reason into error. */
FhFilter* fhFilterLoad(const char* path, uint16_t version, char* error, size_t errorSize);
void fhFilterUnload(FhFilter* filter);
/* Wraps an entry table the caller already holds (a filter linked into the
 * program, or a stand-in in tests) so that sessions can drive it; the table
 * is copied. fhFilterUnload then frees the wrapper and unloads nothing. */
FhFilter* fhFilterFromRoutines(const VwRtns* routines);
const VwRtns* fhFilterRoutines(const FhFilter* filter);
/* libgiffilter.so in the directory libfilterhost.so was loaded from. */
const char* fhDefaultFilterPath(void);

/* ---- one output routine call, as the driver saw it -------------------- */

typedef struct FhCall {
    uint16_t id;       /* routine id, SO_BREAK etc. */
    const char* name;  /* "SOBreak" */
    uint32_t argCount; /* arguments before User1, User2 */
    uint64_t args[6];  /* those arguments; addresses as numbers */
    const void* data;  /* the address argument, where the routine takes one */
} FhCall;

/* ---- a session: one instance driven call by call ---------------------- */

enum FhBreakPolicy {
    FH_BREAKS_CONTINUE = 0,  /* answer 0 to code 8, 1 to codes 2 and 3 */
    FH_BREAKS_STOP_EACH = 1, /* answer 1 to every break */
};

typedef struct FhParams {
    uint32_t openFlags; /* OpenInfo flags: GF_OPEN_XMP_* */
    int headerOnly;     /* option 338781 = 1 for this stream */
    int noOpenWords;    /* pass no open-word block (no option handle) */
    int breakPolicy;    /* FhBreakPolicy */
    int abortReturns;   /* SOAbort returns into the filter instead of leaving it */
    /* Optional: sees every output call; for SOBreak its result is the answer
     * (the second argument is what the break policy would answer); for SOAbort
     * a non-zero result leaves the call even when abortReturns is set. */
    int16_t (*onCall)(void* ctx, const FhCall* call, int16_t policyAnswer);
    void* ctx;
    int discardRows; /* fhDecode keeps no rows (FhImage.rows stays null): constant memory */
} FhParams;

typedef struct FhSession FhSession;

/* Entry-point results of a session call. */
enum FhCallResult {
    FH_CALL_OK = 0,
    FH_CALL_ABORTED = 1, /* SOAbort left the call; see fhSessionAbortCode */
};

/* VwAllocProc, VwLocalUp, every routine registered, VwSetUser. Null when the
 * instance could not be made. */
FhSession* fhSessionBegin(const FhFilter* filter, const FhParams* params);
/* VwStreamOpen over `stream` (not owned); *status receives its result. */
int fhSessionOpen(FhSession* s, HostStream* stream, int16_t fileType, int16_t* status);
int fhSessionSection(FhSession* s);
int fhSessionRead(FhSession* s);
void fhSessionClose(FhSession* s);
void fhSessionGetData(FhSession* s, void* save96);
void fhSessionSetData(FhSession* s, const void* save96);
/* VwLocalDown, VwFreeProc, and frees the session. */
void fhSessionEnd(FhSession* s);

uint16_t fhSessionLastBreak(const FhSession* s); /* code of the latest SOBreak, 0 if none */
uint32_t fhSessionAbortCode(const FhSession* s); /* code of the latest SOAbort, 0 if none */
/* The byte at GF_PROC_FATAL_CAUSE_OFFSET of the instance: for our filter the
 * GfFatalCause of the latest fatal condition, 0 if none. */
uint32_t fhSessionFatalCause(const FhSession* s);
/* The GfDamage record at GF_PROC_DAMAGE_OFFSET of the instance: the current
 * image's, complete once its section's last break went out. */
GfDamage fhSessionDamage(const FhSession* s);
/* The notes of the stream opened last, each once, in the order they were
 * made: the session reads the filter's GfNotes ring after every call. Valid
 * until the next fhSessionOpen or fhSessionEnd; *count receives how many. */
const GfNote* fhSessionNotes(const FhSession* s, uint32_t* count);
GifProc* fhSessionProc(const FhSession* s);

/* ---- decoding a whole stream ------------------------------------------ */

typedef struct FhImage {
    GifBitmapHeader header; /* as SOImageHeader gave it */
    uint32_t paletteSize;   /* SOPaletteEntry calls */
    uint8_t palette[768];   /* r, g, b per entry */
    uint32_t rowBytes;      /* (width * bitsPerPixel + 7) / 8 */
    uint32_t rowsDelivered;
    uint8_t* rows;      /* height * rowBytes, display order; rows never delivered are 0 */
    uint16_t endBreak;  /* the break that ended the section (2 or 3), 0 if none */
    uint32_t abortCode; /* non-zero when SOAbort ended this section */
    int hasEmbeddedXmp; /* SOEmbedAttr 193 seen in this section */
    uint32_t xmpPos, xmpLen;
    /* Document properties reported in this section (FH_MARK_DOC_PROP marks),
     * in their order; the strings are the document's own copies. */
    uint32_t docPropCount;
    FhDocProp* docProps;
    /* 1 interlaced, 0 not, -1 unknown: no call tells a host, so the driver reads
     * the descriptor's flags from the stream at descriptorPos. */
    int interlaced;
    /* Where the image's descriptor begins, the byte after its ",": the save
     * record's word at GF_SAVE_IMAGE_POS_OFFSET when the section started. */
    uint32_t descriptorPos;
    /* How the image's code stream ended and what it held, as the filter's
     * GfDamage record stood when the section's reads stopped. */
    GfDamage damage;
    /* The save record as VwGetData gave it right after the section start: put
     * back before VwStreamSection on any instance opened over the same bytes,
     * it starts this image again. */
    uint8_t sectionRecord[GF_SAVE_SIZE];
} FhImage;

typedef struct FhDocument {
    int16_t openStatus;
    uint32_t imageCount;
    FhImage* images;
    uint32_t abortCode; /* non-zero when any call was aborted */
    uint32_t noteCount; /* the walk's leniencies in the file (fhSessionNotes) */
    GfNote* notes;
} FhDocument;

/* Runs the whole calling order: open, every section with its reads, close.
 * Returns 0 when the stream opened and ended without an abort. */
int fhDecode(const FhFilter* filter, HostStream* stream, const FhParams* params, FhDocument* out);
void fhDocumentFree(FhDocument* doc); /* images, their rows and document properties */

#ifdef __cplusplus
}
#endif

#endif

/* A minimal host: loads the filter with dlopen, serves a GIF file from memory
 * through a stream object of its own, and prints each image's size and a
 * checksum of its rows. It needs nothing but giffilter.h.
 * Usage: minimal_host FILE.gif [FILTER.so] */
#include <dlfcn.h>
#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <giffilter/giffilter.h>

#ifndef GIFFILTER_FILTER /* the build passes the installed filter's path */
#define GIFFILTER_FILTER "libgiffilter.so"
#endif

/* A stream object over a memory buffer: the operation words, then our state. */
typedef struct MemStream {
    HostStream ops;
    const uint8_t* data;
    uint32_t size, pos;
} MemStream;

static int32_t memClose(HostStream* s) { (void)s; return 0; }
static int32_t memRead(HostStream* s, void* buffer, uint32_t count, uint32_t* delivered) {
    MemStream* m = (MemStream*)s;
    uint32_t left = m->pos < m->size ? m->size - m->pos : 0;
    *delivered = count < left ? count : left;
    if (*delivered > 0) memcpy(buffer, m->data + m->pos, *delivered);
    m->pos += *delivered;
    return 0;
}
static int32_t memSeek(HostStream* s, int16_t mode, uint32_t offset) {
    MemStream* m = (MemStream*)s;
    m->pos = (mode == GF_SEEK_FROM_START ? 0 : m->pos) + offset;
    return 0;
}
static int32_t memTell(HostStream* s, uint32_t* position) {
    *position = ((MemStream*)s)->pos;
    return 0;
}
/* Asked for only with GF_OPEN_XMP_AS_PROPS, which this host does not set. */
static int32_t memOpenRange(HostStream** out, uint32_t kind, const StreamRange* range, uint32_t flag) {
    (void)out, (void)kind, (void)range, (void)flag;
    return 1;
}

/* What the output routines fill; VwSetUser hands its address back as user1. */
typedef struct Host {
    jmp_buf abort; /* SOAbort leaves the filter through this */
    uint32_t width, height, bitsPerPixel, rowBytes, rows, checksum;
    uint16_t lastBreak;
} Host;
#define HOST(user1) ((Host*)(uintptr_t)(user1))

static void onImageHeader(const GifBitmapHeader* h, uint64_t user1, uint64_t user2) {
    Host* host = HOST(user1);
    (void)user2;
    host->width = h->width;
    host->height = h->height;
    host->bitsPerPixel = h->bitsPerPixel;
    host->rowBytes = (h->width * h->bitsPerPixel + 7) / 8;
    host->rows = 0;
    host->checksum = 2166136261u; /* FNV-1a over every row byte */
}
static void onRowData(const uint8_t* row, uint64_t user1, uint64_t user2) {
    Host* host = HOST(user1);
    (void)user2;
    for (uint32_t i = 0; i < host->rowBytes; ++i) host->checksum = (host->checksum ^ row[i]) * 16777619u;
    ++host->rows;
}
static int16_t onBreak(uint16_t code, uint32_t zero, uint64_t user1, uint64_t user2) {
    (void)zero, (void)user2;
    HOST(user1)->lastBreak = code;
    return code == GF_BREAK_ROW ? 0 : 1; /* 0: the same VwStreamRead goes on with the next row */
}
static void onAbort(uint32_t code, uint64_t user1, uint64_t user2) {
    (void)user2;
    longjmp(HOST(user1)->abort, (int)code);
}

static uint8_t* readFile(const char* path, uint32_t* size) {
    FILE* f = fopen(path, "rb");
    uint8_t* data = NULL;
    long length;
    if (f == NULL) return NULL;
    if (fseek(f, 0, SEEK_END) == 0 && (length = ftell(f)) >= 0 && fseek(f, 0, SEEK_SET) == 0 &&
        (data = malloc((size_t)length + 1)) != NULL && fread(data, 1, (size_t)length, f) == (size_t)length) {
        *size = (uint32_t)length;
    } else {
        free(data);
        data = NULL;
    }
    fclose(f);
    return data;
}

/* The entry points this host calls, from the table VwGetRtns fills. */
typedef struct Filter {
    VwAllocProcFn allocProc;
    VwLocalUpFn localUp;
    VwSetSoRtnFn setSoRtn;
    VwSetUserFn setUser;
    VwStreamOpenFn streamOpen;
    VwStreamSectionFn streamSection;
    VwStreamReadFn streamRead;
    VwStreamCloseFn streamClose;
    VwLocalDownFn localDown;
    VwFreeProcFn freeProc;
} Filter;

static int loadFilter(const char* path, Filter* f) {
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    VwGetRtnsFn getRtns = NULL;
    VwRtns table;
    if (library == NULL) {
        fprintf(stderr, "%s\n", dlerror());
        return 0;
    }
    gfToFunction(&getRtns, dlsym(library, "VwGetRtns")); /* the one name looked up */
    if (getRtns == NULL) return 0;
    memset(&table, 0, sizeof table);
    getRtns(&table, GF_INTERFACE_VERSION);
    gfToFunction(&f->allocProc, table.entry[VW_ALLOC_PROC]);
    gfToFunction(&f->localUp, table.entry[VW_LOCAL_UP]);
    gfToFunction(&f->setSoRtn, table.entry[VW_SET_SO_RTN]);
    gfToFunction(&f->setUser, table.entry[VW_SET_USER]);
    gfToFunction(&f->streamOpen, table.entry[VW_STREAM_OPEN]);
    gfToFunction(&f->streamSection, table.entry[VW_STREAM_SECTION]);
    gfToFunction(&f->streamRead, table.entry[VW_STREAM_READ]);
    gfToFunction(&f->streamClose, table.entry[VW_STREAM_CLOSE]);
    gfToFunction(&f->localDown, table.entry[VW_LOCAL_DOWN]);
    gfToFunction(&f->freeProc, table.entry[VW_FREE_PROC]);
    return 1; /* the library stays loaded until the process ends */
}

static Host host; /* static: written between setjmp and a longjmp */

/* Open, every section with its rows, close. 0 when the file was read to its end. */
static int readStream(const Filter* f, StreamHandle handle, GifProc* proc, const char* name) {
    OpenInfo info;
    memset(&info, 0, sizeof info); /* no XMP wanted, no option handle */
    int16_t opened = f->streamOpen(handle, GF_FILTER_ID, NULL, &info, proc);
    if (opened != GF_OPEN_OK) {
        fprintf(stderr, "%s: not opened, status %d\n", name, opened);
        return 1; /* nothing is held: no VwStreamClose */
    }
    int status = 0;
    if (setjmp(host.abort) == 0) {
        for (unsigned image = 0;; ++image) {
            f->streamSection(handle, proc); /* header and palette; the rows follow */
            do {
                host.lastBreak = 0;
                f->streamRead(handle, proc);
            } while (host.lastBreak == GF_BREAK_ROW); /* we never pause, but a host may */
            printf("image %u: %ux%u, %u bpp, %u rows, fnv1a %08x\n", image, host.width, host.height,
                   host.bitsPerPixel, host.rows, host.checksum);
            if (host.lastBreak != GF_BREAK_NEXT_IMAGE) break; /* 2: the file has ended */
        }
    } else {
        fprintf(stderr, "%s: aborted\n", name);
        status = 1;
    }
    f->streamClose(handle, proc); /* after an abort too */
    return status;
}

int main(int argc, char** argv) {
    uint32_t size = 0;
    uint8_t* data = argc > 1 ? readFile(argv[1], &size) : NULL;
    Filter f;
    if (data == NULL) {
        fprintf(stderr, "usage: minimal_host FILE.gif [FILTER.so]\n");
        return 2;
    }
    if (!loadFilter(argc > 2 ? argv[2] : GIFFILTER_FILTER, &f)) return 1;

    /* One instance: routines are registered after VwLocalUp, which resets them. */
    GifLocal* local = NULL;
    GifProc* proc = f.allocProc();
    if (proc == NULL) return 1;
    f.localUp(0, &local, proc);
    f.setSoRtn(SO_IMAGE_HEADER, (SORoutine)onImageHeader, proc);
    f.setSoRtn(SO_ROW_DATA, (SORoutine)onRowData, proc);
    f.setSoRtn(SO_BREAK, (SORoutine)onBreak, proc);
    f.setSoRtn(SO_ABORT, (SORoutine)onAbort, proc);
    f.setUser((uint64_t)(uintptr_t)&host, 0, proc);

    MemStream stream = {{memClose, memRead, NULL, memSeek, memTell, NULL, memOpenRange}, data, size, 0};
    StreamHandleBlock handle = {{NULL, NULL, NULL}, &stream.ops};
    int status = readStream(&f, &handle, proc, argv[1]);

    uint64_t hostValue = 0;
    if (local != NULL) f.localDown(local, &hostValue);
    f.freeProc(proc);
    free(data);
    return status;
}

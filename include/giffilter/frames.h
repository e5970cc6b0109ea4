/* frames: each image's pixels and the animation's composed RGBA frames, for
 * programs that would otherwise run the filter and composite themselves.
 *
 * Both come from a document (document.h) opened with its decode (not
 * GfdOptions.blocksOnly). Such a document keeps a copy of the file's bytes,
 * its filter, and each section's save record as VwGetData gives it right
 * after the section start. Image k is decoded again on its own from that
 * record: a filter instance opened over the bytes, record k put back, then
 * VwStreamSection and the reads, through the host layer's session. No image
 * before k is decoded for it.
 *
 * Frames. Frame k is the canvas as it shows once image k is drawn over what
 * the images before it left there:
 *   - the canvas is the logical screen, or, when the screen is 0 wide or high,
 *     the smallest rectangle from 0,0 that holds every image;
 *   - it starts fully transparent (0, 0, 0, 0): the background colour is not
 *     painted, as browsers ignore it;
 *   - an image is drawn at its place, clipped to the canvas; its pixels of the
 *     transparent index the filter delivers (GfdImage.transparent, whatever the
 *     colour table), and its rows the filter never delivered (data cut short),
 *     leave what is below;
 *   - colours: the palette delivered with the image; an index past its end is
 *     opaque black; an image delivered without a palette shows its indices as
 *     grey levels (index * 255 / (2^bitsPerPixel - 1));
 *   - after frame k, image k's disposal applies: 2 clears its rectangle to
 *     transparent, 3 puts back the canvas as it was before image k was drawn,
 *     any other (0, 1, 4..7) leaves the image in place.
 * A frame owns its pixels; the frames held at once count against a budget.
 *
 * Threads: a document's pixels (gfdImagePixels) may be asked for from several
 * threads at once, each call decoding on a filter instance of its own over the
 * document's bytes, which are shared read-only, as its filter is. A GfdFrames
 * composes in order (on its workers, GfdFrameOptions.workers, it decodes
 * ahead) and is used by one thread at a time; the frames it gives
 * may be read and freed on any threads at once, and outlive it (not the
 * document: their image pointers are the document's). The budget's count is
 * the only thing its frames share, and it is atomic. */
#ifndef GIFFILTER_FRAMES_H
#define GIFFILTER_FRAMES_H

#include "document.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- one image's pixels ----------------------------------------------- */

typedef enum GfdLayout {
    GFD_LAYOUT_DELIVERED =
        0, /* rows as delivered: packed at bitsPerPixel (1, 4 or 8), the first pixel in the high bits */
    GFD_LAYOUT_INDICES = 1, /* one byte a pixel: the colour index */
    GFD_LAYOUT_RGBA = 2,    /* four bytes a pixel, coloured as frames are; the transparent index has alpha 0 */
} GfdLayout;

typedef struct GfdPixelRows {
    uint32_t image; /* gfdImage index */
    GfdLayout layout;
    uint32_t width, height;
    uint32_t bitsPerPixel;  /* of the delivered rows: 1, 4 or 8 */
    uint32_t rowBytes;      /* bytes of one row here */
    uint32_t rowsDelivered; /* rows the filter delivered; the rows after them are index 0 (in RGBA its colour) */
    uint32_t abortCode;     /* non-zero when SOAbort ended the decode (after rowsDelivered rows) */
    const uint8_t* rows;    /* height * rowBytes, top to bottom in display order (interlaced images too) */
} GfdPixelRows;

typedef struct GfdPixels GfdPixels;
/* Image k's pixels. GFD_ERROR_NOT_DELIVERED when the filter delivered no image
 * k (k past gfdInfo's imageCount, or GfdImage.decoded 0), GFD_ERROR_ARGUMENT
 * for a document opened blocksOnly. */
GfdStatus gfdImagePixels(const GfdDocument* doc, uint32_t k, GfdLayout layout, GfdPixels** out, GfdError* error);
const GfdPixelRows* gfdPixelRows(const GfdPixels* pixels);
void gfdPixelsFree(GfdPixels* pixels);

/* ---- the canvas ------------------------------------------------------- */

/* ImageMagick's limit too: a few bytes of GIF can declare 65535 x 65535. */
#define GFD_DEFAULT_MAX_CANVAS_SIDE 16384u
/* One frame of the largest canvas the default limit lets through. */
#define GFD_DEFAULT_FRAME_BUDGET ((uint64_t)1 << 30)

typedef struct GfdFrameOptions {
    uint32_t maxCanvasSide; /* a canvas wider or higher is refused; 0: GFD_DEFAULT_MAX_CANVAS_SIDE */
    /* The canvas is cut to the union of the images on it: frames show only
     * where some image lies, the limit then applies to that rectangle. */
    int clipCanvas;
    /* Bytes of the frames held at once (each width * height * 4); 0:
     * GFD_DEFAULT_FRAME_BUDGET. A GfdFrames also holds one canvas of its own
     * while it composes, and gfdFrame decodes the image it draws row by row. */
    uint64_t budgetBytes;
    /* Images decoded at once: with more than one, the images after the frame
     * asked for are decoded on that many threads while it is composed and
     * used, each on a filter instance of its own from its section's record;
     * each kept decode holds its image's part on the canvas, one byte a pixel.
     * The frames are the same to the byte. 0 or 1: each image is decoded as
     * its frame is composed, on the caller's thread. */
    uint32_t workers;
} GfdFrameOptions;

typedef struct GfdCanvas {
    uint32_t width, height; /* of every frame; 0 x 0 when no image lies on the screen */
    uint32_t left, top;     /* where the frames' first pixel lies on the logical screen (clipCanvas) */
    uint32_t screenWidth;   /* the canvas before any clip */
    uint32_t screenHeight;
    uint32_t frameCount; /* frame k for every image k the filter delivered: gfdInfo's imageCount */
} GfdCanvas;

/* The canvas the frames of `doc` would have, for any document (blocksOnly
 * too): GFD_ERROR_CANVAS_LIMIT, with a message naming the size and the limit,
 * when it is past the limit and some image is to be drawn on it. A null
 * `options` is all defaults. */
GfdStatus gfdCanvasOf(const GfdDocument* doc, const GfdFrameOptions* options, GfdCanvas* out, GfdError* error);

/* ---- composed frames -------------------------------------------------- */

typedef struct GfdFrames GfdFrames;
typedef struct GfdFrame GfdFrame;

/* Composes the frames of `doc`, which must outlive it and its frames. Fails as
 * gfdCanvasOf does, and with GFD_ERROR_ARGUMENT for a blocksOnly document. */
GfdStatus gfdFramesOpen(const GfdDocument* doc, const GfdFrameOptions* options, GfdFrames** out, GfdError* error);
const GfdCanvas* gfdFramesCanvas(const GfdFrames* frames);
/* Frame k: the next one in order costs one image's decode; any other is
 * composed again from the first frame (or from the last one given, when k
 * lies after it). GFD_ERROR_NOT_DELIVERED for an image the filter did not
 * deliver, GFD_ERROR_BUDGET when the frame would take the frames held past the
 * budget (nothing then changes: free some and ask again). */
GfdStatus gfdFrame(GfdFrames* frames, uint32_t k, GfdFrame** out, GfdError* error);
void gfdFramesFree(GfdFrames* frames);

typedef struct GfdFrameView {
    uint32_t index; /* k */
    uint32_t width, height;
    const uint8_t* rgba;   /* width * height * 4: red, green, blue, alpha, rows top to bottom; null for 0 x 0 */
    const GfdImage* image; /* image k: its placement, delay, disposal, damage */
    uint32_t rowsDrawn;    /* of image k's rows, those drawn: delivered and on the canvas */
    uint32_t abortCode;    /* non-zero when SOAbort ended image k's decode */
} GfdFrameView;
const GfdFrameView* gfdFrameView(const GfdFrame* frame);
/* Gives its bytes back to the budget; from any thread. */
void gfdFrameFree(GfdFrame* frame);

#ifdef __cplusplus
}
#endif

#endif

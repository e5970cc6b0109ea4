/* The same report as main.c through the host layer's frames API: each image
 * decoded again on its own from its section's record, then each frame as a
 * browser shows it, with the filter found beside libfilterhost.so. Prints the
 * filter's path and the frames on stderr.
 * Usage: layer_host FILE.gif */
#include <stdio.h>

#include <giffilter/frames.h>

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: layer_host FILE.gif\n");
        return 2;
    }
    fprintf(stderr, "filter %s\n", fhDefaultFilterPath());
    GfdDocument* doc = NULL;
    GfdError error;
    if (gfdOpenFile(argv[1], NULL, &doc, &error) != GFD_OK) { /* the filter loads for the document's life */
        fprintf(stderr, "%s: %s\n", argv[1], error.message);
        return 1;
    }
    const GfdInfo* info = gfdInfo(doc);
    int status = info->openStatus == GF_OPEN_OK && info->abortCode == 0 ? 0 : 1;
    for (uint32_t k = 0; k < info->imageCount; ++k) {
        GfdPixels* pixels = NULL;
        if (gfdImagePixels(doc, k, GFD_LAYOUT_DELIVERED, &pixels, &error) != GFD_OK) continue; /* not delivered */
        const GfdPixelRows* p = gfdPixelRows(pixels);
        uint32_t checksum = 2166136261u; /* FNV-1a over every delivered row byte */
        for (size_t b = 0; b < (size_t)p->rowsDelivered * p->rowBytes; ++b)
            checksum = (checksum ^ p->rows[b]) * 16777619u;
        printf("image %u: %ux%u, %u bpp, %u rows, fnv1a %08x\n", k, p->width, p->height, p->bitsPerPixel,
               p->rowsDelivered, checksum);
        gfdPixelsFree(pixels);
    }
    GfdFrames* frames = NULL;
    if (gfdFramesOpen(doc, NULL, &frames, &error) != GFD_OK) { /* a canvas past 16384 a side, say */
        fprintf(stderr, "%s: %s\n", argv[1], error.message);
        status = 1;
    }
    for (uint32_t k = 0; frames != NULL && k < gfdFramesCanvas(frames)->frameCount; ++k) {
        GfdFrame* frame = NULL;
        if (gfdFrame(frames, k, &frame, &error) != GFD_OK) continue; /* not delivered */
        const GfdFrameView* v = gfdFrameView(frame); /* v->rgba: width * height * 4 bytes */
        fprintf(stderr, "frame %u: %ux%u RGBA, %u ms, disposal %u\n", k, v->width, v->height, v->image->delay * 10u,
                v->image->disposal);
        gfdFrameFree(frame);
    }
    gfdFramesFree(frames);
    gfdFree(doc);
    return status;
}

/* The same report as main.c, through the host layer: fhDecode runs the whole
 * calling order over a file stream, with the filter found beside
 * libfilterhost.so. Prints the filter's path on stderr.
 * Usage: layer_host FILE.gif */
#include <stdio.h>
#include <string.h>

#include <giffilter/filterhost.h>

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: layer_host FILE.gif\n");
        return 2;
    }
    const char* path = fhDefaultFilterPath();
    fprintf(stderr, "filter %s\n", path);
    char error[512];
    FhFilter* filter = fhFilterLoad(path, GF_INTERFACE_VERSION, error, sizeof error);
    if (filter == NULL) {
        fprintf(stderr, "%s\n", error);
        return 1;
    }
    HostStream* stream = fhStreamFromFile(argv[1]);
    if (stream == NULL) {
        fprintf(stderr, "cannot open %s\n", argv[1]);
        return 1;
    }
    FhParams params;
    memset(&params, 0, sizeof params);
    FhDocument doc;
    int status = fhDecode(filter, stream, &params, &doc);
    for (uint32_t i = 0; i < doc.imageCount; ++i) {
        const FhImage* image = &doc.images[i];
        uint32_t checksum = 2166136261u; /* FNV-1a over every row byte */
        for (size_t b = 0; image->rows != NULL && b < (size_t)image->header.height * image->rowBytes; ++b)
            checksum = (checksum ^ image->rows[b]) * 16777619u;
        printf("image %u: %ux%u, %u bpp, %u rows, fnv1a %08x\n", i, image->header.width, image->header.height,
               image->header.bitsPerPixel, image->rowsDelivered, checksum);
    }
    fhDocumentFree(&doc);
    stream->Close(stream);
    fhFilterUnload(filter);
    return status == 0 ? 0 : 1;
}

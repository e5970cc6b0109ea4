/* header_values OUT: writes OUT, the Python module's _header.py: the numbers
 * and words of the public headers that the module uses, so that their one
 * home stays the headers. Run by the build; the module's records (_capi.py)
 * are checked against the same headers by its tests. */
#include <stdio.h>
#include <string.h>

#include "giffilter/frames.h"

/* Well past the last end; the loop keeps those that have words. */
enum { kEndsTried = 64 };

#define CONSTANT(name) fprintf(out, "%s = %lld\n", #name, (long long)(name))

int main(int argc, char** argv) {
    FILE* out = argc == 2 ? fopen(argv[1], "w") : NULL;
    if (out == NULL) {
        perror(argc == 2 ? argv[1] : "usage: header_values OUT");
        return 1;
    }
    fputs("# Written by the build (python/header_values.c) from giffilter.h, document.h and frames.h.\n", out);
    CONSTANT(GF_INTERFACE_VERSION);
    CONSTANT(GFD_VERSION);
    CONSTANT(GFD_DEFAULT_MAX_CANVAS_SIDE);
    CONSTANT(GFD_OK);
    CONSTANT(GFD_ERROR_ARGUMENT);
    CONSTANT(GFD_ERROR_SYSTEM);
    CONSTANT(GFD_ERROR_MEMORY);
    CONSTANT(GFD_ERROR_NOT_GIF);
    CONSTANT(GFD_ERROR_FILTER);
    CONSTANT(GFD_ERROR_NOT_DELIVERED);
    CONSTANT(GFD_ERROR_CANVAS_LIMIT);
    CONSTANT(GFD_ERROR_BUDGET);
    CONSTANT(GFD_LAYOUT_INDICES);
    CONSTANT(GFD_END_TRAILER);
    CONSTANT(GFD_END_CUT_IN_HEADER);
    CONSTANT(GFD_END_NO_BLOCK);
    CONSTANT(GFD_END_CUT_AT_BLOCK);
    CONSTANT(GFD_END_CUT_IN_EXTENSION);
    CONSTANT(GFD_END_CUT_IN_DESCRIPTOR);
    CONSTANT(GFD_END_CUT_IN_DATA);
    CONSTANT(GF_DAMAGE_CODES_FOLLOW);
    CONSTANT(GF_DAMAGE_DATA_FOLLOWS);

    /* Words no C string here holds a quote or backslash of, so they go out as they are. */
    const char* unknownEnd = gfCodeEndName(-1);
    fprintf(out, "UNKNOWN_END = \"%s\"\n", unknownEnd);
    fputs("# gfCodeEndName's words, by GfCodeEnd.\nCODE_END_WORDS = {\n", out);
    for (int end = 0; end < kEndsTried; ++end) {
        if (strcmp(gfCodeEndName(end), unknownEnd) != 0) fprintf(out, "    %d: \"%s\",\n", end, gfCodeEndName(end));
    }
    fputs("}\n", out);
    fprintf(out, "UNKNOWN_NOTE = \"%s\"\n", gfNoteKindName(0));
    fputs("# gfNoteKindName's words, by GfNoteKind.\nNOTE_KIND_WORDS = {\n", out);
    for (int kind = 1; kind <= GF_NOTE_KIND_MAX; ++kind) fprintf(out, "    %d: \"%s\",\n", kind, gfNoteKindName(kind));
    fputs("}\n", out);
    return fclose(out) == 0 ? 0 : 1;
}

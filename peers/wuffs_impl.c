/* Wuffs' implementation, base, GIF and LZW only, in its own translation unit:
 * it is third-party code, built without our warning flags, and linked into the
 * bench, the Wuffs conformance test and the fuzz targets only, never into the
 * libraries. */
#define WUFFS_IMPLEMENTATION
#include "wuffs-v0.4.c"

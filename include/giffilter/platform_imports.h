/* platform_imports: what the filter imports from the platform around it.
 *
 * The utility library's option calls, the format-utility library's XMP call
 * and the process heap. The filter leaves them undefined and they resolve at
 * load time from the host's libraries; libfilterhost.so provides them as our
 * stand-in for that platform. Usable from C11 and C++. */
#ifndef GIFFILTER_PLATFORM_IMPORTS_H
#define GIFFILTER_PLATFORM_IMPORTS_H

#include <stddef.h>
#include <stdint.h>

#include "giffilter.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Utility library. Result 0 when the option was read. */
int32_t UTGetGlobalOption(uint32_t id, void* value, uint32_t* size);
int32_t UTGetOption(uint64_t handle, uint32_t id, void* value, uint32_t* size);

/* Format-utility library: reports an XMP packet read from `packet` as
 * document properties through the routine table `slots` (the filter's, laid
 * out by gfSlotForId), as "document properties" in filterhost.h says.
 * Result: 0 when the packet parsed whole; 1 when it did not and only the
 * pieces that parse on their own were reported (perhaps none); -1 for a null
 * argument or no memory. The XMP toolkit reports each failed parse on
 * std::cerr; to keep quiet, the call mutes std::cerr (not stdio's stderr)
 * while it parses, for the whole process: a host that writes to std::cerr
 * from other threads meanwhile loses those lines, so such hosts write
 * diagnostics through stdio, as our tool does. */
int32_t XMPSPutDocPropsImp(HostStream* packet, SORoutine* slots, uint64_t user1, uint64_t user2);

/* The process heap. */
void* OSHeapAlloc(size_t size);
void* OSHeapRealloc(void* block, size_t size);
void OSHeapFree(void* block);

#ifdef __cplusplus
}
#endif

#endif

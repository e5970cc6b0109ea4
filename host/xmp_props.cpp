// The format-utility library's XMP call. For now it reports nothing; parsing
// the packet into document properties (with exempi) is a later issue.
#include "giffilter/filterhost.h"
#include "export.h"

FH_EXPORT int32_t XMPSPutDocPropsImp(HostStream* packet, SORoutine* slots, uint64_t user1, uint64_t user2) {
    (void)packet;
    (void)slots;
    (void)user1;
    (void)user2;
    return 0;
}

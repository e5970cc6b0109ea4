// VwGetRtns: fills the host's entry table; which positions it writes depends on the host's version.
#include "entry/entry_points.h"

namespace {

template <typename Fn>
void* Entry(Fn fn) {
    return reinterpret_cast<void*>(fn);
}

constexpr uint16_t kVersionWithSpecial18 = 19;
constexpr uint16_t kVersionNulling19To22 = 23;
constexpr uint16_t kVersionNulling23To33 = 30;

} // namespace

GF_EXPORT int16_t VwDoSpecial(...) { return 0; }

// Same routines under other names, for hosts that look them up by name.
GF_EXPORT int16_t VwStreamSeek(...) __attribute__((alias("VwDoSpecial")));
GF_EXPORT int16_t VwStreamTell(...) __attribute__((alias("VwDoSpecial")));

GF_EXPORT void VwGetRtns(VwRtns* table, uint16_t version) {
    if (table == nullptr) return;
    void** e = table->entry;
    e[34] = nullptr;
    e[35] = nullptr;
    if (version == 0) return;

    e[VW_STREAM_OPEN] = Entry(&VwStreamOpen);
    e[VW_STREAM_SECTION] = Entry(&VwStreamSection);
    e[VW_STREAM_READ] = Entry(&VwStreamRead);
    e[VW_DO_SPECIAL_3] = Entry(&VwDoSpecial);
    e[VW_DO_SPECIAL_4] = Entry(&VwDoSpecial);
    e[VW_GET_INFO] = Entry(&VwGetInfo);
    e[VW_GET_DATA] = Entry(&VwGetData);
    e[VW_SET_DATA] = Entry(&VwSetData);
    e[VW_LOCAL_UP] = Entry(&VwLocalUp);
    e[VW_LOCAL_DOWN] = Entry(&VwLocalDown);
    e[VW_ALLOC_PROC] = Entry(&VwAllocProc);
    e[VW_FREE_PROC] = Entry(&VwFreeProc);
    e[VW_SET_USER] = Entry(&VwSetUser);
    e[VW_SET_SO_RTN] = Entry(&VwSetSoRtn);
    e[VW_STREAM_CLOSE] = Entry(&VwStreamClose);
    e[15] = nullptr;
    e[16] = nullptr;
    e[VW_SO_DUMMY] = Entry(&SODummy);

    if (version >= kVersionWithSpecial18) e[VW_DO_SPECIAL_18] = Entry(&VwDoSpecial);
    if (version >= kVersionNulling19To22)
        for (int i = 19; i <= 22; ++i) e[i] = nullptr;
    if (version >= kVersionNulling23To33)
        for (int i = 23; i <= 33; ++i) e[i] = nullptr;
}

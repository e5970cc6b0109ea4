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

// Positions of the table no routine fills, nulled as the host's version asks.
struct Positions {
    int first, last;
};
constexpr Positions kAlwaysNulled{34, VW_RTNS_COUNT - 1}; // even for version 0
constexpr Positions kBeforeDummy{VW_STREAM_CLOSE + 1, VW_SO_DUMMY - 1};
constexpr Positions kNulledAtVersion23{VW_DO_SPECIAL_18 + 1, 22};
constexpr Positions kNulledAtVersion30{kNulledAtVersion23.last + 1, kAlwaysNulled.first - 1};

void Null(void** e, Positions p) {
    for (int i = p.first; i <= p.last; ++i) e[i] = nullptr;
}

} // namespace

GF_EXPORT int16_t VwDoSpecial(...) { return 0; }

// Same routines under other names, for hosts that look them up by name.
GF_EXPORT int16_t VwStreamSeek(...) __attribute__((alias("VwDoSpecial")));
GF_EXPORT int16_t VwStreamTell(...) __attribute__((alias("VwDoSpecial")));

GF_EXPORT void VwGetRtns(VwRtns* table, uint16_t version) {
    if (table == nullptr) return;
    void** e = table->entry;
    Null(e, kAlwaysNulled);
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
    Null(e, kBeforeDummy);
    e[VW_SO_DUMMY] = Entry(&SODummy);

    if (version >= kVersionWithSpecial18) e[VW_DO_SPECIAL_18] = Entry(&VwDoSpecial);
    if (version >= kVersionNulling19To22) Null(e, kNulledAtVersion23);
    if (version >= kVersionNulling23To33) Null(e, kNulledAtVersion30);
}

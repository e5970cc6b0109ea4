// The format-utility library's XMP call: reads the packet from its
// sub-stream and reports its document properties through the routine table
// the filter hands over, as filterhost.h lays out.
#include <dlfcn.h>

#include <algorithm>
#include <string>
#include <vector>

#include "export.h"
#include "xmp_packet.h"

namespace {

constexpr uint32_t kReadChunk = 64 * 1024;
// A packet is read to its end, but never past this: the rest is left unread.
constexpr size_t kMaxPacketBytes = 64u << 20;

constexpr int32_t kParsedWhole = 0;
constexpr int32_t kParsedInPieces = 1;
constexpr int32_t kFailed = -1;

std::string ReadPacket(HostStream* packet) {
    std::string text;
    std::vector<char> chunk(kReadChunk);
    while (text.size() < kMaxPacketBytes) {
        uint32_t got = 0;
        packet->Read(packet, chunk.data(), kReadChunk, &got);
        if (got == 0) break;
        text.append(chunk.data(), std::min(got, kReadChunk));
    }
    if (text.size() > kMaxPacketBytes) text.resize(kMaxPacketBytes);
    return text;
}

// The filter's SODummy takes any arguments and does nothing; it fills the
// slots the host did not register and is not to be called through a typed
// signature. It lives in the filter's library, which is found from the slot.
bool IsFilterDummy(SORoutine routine) {
    void* const address = reinterpret_cast<void*>(routine);
    if (void* global = dlsym(RTLD_DEFAULT, "SODummy"); global == address) return true;
    Dl_info info{};
    if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) return false;
    void* library = dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
    if (library == nullptr) return false;
    const bool dummy = dlsym(library, "SODummy") == address;
    dlclose(library);
    return dummy;
}

template <class Fn, int Id>
Fn RoutineFor(SORoutine* slots) {
    constexpr int slot = gfSlotForId(Id);
    static_assert(slot != GF_NO_SLOT);
    const SORoutine routine = slots[slot];
    if (routine == nullptr || IsFilterDummy(routine)) return nullptr;
    return reinterpret_cast<Fn>(routine);
}

} // namespace

FH_EXPORT int32_t XMPSPutDocPropsImp(HostStream* packet, SORoutine* slots, uint64_t user1, uint64_t user2) {
    if (packet == nullptr || packet->Read == nullptr || slots == nullptr) return kFailed;
    // The filter is built without exceptions: none may leave this call.
    try {
        const auto markBegin = RoutineFor<SOMarkBeginFn, SO_MARK_BEGIN>(slots);
        const auto markEnd = RoutineFor<SOMarkEndFn, SO_MARK_END>(slots);
        const std::string text = ReadPacket(packet);
        fh::xmp::PacketValues read;
        if (!fh::xmp::ReadDocValues(text, read)) return kFailed;
        if (markBegin != nullptr && markEnd != nullptr) {
            FhDocProp record{};
            for (size_t i = 0; i < read.values.size(); ++i) {
                const fh::xmp::DocValue& v = read.values[i];
                const bool sameAsPrevious = i > 0 && read.values[i - 1].property == v.property;
                record.index = sameAsPrevious ? record.index + 1 : 0;
                record.property = v.property;
                record.length = uint32_t(v.text.size());
                record.name = v.name;
                record.value = v.text.c_str();
                markBegin(FH_MARK_DOC_PROP, v.property, &record, user1, user2);
                markEnd(FH_MARK_DOC_PROP, v.property, user1, user2);
            }
        }
        return read.parsedWhole ? kParsedWhole : kParsedInPieces;
    } catch (...) {
        return kFailed; // no memory for the packet or its values
    }
}

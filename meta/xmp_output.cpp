// EmitXmp: the XMP packet the walker found, once per section, in the way the host chose at open.
#include "giffilter/platform_imports.h"
#include "meta/meta.h"
#include "sink/output_calls.h"

namespace meta {

namespace {

void EmitAsEmbeddedObject(uint32_t packetPos, uint32_t packetLen, const sink::HostRoutines& host) {
    uint32_t id = 0;
    out::EmbedOpen(host, &id);
    out::EmbedAttr(host, GF_XMP_ATTR_POSITION, GF_XMP_POSITION_VALUE_KIND, packetPos, packetLen);
    out::EmbedAttr(host, GF_XMP_ATTR_SECOND, 0, 0, 0);
    out::EmbedPut(host, id, 0);
}

// The host's library parses the packet from a sub-stream and reports it through our routine table.
bool EmitAsDocumentProperties(HostStream* parent, uint32_t packetPos, uint32_t packetLen, sink::HostRoutines& host) {
    if (parent == nullptr || parent->OpenRange == nullptr) return false;
    const StreamRange range{parent, packetPos, uint32_t(packetPos + packetLen)};
    HostStream* packet = nullptr;
    if (parent->OpenRange(&packet, GF_RANGE_KIND, &range, GF_RANGE_FLAG) != 0 || packet == nullptr) return false;
    out::MarkBegin(host, GF_MARK_DOC_PROPS, GF_MARK_DOC_PROPS_ID, nullptr);
    XMPSPutDocPropsImp(packet, host.slots, host.user1, host.user2);
    out::MarkEnd(host, GF_MARK_DOC_PROPS, GF_MARK_DOC_PROPS_ID);
    packet->Close(packet);
    return true;
}

} // namespace

bool EmitXmp(HostStream* stream, uint32_t packetPos, uint32_t packetLen, XmpOutput how, sink::HostRoutines& host) {
    if (packetPos == 0 || packetLen == 0) return true;
    if (how == XmpOutput::kEmbeddedObject)
        EmitAsEmbeddedObject(packetPos, packetLen, host);
    else if (how == XmpOutput::kDocumentProperties)
        return EmitAsDocumentProperties(stream, packetPos, packetLen, host);
    return true;
}

} // namespace meta

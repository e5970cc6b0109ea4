// EmitXmp: the XMP packet the walker found, once per section, in the way the host chose at open.
#include "gif/stream_io.h"
#include "meta/meta.h"
#include "sink/host_imports.h"
#include "sink/output_calls.h"

namespace meta {

namespace {

void EmitAsEmbeddedObject(GifProc* p) {
    const gif::GifState& s = p->state;
    uint32_t id = 0;
    out::EmbedOpen(p->host, &id);
    out::EmbedAttr(p->host, GF_XMP_ATTR_POSITION, 8, s.save.xmpPos, s.save.xmpLen);
    out::EmbedAttr(p->host, GF_XMP_ATTR_SECOND, 0, 0, 0);
    out::EmbedPut(p->host, id, 0);
}

// The host's library parses the packet from a sub-stream and reports it through our routine table.
void EmitAsDocumentProperties(GifProc* p) {
    gif::GifState& s = p->state;
    HostStream* parent = gif::CurrentStream(s);
    if (parent == nullptr || parent->OpenRange == nullptr) return;
    const StreamRange range{parent, s.save.xmpPos, uint32_t(s.save.xmpPos + s.save.xmpLen)};
    HostStream* packet = nullptr;
    if (parent->OpenRange(&packet, GF_RANGE_KIND, &range, GF_RANGE_FLAG) != 0 || packet == nullptr) return;
    out::MarkBegin(p->host, GF_MARK_DOC_PROPS, GF_MARK_DOC_PROPS_ID, nullptr);
    XMPSPutDocPropsImp(packet, p->host.slots, p->host.user1, p->host.user2);
    out::MarkEnd(p->host, GF_MARK_DOC_PROPS, GF_MARK_DOC_PROPS_ID);
    packet->Close(packet);
}

} // namespace

void EmitXmp(GifProc* p) {
    const gif::GifState& s = p->state;
    if (s.save.xmpPos == 0 || s.save.xmpLen == 0) return;
    if (s.xmpAsEmbed) EmitAsEmbeddedObject(p);
    else if (s.xmpAsProps) EmitAsDocumentProperties(p);
}

} // namespace meta

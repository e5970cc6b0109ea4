// What a section carries besides the image: its properties and an XMP packet.
#pragma once

#include <cstdint>

#include "giffilter/giffilter.h"
#include "sink/host_routines.h"

namespace meta {

// Width, height and bits per pixel as three marked properties with running ids.
void EmitImageProperties(uint32_t* counter, uint32_t width, uint32_t height, uint32_t bitsPerPixel,
                         const sink::HostRoutines& host);

// How the host asked at open for an XMP packet to go out.
enum class XmpOutput : uint8_t { kNone, kEmbeddedObject, kDocumentProperties };

// The packet at packetPos for packetLen bytes of `stream`, as an embedded object
// or as document properties read from a sub-stream; nothing when either is 0.
// False when the packet was to go out and could not: no sub-stream over it.
bool EmitXmp(HostStream* stream, uint32_t packetPos, uint32_t packetLen, XmpOutput how, sink::HostRoutines& host);

} // namespace meta

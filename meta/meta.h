// What a section carries besides the image: its properties and an XMP packet.
#pragma once

#include <cstdint>

#include "giffilter/giffilter.h"
#include "sink/host_routines.h"

namespace meta {

// Width, height and bits per pixel as three marked properties with running ids.
void EmitImageProperties(uint32_t* counter, uint32_t width, uint32_t height, uint32_t bitsPerPixel,
                         const sink::HostRoutines& host);

// The XMP packet the walker found, as an embedded object or as document properties.
void EmitXmp(GifProc* p);

} // namespace meta

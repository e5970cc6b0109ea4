// Every call the filter makes to a host output routine goes through here, so
// the order a host sees can be read in the callers and the calling rules in one file.
#pragma once

#include <cstdint>

#include "giffilter/giffilter.h"
#include "sink/host_routines.h"

namespace out {

void PutCode(const sink::HostRoutines& host, uint16_t code);
void PutCodes(const sink::HostRoutines& host, uint16_t code, uint32_t count); // PutCode `count` times
int16_t Break(const sink::HostRoutines& host, uint16_t breakCode);            // 0 when the host registered no SOBreak
void SectionInfo(const sink::HostRoutines& host, uint32_t sectionInfo, uint32_t zero1, uint32_t zero2);
void Abort(const sink::HostRoutines& host, uint32_t code);
void ImageHeader(const sink::HostRoutines& host, const GifBitmapHeader* header);
void PaletteBegin(const sink::HostRoutines& host);
void PaletteEntry(const sink::HostRoutines& host, uint32_t red, uint32_t green, uint32_t blue);
// One PaletteEntry per entry of `count` red, green, blue triples.
void PaletteEntries(const sink::HostRoutines& host, const uint8_t* rgb, uint32_t count);
void PaletteEnd(const sink::HostRoutines& host);
void RowData(const sink::HostRoutines& host, const uint8_t* row);
void MarkBegin(const sink::HostRoutines& host, uint32_t kind, uint32_t id, const void* data);
void MarkEnd(const sink::HostRoutines& host, uint32_t kind, uint32_t id);
void ValueKind(const sink::HostRoutines& host, uint32_t valueKind, uint32_t zero, uint32_t propertyId);
void ValueData(const sink::HostRoutines& host, uint32_t count, uint32_t zero, const void* data);
void EmbedOpen(const sink::HostRoutines& host, uint32_t* id);
void EmbedAttr(const sink::HostRoutines& host, uint32_t attribute, uint32_t valueKind, uint32_t position,
               uint32_t length);
void EmbedPut(const sink::HostRoutines& host, uint32_t id, uint32_t zero);
void SectionKind(const sink::HostRoutines& host, uint32_t kind);

} // namespace out

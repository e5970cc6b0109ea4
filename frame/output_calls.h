// Every call the filter makes to a host output routine goes through here, so
// the order a host sees can be read in the callers and the calling rules in one file.
#pragma once

#include <cstdint>

#include "giffilter/giffilter.h"

namespace out {

void PutCode(GifProc* p, uint16_t code);
void PutCodes(GifProc* p, uint16_t code, uint32_t count); // PutCode `count` times
int16_t Break(GifProc* p, uint16_t breakCode); // 0 when the host registered no SOBreak
void SectionInfo(GifProc* p, uint32_t a, uint32_t b, uint32_t c);
void Abort(GifProc* p, uint32_t code);
void ImageHeader(GifProc* p, const GifBitmapHeader* header);
void PaletteBegin(GifProc* p);
void PaletteEntry(GifProc* p, uint32_t red, uint32_t green, uint32_t blue);
// One PaletteEntry per entry of `count` red, green, blue triples.
void PaletteEntries(GifProc* p, const uint8_t* rgb, uint32_t count);
void PaletteEnd(GifProc* p);
void RowData(GifProc* p, const uint8_t* row);
void MarkBegin(GifProc* p, uint32_t kind, uint32_t id, const void* data);
void MarkEnd(GifProc* p, uint32_t kind, uint32_t id);
void ValueKind(GifProc* p, uint32_t a, uint32_t b, uint32_t propertyId);
void ValueData(GifProc* p, uint32_t count, uint32_t zero, const void* data);
void EmbedOpen(GifProc* p, uint32_t* id);
void EmbedAttr(GifProc* p, uint32_t attribute, uint32_t a, uint32_t b, uint32_t c);
void EmbedPut(GifProc* p, uint32_t id, uint32_t zero);
void SectionKind(GifProc* p, uint32_t kind);

} // namespace out

// ImageSetUp: one image ready to go out as a section: descriptor, colour
// table, header record, row length, reader, and an interlaced image's even rows.
#include "gif/image_setup.h"

#include <cstring>

#include "gif/code_stream.h"
#include "gif/damage.h"
#include "gif/fatal.h"
#include "gif/rows.h"
#include "gif/stream_buffers.h"
#include "gif/stream_io.h"
#include "lzw/lzw.h"

namespace gif {

namespace {

// An image with no colour table at all is delivered at the smallest depth that
// holds every index its minimum code size allows, without a palette.
uint16_t QuirkDepthWithoutTable(uint16_t minCodeSize) { return uint16_t(lzw::DepthFor(minCodeSize)); }

void FillHeader(GifState& s, uint32_t kind, uint16_t bitsPerPixel) {
    GifBitmapHeader& h = s.header;
    h.size = sizeof(GifBitmapHeader);
    h.kind = kind;
    h.width = s.width;
    h.widthAgain = s.width;
    h.height = s.height;
    h.planes = GF_HEADER_PLANES;
    h.bitsPerPixel = bitsPerPixel;
    h.reserved28 = GF_HEADER_RESERVED28;
    h.reserved32 = 0;
    h.reserved36 = 0;
}

} // namespace

void ImageSetUp(GifProc* p) {
    GifState& s = p->state;
    // The walk that found the image gave its descriptor; a record's image may need it read.
    const bool kept = s.descPos != 0 && s.descPos == p->blockWalk.imagePos;
    walk::Image m{};
    if (kept) {
        m = p->blockWalk.image;
    } else {
        uint8_t* d = SetUpScratch(s);
        StreamSeek(s, s.descPos);
        std::memset(d, 0, walk::kDescriptorSize); // a short descriptor reads as zeros, not as old bytes
        StreamRead(s, d, walk::kDescriptorSize);
        m = walk::DescriptorOf(d);
    }
    s.left = m.left;
    s.top = m.top;
    s.width = m.width;
    s.height = m.height;
    if (s.width == 0 || s.height == 0) ReportFatal(p, FatalCause::kEmptyImage);

    StoreFree(s);
    s.hasLocalTable = m.hasTable;
    s.interlaced = m.interlaced;
    s.dataPos = s.descPos + walk::kDescriptorSize;

    bool hasTable = true;
    if (s.hasLocalTable) {
        s.paletteBits = m.tableBits;
        s.paletteEntries = m.tableEntries;
        s.palettePos = kept ? s.descPos + walk::kDescriptorSize : StreamTell(s);
        s.dataPos = s.palettePos + walk::kColourEntrySize * m.tableEntries;
    } else if (s.hasGlobalTable) {
        s.palettePos = walk::kGlobalTablePos;
        s.paletteBits = s.globalBits;
        s.paletteEntries = s.globalEntries;
    } else {
        hasTable = false;
        s.palettePos = 0;
        s.paletteEntries = 0;
    }

    // The GCE's index marks transparent pixels whatever the table in use: pixels
    // past its end or without one carry that index too.
    s.header.transparentIndex = s.save.walkTransparentIndex;
    s.header.flags = s.save.walkTransparent ? GF_HEADER_TRANSPARENT : 0;

    lzw::Result started;
    if (kept) { // the walk read the minimum code size byte too
        StreamSeek(s, s.dataPos + 1);
        started = StartCodeStreamFrom(p, m.minCodeSize);
    } else {
        StreamSeek(s, s.dataPos);
        started = StartCodeStream(p);
    }
    DamageStart(p, started);
    if (hasTable) {
        FillHeader(s, GF_KIND_INDEXED, uint16_t(lzw::DepthFor(s.paletteBits)));
    } else {
        const uint16_t depth = QuirkDepthWithoutTable(s.code.decoder.minCodeSize);
        FillHeader(s, depth == 1 ? GF_KIND_NO_TABLE_1BIT : GF_KIND_NO_TABLE, depth);
    }
    s.rowBytes = uint16_t((uint32_t(s.width) * s.header.bitsPerPixel + 7) / 8);

    StartRows(p);
    s.save.resumePos = StreamTell(s);
}

} // namespace gif

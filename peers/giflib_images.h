// A GIF file as giflib decodes it, image by image, walked with giflib's own
// record calls (DGifGetRecordType, DGifGetImageDesc, DGifGetLine,
// DGifGetExtension) as its utilities walk a file: each image's rectangle, its
// indices in display order, whether giflib gave every row without an error,
// and whether it made any of them up. For the differential fuzz target, which
// compares ours with it.
//
// giflib makes pixels up without an error in one case: a code above the next
// free table entry (not the one a code may name before it is made) is decoded
// from entries never defined since the last clear code, which Wuffs and ours
// refuse. Such an image is marked: a code walk beside giflib's, which follows
// its table and code widths without decoding, finds every code up to the last
// pixel. Everything else giflib cannot read (a code stream ending early, the
// terminator or the end of the file before the last pixel, a bad record, a
// minimum code size above 8) is an error, and giflib reads nothing after it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace giflib_images {

// Display row of the k-th row in an interlaced image's data, of `height` rows.
uint32_t DisplayRow(uint32_t k, uint32_t height);

struct Image {
    uint32_t width = 0, height = 0;
    bool interlaced = false;
    bool decoded = false;         // every row came from DGifGetLine without an error
    bool madeUp = false;          // a code before the last pixel named no string: giflib decoded it from nothing
    std::vector<uint8_t> indices; // width * height in display order, when decoded
    bool empty() const { return width == 0 || height == 0; }
    bool FromItsData() const { return decoded && !madeUp; }
};

struct Reading {
    bool opened = false;       // DGifOpen took the header and the global table
    std::vector<Image> images; // every descriptor giflib read, in file order, up to where it stopped
    std::string stop;          // why it stopped, if not at the trailer
};

// Decodes `gif` with giflib. An image of no pixels, or past `maxPixels` in
// all, is stepped over with DGifGetCode as giflib steps over data, undecoded.
Reading Read(const uint8_t* gif, size_t size, uint64_t maxPixels);

} // namespace giflib_images

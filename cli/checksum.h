// SHA-256 checksums of what a file decodes to, so that two decodes (of two
// files, or by two tools) can be compared by a line of text.
#pragma once

#include "rgba.h"

#include <giffilter/filterhost.h>

#include <string>

// Of the image's colour indices: one byte a pixel, width bytes a row, the rows top to bottom in
// display order as delivered (a row never delivered is index 0), 1-, 2- and 4-bit rows unpacked.
// Lowercase hex; empty when the image has no usable rows.
std::string indexSha256(const FhImage& image);

// Of a picture's bytes: red, green, blue, alpha a pixel, rows top to bottom. Lowercase hex.
std::string rgbaSha256(const RgbaPicture& picture);

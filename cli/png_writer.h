// Writing one delivered image as a PNG file.
#pragma once

#include <giffilter/filterhost.h>

#include <string>

// Writes `image` to `path`: a palette PNG of the delivered depth with the
// palette as delivered (and tRNS for the transparent index), or a greyscale
// PNG of that depth when no palette came. The file appears only when complete.
// Returns false with `error` set when the image cannot be written.
bool writePng(const std::string& path, const FhImage& image, std::string& error);

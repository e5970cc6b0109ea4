// SHA-256 checksums of what a file decodes to, so that two decodes (of two
// files, or by two tools) can be compared by a line of text.
#pragma once

#include "outputs/rgba.h"

#include <giffilter/filterhost.h>

#include <memory>
#include <string>
#include <vector>

// Images of more pixels are not summed: hashing a few bytes' worth of declared 65535x65535 image
// would take seconds.
inline constexpr uint64_t kChecksumMaxPixels = uint64_t{16384} * 16384;

class Sha256Digest; // OpenSSL's, fed piece by piece

// Each image's SHA-256 of its colour indices, taken from the rows as the filter delivers them,
// so that no image needs to be kept: one byte a pixel, width bytes a row, the rows top to bottom
// in display order as delivered (a row never delivered is index 0), 1-, 2- and 4-bit rows
// unpacked. Fed by the decode's onCall (see onCall below).
class IndexChecksums {
public:
    IndexChecksums();
    ~IndexChecksums();
    IndexChecksums(const IndexChecksums&) = delete;
    IndexChecksums& operator=(const IndexChecksums&) = delete;

    // An FhParams.onCall: sees SOImageHeader and SORowData, answers as the policy would.
    static int16_t onCall(void* self, const FhCall* call, int16_t policyAnswer);

    // Ends the image in progress. One sum (lowercase hex) per image header delivered, in order;
    // empty for an image above kChecksumMaxPixels or of a depth rows cannot be unpacked at.
    std::vector<std::string> finish();

private:
    void header(const GifBitmapHeader& header);
    void row(const uint8_t* packed);
    void endImage();

    std::unique_ptr<Sha256Digest> sha_; // the image in progress, null when it is not summed
    std::vector<std::string> sums_;
    std::vector<uint8_t> indices_; // one row unpacked
    uint32_t width_ = 0, height_ = 0, depth_ = 0, rows_ = 0;
    bool open_ = false; // an image header came and its sum is not yet taken
};

// Of a picture's bytes: red, green, blue, alpha a pixel, rows top to bottom. Lowercase hex.
std::string rgbaSha256(const RgbaPicture& picture);

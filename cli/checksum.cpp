/*
 * Hashes decoded pixels with OpenSSL's SHA-256 and returns the digest as hex; indices are first
 * unpacked to a byte each, while RGBA bytes are hashed as they are.
 */
#include "checksum.h"

#include <openssl/evp.h>

#include <memory>
#include <new>
#include <vector>

namespace {

// OpenSSL's digest, fed piece by piece.
class Sha256 {
public:
    Sha256() : context_(EVP_MD_CTX_new(), EVP_MD_CTX_free) {
        if (!context_ || EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr) != 1) {
            throw std::bad_alloc();
        }
    }
    void add(const uint8_t* bytes, size_t count) { EVP_DigestUpdate(context_.get(), bytes, count); }
    // Finalises the digest, so it is called once, after the last add.
    std::string hex() {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        EVP_DigestFinal_ex(context_.get(), digest, &length);
        static constexpr char kDigits[] = "0123456789abcdef";
        std::string text;
        for (unsigned int i = 0; i < length; ++i) {
            // High half first: byte 0x3a becomes "3" then "a".
            text += kDigits[digest[i] >> 4];
            text += kDigits[digest[i] & 15];
        }
        return text;
    }

private:
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> context_;
};

} // namespace

std::string indexSha256(const FhImage& image) {
    if (!hasUsableRows(image)) {
        return {};
    }
    const uint32_t width = image.header.width;
    const uint32_t depth = image.header.bitsPerPixel;
    std::vector<uint8_t> indices(width);
    Sha256 sha;
    for (uint32_t y = 0; y < image.header.height; ++y) {
        // Rows are rowBytes apart, which can differ from width, so each is unpacked and hashed
        // separately, leaving packing and padding out of the sum.
        const uint8_t* row = image.rows + size_t{y} * image.rowBytes;
        for (uint32_t x = 0; x < width; ++x) {
            indices[x] = static_cast<uint8_t>(indexAt(row, x, depth));
        }
        sha.add(indices.data(), indices.size());
    }
    return sha.hex();
}

std::string rgbaSha256(const RgbaPicture& picture) {
    Sha256 sha;
    sha.add(picture.pixels.data(), picture.pixels.size());
    return sha.hex();
}

/*
 * Hashes a whole pixel buffer in one OpenSSL call and returns the digest as hex text. Both callers
 * widen a dimension first, so the byte count is multiplied as size_t.
 */
#include "reports/checksum.h"

#include "reports/hex_text.h"

#include <openssl/evp.h>

namespace {

std::string Sha256(const uint8_t* bytes, size_t count) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes, count, digest, &length, EVP_sha256(), nullptr);
    return HexBytes(digest, length);
}

} // namespace

std::string IndexSha256(const GfdPixelRows& indices) {
    return Sha256(indices.rows, size_t{indices.rowBytes} * indices.height);
}

std::string RgbaSha256(const GfdFrameView& frame) { return Sha256(frame.rgba, size_t{frame.width} * frame.height * 4); }

#include "reports/checksum.h"

#include "reports/hex_text.h"

#include <openssl/evp.h>

#include <new>

class Sha256Digest {
public:
    Sha256Digest() : context_(EVP_MD_CTX_new(), EVP_MD_CTX_free) {
        if (!context_ || EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr) != 1) {
            throw std::bad_alloc();
        }
    }
    void add(const uint8_t* bytes, size_t count) { EVP_DigestUpdate(context_.get(), bytes, count); }
    std::string hex() {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        EVP_DigestFinal_ex(context_.get(), digest, &length);
        return hexBytes(digest, length);
    }

private:
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> context_;
};

IndexChecksums::IndexChecksums() = default;
IndexChecksums::~IndexChecksums() = default;

int16_t IndexChecksums::onCall(void* self, const FhCall* call, int16_t policyAnswer) {
    auto* sums = static_cast<IndexChecksums*>(self);
    if (call->id == SO_IMAGE_HEADER && call->data != nullptr) {
        sums->header(*static_cast<const GifBitmapHeader*>(call->data));
    } else if (call->id == SO_ROW_DATA && call->data != nullptr) {
        sums->row(static_cast<const uint8_t*>(call->data));
    }
    return policyAnswer;
}

void IndexChecksums::header(const GifBitmapHeader& header) {
    endImage();
    open_ = true;
    width_ = header.width;
    height_ = header.height;
    depth_ = header.bitsPerPixel;
    rows_ = 0;
    const bool unpackable = depth_ == 1 || depth_ == 2 || depth_ == 4 || depth_ == 8;
    if (unpackable && uint64_t{width_} * height_ <= kChecksumMaxPixels) {
        sha_ = std::make_unique<Sha256Digest>();
        indices_.assign(width_, 0);
    }
}

void IndexChecksums::row(const uint8_t* packed) {
    if (!sha_ || rows_ >= height_) {
        return;
    }
    for (uint32_t x = 0; x < width_; ++x) {
        indices_[x] = static_cast<uint8_t>(indexAt(packed, x, depth_));
    }
    sha_->add(indices_.data(), indices_.size());
    ++rows_;
}

void IndexChecksums::endImage() {
    if (!open_) {
        return;
    }
    open_ = false;
    if (!sha_) {
        sums_.emplace_back();
        return;
    }
    indices_.assign(width_, 0);
    for (; rows_ < height_; ++rows_) {
        sha_->add(indices_.data(), indices_.size()); // never delivered: index 0
    }
    sums_.push_back(sha_->hex());
    sha_.reset();
}

std::vector<std::string> IndexChecksums::finish() {
    endImage();
    return std::move(sums_);
}

std::string rgbaSha256(const RgbaPicture& picture) {
    Sha256Digest sha;
    sha.add(picture.pixels.data(), picture.pixels.size());
    return sha.hex();
}

#include "peers/giflib_images.h"

#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace giflib_images {

namespace {

constexpr uint32_t kMaxCode = 4095; // giflib's LZ_MAX_CODE
constexpr uint32_t kMaxBits = 12;   // giflib's LZ_BITS
constexpr uint32_t kNoCode = 4098;  // giflib's NO_SUCH_CODE

struct Memory {
    const uint8_t* bytes;
    size_t size;
    size_t at = 0; // the next byte giflib reads: it reads exactly what it needs, nothing ahead
};

int ReadMemory(GifFileType* gif, GifByteType* buffer, int count) {
    auto* in = static_cast<Memory*>(gif->UserData);
    const size_t n = std::min(size_t(std::max(count, 0)), in->size - in->at);
    if (n != 0) std::memcpy(buffer, in->bytes + in->at, n);
    in->at += n;
    return int(n);
}

// giflib's code walk without its pixels (DGifDecompressInput, and the table
// of DGifDecompressLine): the same sub-blocks, code widths and entries, each
// code's string length instead of its string. True when every code up to the
// image's last pixel names a string as giflib's table stands at it; false at
// the first that does not, or where giflib itself fails.
bool EveryCodeNamesAString(const uint8_t* bytes, size_t size, size_t at, uint32_t minCodeSize, uint64_t pixels) {
    const uint32_t clear = 1u << minCodeSize, eof = clear + 1;
    uint32_t running = eof + 1, bits = minCodeSize + 1, maxCode1 = 1u << bits, last = kNoCode;
    std::array<uint16_t, kMaxCode + 1> length{}; // of each entry defined since the last clear code; 0: none
    const auto lengthOf = [&](uint32_t code) -> uint32_t { return code < clear ? 1 : length[code]; };
    uint64_t word = 0;
    uint32_t wordBits = 0;
    size_t blockLeft = 0;
    for (uint64_t out = 0; out < pixels;) {
        while (wordBits < bits) {
            if (blockLeft == 0) { // giflib reads each sub-block whole, and fails on the terminator
                if (at >= size || bytes[at] == 0 || size - at - 1 < bytes[at]) return false;
                blockLeft = bytes[at++];
            }
            word |= uint64_t(bytes[at++]) << wordBits;
            wordBits += 8;
            --blockLeft;
        }
        const auto code = uint32_t(word & ((1u << bits) - 1));
        word >>= bits;
        wordBits -= bits;
        if (running < kMaxCode + 2 && ++running > maxCode1 && bits < kMaxBits) {
            maxCode1 <<= 1;
            ++bits;
        }
        if (code == eof) return false;
        if (code == clear) {
            length.fill(0);
            running = eof + 1;
            bits = minCodeSize + 1;
            maxCode1 = 1u << bits;
            last = kNoCode;
            continue;
        }
        uint32_t n = lengthOf(code);
        if (n == 0) {
            if (code != running - 2 || last == kNoCode) return false; // the entry is not defined
            n = lengthOf(last) + 1;                                   // the entry this code makes
        }
        if (last != kNoCode && running - 2 <= kMaxCode && length[running - 2] == 0)
            length[running - 2] = uint16_t(lengthOf(last) + 1);
        last = code;
        out += n;
    }
    return true;
}

std::string ErrorOf(int error) {
    const char* s = GifErrorString(error);
    return s != nullptr ? s : "giflib error " + std::to_string(error);
}

// Steps over sub-blocks the way giflib does after an image's last row.
bool StepOverData(GifFileType* file) {
    int codeSize = 0;
    GifByteType* block = nullptr;
    if (DGifGetCode(file, &codeSize, &block) != GIF_OK) return false;
    while (block != nullptr)
        if (DGifGetCodeNext(file, &block) != GIF_OK) return false;
    return true;
}

// One image from its descriptor on; false when giflib can read no further.
bool ReadImage(GifFileType* file, const Memory& in, uint64_t& budget, Reading& r) {
    if (DGifGetImageDesc(file) != GIF_OK) return false;
    Image im;
    im.width = uint32_t(file->Image.Width);
    im.height = uint32_t(file->Image.Height);
    im.interlaced = file->Image.Interlace;
    const size_t dataStart = in.at; // DGifGetImageDesc read the minimum code size byte before it
    const uint32_t minCodeSize = in.bytes[dataStart - 1];
    const uint64_t pixels = uint64_t(im.width) * im.height;
    if (pixels == 0 || pixels > budget) {
        r.images.push_back(std::move(im));
        return StepOverData(file);
    }
    budget -= pixels;
    im.indices.assign(size_t(pixels), 0);
    bool decoded = true;
    for (uint32_t k = 0; k < im.height && decoded; ++k) {
        const uint32_t row = im.interlaced ? DisplayRow(k, im.height) : k;
        decoded = DGifGetLine(file, im.indices.data() + size_t(row) * im.width, int(im.width)) == GIF_OK;
    }
    im.decoded = decoded;
    im.madeUp = decoded && !EveryCodeNamesAString(in.bytes, in.size, dataStart, minCodeSize, pixels);
    r.images.push_back(std::move(im));
    return decoded;
}

bool StepOverExtension(GifFileType* file) {
    int label = 0;
    GifByteType* block = nullptr;
    if (DGifGetExtension(file, &label, &block) != GIF_OK) return false;
    while (block != nullptr)
        if (DGifGetExtensionNext(file, &block) != GIF_OK) return false;
    return true;
}

} // namespace

// giflib's own pass order (its InterlacedOffset and InterlacedJumps), written apart from the filter's.
uint32_t DisplayRow(uint32_t k, uint32_t height) {
    const uint32_t starts[4] = {0, 4, 2, 1}, steps[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass) {
        const uint32_t rows = height > starts[pass] ? (height - starts[pass] + steps[pass] - 1) / steps[pass] : 0;
        if (k < rows) return starts[pass] + k * steps[pass];
        k -= rows;
    }
    return height;
}

Reading Read(const uint8_t* gif, size_t size, uint64_t maxPixels) {
    Reading r;
    Memory in{gif, size};
    int error = 0;
    GifFileType* file = DGifOpen(&in, &ReadMemory, &error);
    if (file == nullptr) {
        r.stop = ErrorOf(error);
        return r;
    }
    r.opened = true;
    uint64_t budget = maxPixels;
    for (bool going = true; going;) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        going = DGifGetRecordType(file, &type) == GIF_OK;
        if (going && type == IMAGE_DESC_RECORD_TYPE) going = ReadImage(file, in, budget, r);
        if (going && type == EXTENSION_RECORD_TYPE) going = StepOverExtension(file);
        if (!going) r.stop = ErrorOf(file->Error);
        if (type == TERMINATE_RECORD_TYPE) going = false;
    }
    DGifCloseFile(file, &error);
    return r;
}

} // namespace giflib_images

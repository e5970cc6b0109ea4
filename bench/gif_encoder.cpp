#include "gif_encoder.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <memory>

namespace bench {
namespace {

constexpr unsigned kMaxCodeBits = 12;
constexpr unsigned kTableLimit = 1u << kMaxCodeBits; // codes 0..4095

// LSB-first bit packer.
class BitWriter {
public:
    explicit BitWriter(Bytes& out) : out_(out) {}
    void put(unsigned code, unsigned bits) {
        acc_ |= uint64_t(code) << count_;
        count_ += bits;
        while (count_ >= 8) {
            out_.push_back(uint8_t(acc_));
            acc_ >>= 8;
            count_ -= 8;
        }
    }
    void flush() {
        if (count_ > 0) out_.push_back(uint8_t(acc_));
        acc_ = 0;
        count_ = 0;
    }

private:
    Bytes& out_;
    uint64_t acc_ = 0;
    unsigned count_ = 0;
};

// (prefix code, next index) -> code. Open addressing; a generation stamp per
// slot makes a clear O(1) instead of wiping the table every ~4000 codes.
class StringTable {
public:
    void clear() { ++generation_; }
    // The code for key, or -1; `slot` receives where an insert would go.
    int find(uint32_t key, uint32_t& slot) const {
        uint32_t h = (key * 2654435761u) >> (32 - kBits);
        while (gen_[h] == generation_) {
            if (keys_[h] == key) {
                slot = h;
                return codes_[h];
            }
            h = (h + 1) & (kSize - 1);
        }
        slot = h;
        return -1;
    }
    void insert(uint32_t slot, uint32_t key, uint16_t code) {
        gen_[slot] = generation_;
        keys_[slot] = key;
        codes_[slot] = code;
    }

private:
    static constexpr unsigned kBits = 13; // 8192 slots for at most 4096 strings
    static constexpr uint32_t kSize = 1u << kBits;
    std::array<uint32_t, kSize> gen_{};
    std::array<uint32_t, kSize> keys_{};
    std::array<uint16_t, kSize> codes_{};
    uint32_t generation_ = 1;
};

void putLe16(Bytes& out, unsigned v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

void putSubBlocks(Bytes& out, const Bytes& data) {
    for (size_t at = 0; at < data.size(); at += 255) {
        const size_t n = std::min<size_t>(255, data.size() - at);
        out.push_back(uint8_t(n));
        out.insert(out.end(), data.begin() + ptrdiff_t(at), data.begin() + ptrdiff_t(at + n));
    }
    out.push_back(0);
}

// Rows in the order an interlaced image stores them: every 8th from 0, every
// 8th from 4, every 4th from 2, every 2nd from 1.
std::vector<uint8_t> interlaceOrder(const Frame& f) {
    std::vector<uint8_t> out;
    out.reserve(f.pixels.size());
    static constexpr unsigned kStart[4] = {0, 4, 2, 1};
    static constexpr unsigned kStep[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
        for (unsigned y = kStart[pass]; y < f.height; y += kStep[pass])
            out.insert(out.end(), f.pixels.begin() + ptrdiff_t(size_t(y) * f.width),
                       f.pixels.begin() + ptrdiff_t(size_t(y + 1) * f.width));
    return out;
}

} // namespace

Bytes lzwEncode(const uint8_t* pixels, size_t count, unsigned minCodeSize) {
    Bytes out;
    out.reserve(count / 2 + 16);
    BitWriter bits(out);
    auto table = std::make_unique<StringTable>();
    const unsigned clearCode = 1u << minCodeSize;
    const unsigned endCode = clearCode + 1;
    unsigned next = clearCode + 2;
    unsigned codeBits = minCodeSize + 1;

    // The decoder adds a string per code one code later than we do, so the
    // width grows once `next` has passed the current power of two.
    auto added = [&] {
        ++next;
        if (next > (1u << codeBits) && codeBits < kMaxCodeBits) ++codeBits;
    };

    bits.put(clearCode, codeBits);
    if (count == 0) {
        bits.put(endCode, codeBits);
        bits.flush();
        return out;
    }
    unsigned prefix = pixels[0];
    for (size_t i = 1; i < count; ++i) {
        const unsigned k = pixels[i];
        const uint32_t key = (prefix << 8) | k;
        uint32_t slot = 0;
        const int found = table->find(key, slot);
        if (found >= 0) {
            prefix = unsigned(found);
            continue;
        }
        bits.put(prefix, codeBits);
        if (next < kTableLimit) {
            table->insert(slot, key, uint16_t(next));
            added();
        } else {
            // Table full: start over, as most encoders do, rather than keep a stale table.
            bits.put(clearCode, codeBits);
            table->clear();
            next = clearCode + 2;
            codeBits = minCodeSize + 1;
        }
        prefix = k;
    }
    bits.put(prefix, codeBits);
    // The decoder adds a string for that last code too; the end code follows at its width.
    if (next < kTableLimit) added();
    bits.put(endCode, codeBits);
    bits.flush();
    return out;
}

Bytes encodeGif(const GifImage& image) {
    const unsigned bpp = image.bitsPerPixel < 1 ? 1 : image.bitsPerPixel > 8 ? 8 : image.bitsPerPixel;
    const char* magic = image.animated ? "GIF89a" : "GIF87a";
    Bytes out(magic, magic + 6);
    putLe16(out, image.width);
    putLe16(out, image.height);
    out.push_back(uint8_t(0x80 | ((bpp - 1) << 4) | (bpp - 1))); // global table, colour resolution, size
    out.push_back(0);                                            // background
    out.push_back(0);                                            // aspect
    for (unsigned i = 0; i < (1u << bpp); ++i) {
        const Rgb c = i < image.palette.size() ? image.palette[i] : Rgb{0, 0, 0};
        out.push_back(c.r);
        out.push_back(c.g);
        out.push_back(c.b);
    }
    if (image.animated) {
        static constexpr uint8_t kLoop[] = {0x21, 0xFF, 11,  'N', 'E', 'T', 'S', 'C', 'A', 'P',
                                            'E',  '2',  '.', '0', 3,   1,   0,   0,   0};
        out.insert(out.end(), std::begin(kLoop), std::end(kLoop));
    }
    const unsigned minCodeSize = bpp < 2 ? 2 : bpp;
    for (const Frame& f : image.frames) {
        if (image.animated) {
            out.insert(out.end(), {0x21, 0xF9, 4, 0x04}); // dispose: leave in place
            putLe16(out, f.delayCs);
            out.push_back(0);
            out.push_back(0);
        }
        out.push_back(0x2C);
        putLe16(out, f.left);
        putLe16(out, f.top);
        putLe16(out, f.width);
        putLe16(out, f.height);
        out.push_back(f.interlaced ? 0x40 : 0x00);
        out.push_back(uint8_t(minCodeSize));
        const Bytes data = f.interlaced ? [&] {
            const std::vector<uint8_t> ordered = interlaceOrder(f);
            return lzwEncode(ordered.data(), ordered.size(), minCodeSize);
        }()
                                        : lzwEncode(f.pixels.data(), f.pixels.size(), minCodeSize);
        putSubBlocks(out, data);
    }
    out.push_back(0x3B);
    return out;
}

} // namespace bench

/*
 * Assembles a GIF byte by byte in one growing buffer and notes where the parts of each image
 * landed. An image's pixels are put in storage order, turned into LZW codes with their widths,
 * packed into bytes and cut into sub-blocks; ready codes join at the packing step. The encoder and
 * the hand-made codes share one model of the decoder's code width, so both change width at the
 * same point. Blocks land in call order, and the screen must come before an image that relies on
 * the global table, whose size sets that image's default minimum code size.
 */
#include "support/gif_writer.h"

#include <algorithm>
#include <array>
#include <bit>
#include <memory>
#include <stdexcept>

#include "walk/grammar.h"

namespace gifw {

namespace {

constexpr int kMaxCodes = 4096;

// How the decoder widens codes: entries are defined from the second data
// code after a clear on, while nextCode is below codeLimit; the width grows
// once nextCode reaches codeLimit, which at minimum code size 1 happens right
// after the first code (as giflib reads it).
struct WidthModel {
    int minCodeSize = 2;
    int width = 3;
    int next = 6;
    int limit = 8;
    bool afterClear = true;

    // At minimum code size 2 this gives width 3, limit 8 and next 6, since 4 and 5 are the clear
    // and end codes.
    void Clear() {
        width = minCodeSize + 1;
        limit = 1 << width;
        next = (1 << minCodeSize) + 2;
        afterClear = true;
    }
    // A data code was read; true when it defined entry next - 1.
    bool data() {
        // At minimum code size 2 the first code after a clear leaves next at 6, the second makes
        // it 7 and the third 8, so limit becomes 16 and the fourth code takes 4 bits. At width 12
        // limit stays 4096, and once next reaches it nothing more is defined until a clear.
        const bool defines = !afterClear && next < limit;
        afterClear = false;
        if (defines) ++next;
        if (next >= limit && width < 12) {
            limit <<= 1;
            ++width;
        }
        return defines;
    }
};

// Twelve bits are enough for the index because LzwEncode() stops at minimum code size 11, which
// keeps indices below 2048; two different pairs therefore never share a key.
uint32_t Key(uint16_t prefix, uint16_t index) { return uint32_t(prefix) << 12 | index; }

// The entries the decoder holds, Key(prefix code, next index) -> code: open
// addressing over twice the most entries there can be, and a generation stamp
// per slot so that a clear, which a large image meets every few thousand
// codes, costs nothing.
class StringTable {
public:
    void Clear() { ++generation_; }
    // The code for key, or -1.
    int Find(uint32_t key) const {
        const uint32_t slot = SlotOf(key);
        return stamps_[slot] == generation_ ? codes_[slot] : -1;
    }
    void Insert(uint32_t key, uint16_t code) {
        const uint32_t slot = SlotOf(key);
        stamps_[slot] = generation_;
        keys_[slot] = key;
        codes_[slot] = code;
    }

private:
    static constexpr unsigned kBits = 13;
    static constexpr uint32_t kSlots = 1u << kBits;
    static_assert(kSlots >= 2 * kMaxCodes);
    // Where key is, or the free slot it would go in.
    uint32_t SlotOf(uint32_t key) const {
        // The product's top 13 bits pick the first slot. Probing then moves on one slot at a time,
        // wrapping at the end, and is sure to stop because at most half the slots are live in one
        // generation.
        uint32_t slot = (key * 2654435761u) >> (32 - kBits);
        while (stamps_[slot] == generation_ && keys_[slot] != key) slot = (slot + 1) & (kSlots - 1);
        return slot;
    }
    std::array<uint32_t, kSlots> stamps_{};
    std::array<uint32_t, kSlots> keys_{};
    std::array<uint16_t, kSlots> codes_{};
    // Starts at 1 so that the zeroed stamps mark every slot as free.
    uint32_t generation_ = 1;
};

} // namespace

// Five entries give 2, since tables of 2 and 4 are too small and 8 is enough. Zero entries give 0,
// and more than 256 still give 7.
int SizeFieldFor(size_t entries) {
    int field = 0;
    while (field < 7 && (size_t(2) << field) < entries) ++field;
    return field;
}

// Keeps the decoder's state alongside its own: each data code written is also fed to the width
// model, which tells whether the decoder gained an entry by it, and the same entry then goes into
// the string table. With no pixels, only the clear and end codes that the options ask for are
// written.
Codes LzwEncode(const Indices& pixels, int minCodeSize, const LzwOptions& options, std::vector<CodeTrace>* trace) {
    if (minCodeSize < 1 || minCodeSize > 11) throw std::invalid_argument("minimum code size 1..11");
    const uint16_t clearCode = uint16_t(1u << minCodeSize);
    const uint16_t endCode = clearCode + 1;
    for (uint16_t p : pixels)
        if (p >= clearCode) throw std::invalid_argument("index does not fit the minimum code size");

    WidthModel model;
    model.minCodeSize = minCodeSize;
    model.Clear();
    const auto table = std::make_unique<StringTable>();
    std::vector<uint16_t> firstOf(kMaxCodes); // first index of each code's string
    for (uint16_t c = 0; c < clearCode; ++c) firstOf[c] = c;

    Codes codes;
    size_t bits = 0, done = 0;
    // Must run before the model advances, so that the code gets the width the decoder reads it
    // with. done must already include the code's own pixels, because the trace copies it here.
    auto put = [&](uint16_t value) {
        codes.push_back({value, uint8_t(model.width)});
        bits += size_t(model.width);
        if (trace) trace->push_back({bits, done});
    };
    int sinceClear = 0;
    auto clear = [&] {
        for (int i = 0; i < options.clearRun; ++i) {
            put(clearCode);
            model.Clear(); // the next clear of a run is already narrow
        }
        table->Clear();
        sinceClear = 0;
    };
    if (options.clearFirst) clear();

    std::vector<size_t> clearAt = options.clearAt;
    // The caller may list the pixels in any order, but binary_search needs them sorted.
    std::sort(clearAt.begin(), clearAt.end());
    const auto clearBefore = [&](size_t pixel) { return std::binary_search(clearAt.begin(), clearAt.end(), pixel); };

    uint16_t oldCode = 0;
    size_t i = 0;
    while (i < pixels.size()) {
        // Matching stops short of each clearAt pixel, so i lands exactly on it and the clear is
        // not skipped. The table is full once entry 4095 is defined and next is 4096; the clear
        // written then still takes 12 bits.
        if ((options.clearEvery > 0 && sinceClear == options.clearEvery) ||
            (options.clearWhenFull && model.next >= kMaxCodes) || clearBefore(i))
            clear();
        // The code that the decoder defines on reading this one may itself be
        // used: it is oldCode's string followed by its own first index.
        const bool pendingUsable = !model.afterClear && model.next < model.limit;
        uint16_t code = pixels[i];
        size_t length = 1;
        while (i + length < pixels.size() && !clearBefore(i + length)) {
            const uint16_t nextIndex = pixels[i + length];
            if (const int found = table->Find(Key(code, nextIndex)); found >= 0) {
                code = uint16_t(found);
                ++length;
                continue;
            }
            // For pixels 1 1 1 at minimum code size 2, the first is written as code 1 and the
            // other two as code 6, which the decoder defines as 1 followed by 1 while reading it.
            // No table entry can extend a code that is not inserted yet, so the match ends here.
            if (pendingUsable && code == oldCode && nextIndex == firstOf[oldCode]) {
                code = uint16_t(model.next);
                ++length;
            }
            break;
        }
        done += length;
        put(code);
        // Saved first because data() resets the flag.
        const bool wasAfterClear = model.afterClear;
        const bool defined = model.data();
        if (defined) {
            // data() has already moved next past the new entry. Its string is oldCode's followed
            // by the first index of the string just written, so it begins as oldCode's does; this
            // has to be stored before oldCode changes.
            const uint16_t entry = uint16_t(model.next - 1);
            firstOf[entry] = firstOf[oldCode];
            table->Insert(Key(oldCode, pixels[i]), entry);
        }
        // A code that defines nothing (full table) leaves the decoder's oldCode.
        if (wasAfterClear || defined) oldCode = code;
        i += length;
        ++sinceClear;
    }
    if (options.endCode) put(endCode);
    return codes;
}

// The end code leaves the model as it is. At minimum code size 2 the values 4, 1, 2, 3, 0 get the
// widths 3, 3, 3, 3, 4.
Codes WithWidths(int minCodeSize, const std::vector<uint16_t>& values) {
    const uint16_t clearCode = uint16_t(1u << minCodeSize);
    WidthModel model;
    model.minCodeSize = minCodeSize;
    model.Clear();
    Codes codes;
    for (uint16_t v : values) {
        codes.push_back({v, uint8_t(model.width)});
        if (v == clearCode)
            model.Clear();
        else if (v != clearCode + 1)
            model.data();
    }
    return codes;
}

Bytes PackCodes(const Codes& codes) {
    Bytes out;
    uint32_t acc = 0;
    int held = 0;
    for (const Code& c : codes) {
        // Fewer than 8 bits are left over from the code before, so a 12-bit code fills at most 19
        // of the 32 bits. Codes 4 and 5 at 3 bits each give 4 + 5 * 8 = 44, a single byte whose
        // top two bits are zero.
        acc |= uint32_t(c.value & ((1u << c.bits) - 1)) << held;
        held += c.bits;
        while (held >= 8) {
            out.push_back(uint8_t(acc));
            acc >>= 8;
            held -= 8;
        }
    }
    if (held > 0) out.push_back(uint8_t(acc));
    return out;
}

Indices Interlace(const Indices& displayOrder, int width, int height) {
    Indices out;
    out.reserve(displayOrder.size());
    static constexpr int kStart[4] = {0, 4, 2, 1};
    static constexpr int kStep[4] = {8, 8, 4, 2};
    // A height of 5 stores the rows in the order 0, 4, 2, 1, 3. displayOrder must hold width *
    // height indices.
    for (int pass = 0; pass < 4; ++pass)
        for (int y = kStart[pass]; y < height; y += kStep[pass])
            out.insert(out.end(), displayOrder.begin() + ptrdiff_t(y) * width,
                       displayOrder.begin() + ptrdiff_t(y + 1) * width);
    return out;
}

size_t ImageMarks::StreamByteOffset(size_t k) const {
    // Sub-blocks are cut from the stream in order; walk them to byte k.
    size_t before = 0;
    for (size_t b = 0; b < blockPos.size(); ++b) {
        const size_t end = b + 1 < blockPos.size() ? blockPos[b + 1] : endPos;
        // The last block's end also takes in any filler and the terminator, so its size is capped
        // by what is left of the stream. With 300 stream bytes and blocks at 100 and 356, byte 260
        // is the sixth of the second block, at 356 + 1 + 5 = 362.
        const size_t size = std::min(end - blockPos[b] - 1, codeStreamSize - before);
        if (k < before + size) return blockPos[b] + 1 + (k - before);
        before += size;
    }
    throw std::out_of_range("byte beyond the code stream");
}

GifWriter::GifWriter(const std::string& signature) : out_(signature.begin(), signature.end()) {}

void GifWriter::Put16(uint16_t v) {
    out_.push_back(uint8_t(v));
    out_.push_back(uint8_t(v >> 8));
}

void GifWriter::PutTable(const Palette& table, int sizeField) {
    // The size field promises the reader exactly this many entries, so a longer palette is cut.
    const size_t entries = size_t(2) << sizeField;
    for (size_t i = 0; i < entries; ++i) {
        const Rgb c = i < table.size() ? table[i] : Rgb{};
        out_.insert(out_.end(), {c.r, c.g, c.b});
    }
}

void GifWriter::PutSubBlocks(const Bytes& data, const std::vector<size_t>& sizes, std::vector<size_t>* positions) {
    size_t at = 0, turn = 0;
    while (at < data.size()) {
        // The sizes 1 and 3 cut six bytes into 1, 3, 1 and 1. At least one size must be non-zero,
        // and 255 is the most a size byte can state. Empty data writes nothing, and the terminator
        // is left to the caller.
        const size_t size = std::min({sizes[turn++ % sizes.size()], size_t(255), data.size() - at});
        if (positions) positions->push_back(out_.size());
        out_.push_back(uint8_t(size));
        out_.insert(out_.end(), data.begin() + ptrdiff_t(at), data.begin() + ptrdiff_t(at + size));
        at += size;
    }
}

GifWriter& GifWriter::Screen(uint16_t width, uint16_t height, const Palette& global, int sizeField, int colourBits) {
    screenPos_ = out_.size();
    Put16(width);
    Put16(height);
    const int field = sizeField >= 0 ? sizeField : SizeFieldFor(global.size());
    globalSizeField_ = global.empty() ? -1 : field;
    // The field holds colourBits - 1, in the packed field's kColourResolutionBits.
    const int resolution =
        ((colourBits - 1) << std::countr_zero(walk::kColourResolutionBits)) & walk::kColourResolutionBits;
    out_.push_back(uint8_t((global.empty() ? 0 : walk::kGlobalTableFlag) | resolution | field));
    out_.push_back(0); // background
    out_.push_back(0); // aspect
    if (!global.empty()) PutTable(global, field);
    return *this;
}

GifWriter& GifWriter::ScreenFields(uint8_t background, uint8_t aspectRatio, bool sorted) {
    // After the width and the height: the packed field, the background index, the aspect byte.
    const size_t packed = screenPos_ + 4;
    // After a six-byte signature alone, screenPos_ is 0 and out_ holds 6 bytes, fewer than the 7
    // needed, so this throws.
    if (out_.size() < packed + 3) throw std::logic_error("ScreenFields before Screen");
    out_[packed] = uint8_t(sorted ? out_[packed] | walk::kGlobalSortFlag : out_[packed] & ~walk::kGlobalSortFlag);
    out_[packed + 1] = background;
    out_[packed + 2] = aspectRatio;
    return *this;
}

GifWriter& GifWriter::Gce(bool transparent, uint8_t index, uint8_t blockSize, uint16_t delay, uint8_t disposal) {
    const uint8_t flags =
        uint8_t((disposal & walk::kDisposalMask) << walk::kDisposalShift | (transparent ? walk::kTransparentFlag : 0));
    Bytes fields = {flags, uint8_t(delay), uint8_t(delay >> 8), index};
    // Keeps the field count equal to the size byte: 2 leaves the flags and the low delay byte, 6
    // adds two zeros.
    fields.resize(blockSize, 0);
    out_.insert(out_.end(), {walk::kExtensionIntroducer, walk::kGraphicControlLabel, blockSize});
    out_.insert(out_.end(), fields.begin(), fields.end());
    out_.push_back(walk::kBlockTerminator);
    return *this;
}

GifWriter& GifWriter::Comment(const std::string& text) {
    return Extension(walk::kCommentLabel, {Bytes(text.begin(), text.end())});
}

GifWriter& GifWriter::Extension(uint8_t label, const std::vector<Bytes>& subBlocks) {
    out_.insert(out_.end(), {walk::kExtensionIntroducer, label});
    // Each element starts a sub-block of its own, and one too long for a single block is split. An
    // empty element writes nothing, so it cannot end the extension early.
    for (const Bytes& b : subBlocks) PutSubBlocks(b, {walk::kMaxSubBlockSize}, nullptr);
    out_.push_back(walk::kBlockTerminator);
    return *this;
}

GifWriter& GifWriter::Application(const std::string& id8, const std::string& auth3,
                                  const std::vector<Bytes>& subBlocks) {
    Bytes ident(id8.begin(), id8.end());
    // Padding or cutting the first part to 8 bytes makes auth3 start at the same place whatever
    // the length of id8.
    ident.resize(8, ' ');
    ident.insert(ident.end(), auth3.begin(), auth3.end());
    ident.resize(walk::kApplicationBlockSize, ' ');
    std::vector<Bytes> blocks = {ident};
    blocks.insert(blocks.end(), subBlocks.begin(), subBlocks.end());
    return Extension(walk::kApplicationLabel, blocks);
}

// Lets a reader that takes packet bytes for sub-block sizes still find the end. If it lands on
// 0x03, it skips the 02 01 00 that follow as data and reads the final 0x00 as the terminator; the
// other non-zero values of the descending run lead to that same byte.
Bytes GifWriter::StandardXmpTrailer() {
    Bytes t = {0x01};
    for (int v = 0xFF; v >= 0; --v) t.push_back(uint8_t(v));
    t.push_back(0x00);
    return t;
}

GifWriter& GifWriter::Xmp(const std::string& packet) { return Xmp(packet, StandardXmpTrailer()); }

GifWriter& GifWriter::Xmp(const std::string& packet, const Bytes& trailer) {
    const std::string ident = "XMP DataXMP";
    out_.insert(out_.end(), {walk::kExtensionIntroducer, walk::kApplicationLabel, walk::kApplicationBlockSize});
    out_.insert(out_.end(), ident.begin(), ident.end());
    // No size bytes are put between packet bytes, so byte k of the packet stands at this offset
    // plus k.
    xmpPos_ = out_.size();
    out_.insert(out_.end(), packet.begin(), packet.end());
    out_.insert(out_.end(), trailer.begin(), trailer.end());
    return *this;
}

GifWriter& GifWriter::WriteImage(const Image& img) {
    ImageMarks marks;
    out_.push_back(walk::kImageIntroducer);
    marks.descPos = out_.size();
    Put16(img.left);
    Put16(img.top);
    Put16(img.width);
    Put16(img.height);
    const bool local = !img.localTable.empty();
    const int localField = img.localSizeField >= 0 ? img.localSizeField : SizeFieldFor(img.localTable.size());
    // An explicit size field is written even when there is no local table to go with it.
    uint8_t flags = uint8_t(img.localSizeField >= 0 || local ? localField : 0);
    if (local) flags |= walk::kLocalTableFlag;
    if (img.interlaced) flags |= walk::kInterlaceFlag;
    if (img.sortedTable) flags |= walk::kLocalSortFlag;
    out_.push_back(flags);
    if (local) PutTable(img.localTable, localField);

    const int tableField = local ? localField : globalSizeField_;
    // With no table at all tableField is -1 and the result is 2, as it is for a 2-entry table with
    // field 0; a 256-entry table with field 7 gives 8.
    const int minCodeSize = img.minCodeSize >= 0 ? img.minCodeSize : std::max(2, tableField + 1);
    marks.dataPos = out_.size();
    out_.push_back(uint8_t(minCodeSize));
    Codes codes = img.codes;
    // Ready codes bypass both the pixel count check and the encoder, so the width and height may
    // declare any size.
    if (codes.empty()) {
        if (img.pixels.size() != size_t(img.width) * img.height)
            throw std::invalid_argument("pixels must be width * height");
        const Indices order = img.interlaced ? Interlace(img.pixels, img.width, img.height) : img.pixels;
        codes = LzwEncode(order, minCodeSize, img.lzw, &marks.trace);
    }
    const Bytes stream = PackCodes(codes);
    marks.codeStreamSize = stream.size();
    PutSubBlocks(stream, img.blockSizes, &marks.blockPos);
    // Filler positions are not recorded: StreamByteOffset() needs blockPos to list only blocks
    // that carry the code stream.
    for (const Bytes& f : img.filler) PutSubBlocks(f, {walk::kMaxSubBlockSize}, nullptr);
    if (img.terminator) out_.push_back(walk::kBlockTerminator);
    marks.endPos = out_.size();
    images_.push_back(std::move(marks));
    return *this;
}

GifWriter& GifWriter::Raw(const Bytes& bytes) {
    out_.insert(out_.end(), bytes.begin(), bytes.end());
    return *this;
}

GifWriter& GifWriter::Trailer() {
    out_.push_back(walk::kTrailer);
    return *this;
}

Bytes GifWriter::Cut(size_t size) const {
    // A size beyond the end gives the whole file.
    return Bytes(out_.begin(), out_.begin() + ptrdiff_t(std::min(size, out_.size())));
}

} // namespace gifw

// Pixel-exact agreement with giflib over the third-party corpus: every file
// giflib decodes in full must come out of the filter with the same images,
// sizes, indices, palettes and transparency. One case per corpus folder, so
// ctest can run the folders side by side.
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "giffilter/filterhost.h"
#include "support/corpus_folders.h"

// giflib hands back RasterBits in display order from 5.1 on (DGifSlurp
// de-interlaces); the comparison below relies on that.
static_assert(GIFLIB_MAJOR > 5 || (GIFLIB_MAJOR == 5 && GIFLIB_MINOR >= 1));

namespace {

namespace fs = std::filesystem;

// Deleter for GifPtr. DGifCloseFile wants somewhere to put its error code, which is dropped
// because the comparison no longer needs the handle. unique_ptr skips the deleter for a null
// handle, so a failed open closes nothing.
struct GifCloser {
    void operator()(GifFileType* gif) const {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
};
using GifPtr = std::unique_ptr<GifFileType, GifCloser>;

// Only Whole leads to a comparison; the test counts the other two without failing on them. NotGif
// comes from the open step alone, while Refused covers other open errors and a failure partway
// through the file.
enum class Reading { Whole, NotGif, Refused };

// giflib's reading of a file; the handle is null unless it read the whole file.
std::pair<Reading, GifPtr> Slurp(const fs::path& path) {
    int error = 0;
    GifPtr gif(DGifOpenFileName(path.c_str(), &error));
    if (!gif) return {error == D_GIF_ERR_NOT_GIF_FILE ? Reading::NotGif : Reading::Refused, nullptr};
    // A failure here drops the images already read, and gif's destructor closes the handle on the
    // way out.
    if (DGifSlurp(gif.get()) != GIF_OK) return {Reading::Refused, nullptr};
    return {Reading::Whole, std::move(gif)};
}

// Releases what the document holds first and the struct itself second, since fhDocumentFree still
// needs the struct.
struct DocumentCloser {
    void operator()(FhDocument* doc) const {
        fhDocumentFree(doc);
        delete doc;
    }
};

// The first Graphic Control Extension with its transparency bit among the
// extensions giflib gathered before this image (data sub-blocks of one
// extension follow it as CONTINUE blocks, and each counts). Its index holds
// past the table's end and without a table, as giflib keeps it.
std::optional<uint32_t> TransparentIndexOf(const SavedImage& image) {
    int label = 0;
    for (int b = 0; b < image.ExtensionBlockCount; ++b) {
        const ExtensionBlock& block = image.ExtensionBlocks[b];
        // A CONTINUE block leaves label as it was, so it counts as part of the extension it
        // follows.
        if (block.Function != CONTINUE_EXT_FUNC_CODE) label = block.Function;
        // The length check must come before the reads of Bytes[0] and Bytes[3]. Bit 0 of the first
        // byte is the transparency flag and the fourth byte is the index.
        if (label != GRAPHICS_EXT_FUNC_CODE || block.ByteCount < 4 || (block.Bytes[0] & 1) == 0) continue;
        return uint32_t(block.Bytes[3]);
    }
    return std::nullopt;
}

std::string Describe(std::optional<uint32_t> index) {
    return index ? "index " + std::to_string(*index) : std::string("none");
}

// Rounds a table's depth up to 1, 4 or 8 bits: a table of 8 colours has 3 bits and gives 4, one of
// 32 has 5 and gives 8.
uint32_t BitsPerPixelFor(const ColorMapObject& map) {
    if (map.BitsPerPixel <= 1) return 1;
    return map.BitsPerPixel <= 4 ? 4 : 8;
}

// A row of indices packed MSB-first as the filter delivers it; an index the
// depth cannot hold goes out as 0.
std::vector<uint8_t> PackRow(const GifPixelType* indices, uint32_t width, uint32_t bpp, uint32_t rowBytes) {
    // Starts at zero because pixels are ORed in, which also leaves the bits past the last pixel at
    // 0.
    std::vector<uint8_t> row(rowBytes, 0);
    const uint32_t perByte = 8 / bpp;
    for (uint32_t x = 0; x < width; ++x) {
        // The leftmost pixel takes the highest bits. At 4 bits, x = 0 shifts by 4 and x = 1 by 0;
        // at 1 bit, x = 10 lands in byte 1 with shift 5.
        const uint32_t shift = (perByte - 1 - x % perByte) * bpp;
        // Without the limit a large index would spill into its neighbour's bits: at 4 bits, 20
        // needs five.
        const uint32_t index = indices[x] < (1u << bpp) ? indices[x] : 0;
        row[x / perByte] = static_cast<uint8_t>(row[x / perByte] | (index << shift));
    }
    return row;
}

// The inverse of PackRow for one pixel: at 4 bits the byte 0x3A gives 3 for x = 0 and 10 for x =
// 1.
uint32_t Unpack(const uint8_t* row, uint32_t x, uint32_t bpp) {
    const uint32_t perByte = 8 / bpp;
    const uint32_t shift = (perByte - 1 - x % perByte) * bpp;
    return (row[x / perByte] >> shift) & ((1u << bpp) - 1);
}

std::string At(int image) { return "image " + std::to_string(image) + ": "; }

// The first difference between giflib's reading and the filter's, if any.
std::optional<std::string> FirstMismatch(const FhFilter* filter, const fs::path& path, const GifFileType& gif) {
    HostStream* stream = fhStreamFromFile(path.c_str());
    if (stream == nullptr) return "the host cannot open the file";
    FhParams params{};
    params.breakPolicy = FH_BREAKS_CONTINUE;
    std::unique_ptr<FhDocument, DocumentCloser> doc(new FhDocument{});
    fhDecode(filter, stream, &params, doc.get());
    // Closed before the first comparison, so none of the early returns below has to do it.
    stream->Close(stream);

    // A file without any image is refused at open, which is agreement.
    const int16_t expectedStatus = gif.ImageCount == 0 ? GF_OPEN_NOT_GIF : GF_OPEN_OK;
    if (doc->openStatus != expectedStatus)
        return "open status: expected " + std::to_string(expectedStatus) + ", got " + std::to_string(doc->openStatus);
    // Looked at before the document's own code, so that the message can name the image.
    for (uint32_t k = 0; k < doc->imageCount; ++k)
        if (doc->images[k].abortCode != 0)
            return At(static_cast<int>(k)) + "aborted with code " + std::to_string(doc->images[k].abortCode);
    if (doc->abortCode != 0) return "aborted with code " + std::to_string(doc->abortCode);
    // The loop below indexes doc->images by giflib's count, so the two counts must agree first.
    if (doc->imageCount != static_cast<uint32_t>(gif.ImageCount))
        return "images: expected " + std::to_string(gif.ImageCount) + ", got " + std::to_string(doc->imageCount);

    for (int k = 0; k < gif.ImageCount; ++k) {
        const SavedImage& image = gif.SavedImages[k];
        const FhImage& ours = doc->images[k];
        const GifBitmapHeader& h = ours.header;
        const uint32_t width = static_cast<uint32_t>(image.ImageDesc.Width);
        const uint32_t height = static_cast<uint32_t>(image.ImageDesc.Height);
        if (h.width != width || h.height != height)
            return At(k) + "size: expected " + std::to_string(width) + "x" + std::to_string(height) + ", got " +
                std::to_string(h.width) + "x" + std::to_string(h.height);

        // An image's own colour table takes precedence over the screen's. With neither, zero
        // entries are expected.
        const ColorMapObject* map = image.ImageDesc.ColorMap != nullptr ? image.ImageDesc.ColorMap : gif.SColorMap;
        const uint32_t entries = map != nullptr ? static_cast<uint32_t>(map->ColorCount) : 0;
        if (ours.paletteSize != entries)
            return At(k) + "palette entries: expected " + std::to_string(entries) + ", got " +
                std::to_string(ours.paletteSize);
        for (uint32_t e = 0; e < entries; ++e) {
            const GifColorType& c = map->Colors[e];
            const uint8_t* got = &ours.palette[3 * e];
            if (got[0] != c.Red || got[1] != c.Green || got[2] != c.Blue) {
                char text[128];
                std::snprintf(text, sizeof text, "palette entry %u: expected %02x%02x%02x, got %02x%02x%02x", e, c.Red,
                              c.Green, c.Blue, got[0], got[1], got[2]);
                return At(k) + text;
            }
        }

        const std::optional<uint32_t> transparent = TransparentIndexOf(image);
        // The index is read only when the flag is set, which keeps "none" distinct from a
        // transparent index 0.
        const std::optional<uint32_t> got =
            (h.flags & GF_HEADER_TRANSPARENT) != 0 ? std::optional<uint32_t>(h.transparentIndex) : std::nullopt;
        if (got != transparent)
            return At(k) + "transparency: expected " + Describe(transparent) + ", got " + Describe(got);

        // Without a table there is nothing to derive a depth from, so the filter's own is taken
        // and only the check for 1, 4 or 8 constrains it.
        const uint32_t bpp = map != nullptr ? BitsPerPixelFor(*map) : h.bitsPerPixel;
        if (h.bitsPerPixel != bpp)
            return At(k) + "bits per pixel: expected " + std::to_string(bpp) + ", got " +
                std::to_string(h.bitsPerPixel);
        // Must precede the packing, which divides 8 by the depth.
        if (bpp != 1 && bpp != 4 && bpp != 8) return At(k) + "bits per pixel " + std::to_string(bpp);
        // Rounded up to whole bytes with no further alignment: 5 pixels at 4 bits are 20 bits, so
        // 3 bytes.
        const uint32_t rowBytes = (width * bpp + 7) / 8;
        if (ours.rowBytes != rowBytes)
            return At(k) + "row bytes: expected " + std::to_string(rowBytes) + ", got " + std::to_string(ours.rowBytes);

        for (uint32_t y = 0; y < height; ++y) {
            // giflib keeps one byte per pixel, so its rows are width apart while the filter's are
            // rowBytes apart. The cast keeps the offset from wrapping at 32 bits.
            const GifPixelType* indices = image.RasterBits + static_cast<size_t>(y) * width;
            const uint8_t* row = ours.rows + static_cast<size_t>(y) * rowBytes;
            const std::vector<uint8_t> expected = PackRow(indices, width, bpp, rowBytes);
            // Compares whole bytes, so unused bits at the end of a row count too.
            const auto diff = std::mismatch(expected.begin(), expected.end(), row);
            if (diff.first == expected.end()) continue;
            const uint32_t byte = static_cast<uint32_t>(diff.first - expected.begin());
            const std::string where = At(k) + "row " + std::to_string(y) + " ";
            const std::string delivered =
                " (rows delivered " + std::to_string(ours.rowsDelivered) + " of " + std::to_string(height) + ")";
            const uint32_t perByte = 8 / bpp;
            // Narrows the differing byte to a pixel. At 4 bits, byte 3 holds columns 6 and 7; with
            // a width of 7 only column 6 is looked at.
            for (uint32_t x = byte * perByte; x < std::min(width, (byte + 1) * perByte); ++x)
                if (Unpack(expected.data(), x, bpp) != Unpack(row, x, bpp))
                    return where + "column " + std::to_string(x) + ": expected index " + std::to_string(indices[x]) +
                        ", got " + std::to_string(Unpack(row, x, bpp)) + delivered;
            // Reached when every pixel in the byte agrees, which leaves only the padding bits to
            // differ.
            return where + "byte " + std::to_string(byte) + ": bits past the last pixel should be 0, got " +
                std::to_string(row[byte]) + delivered;
        }
        // Checked after the pixels, so a wrong pixel is reported first, with the delivered count
        // in its message.
        if (ours.rowsDelivered != height)
            return At(k) + "rows delivered: expected " + std::to_string(height) + ", got " +
                std::to_string(ours.rowsDelivered);
    }
    return std::nullopt;
}

class ConformanceGiflib : public ::testing::TestWithParam<std::string> {
protected:
    // Loads the filter once for all folders run in this process. A failure is only printed here;
    // the assertion in the test body turns it into a failed case.
    static void SetUpTestSuite() {
        char error[256] = {0};
        filter_ = fhFilterLoad(GIFFILTER_LIB_PATH, 30, error, sizeof error);
        if (filter_ == nullptr) std::fprintf(stderr, "cannot load %s: %s\n", GIFFILTER_LIB_PATH, error);
    }
    static void TearDownTestSuite() {
        if (filter_ != nullptr) fhFilterUnload(filter_);
        filter_ = nullptr;
    }
    static FhFilter* filter_;
};
FhFilter* ConformanceGiflib::filter_ = nullptr;

TEST_P(ConformanceGiflib, EveryFileGiflibDecodesMatchesIt) {
    const std::string& folder = GetParam();
    // An empty folder name stands for a missing corpus. This comes before the filter assertion, so
    // the case is skipped even when the filter did not load.
    if (folder.empty()) {
        std::printf("\n*** CORPUS NOT FOUND at %s: conformance NOT checked ***\n\n", corpus::kDir.c_str());
        GTEST_SKIP() << "corpus not found at " << corpus::kDir;
    }
    ASSERT_NE(filter_, nullptr);

    size_t passed = 0, notGif = 0, refused = 0;
    std::vector<std::string> failed;
    for (const fs::path& path : corpus::FilesOf(folder)) {
        auto [reading, gif] = Slurp(path);
        if (reading == Reading::NotGif) {
            ++notGif;
        } else if (reading == Reading::Refused) {
            ++refused;
        } else if (auto mismatch = FirstMismatch(filter_, path, *gif)) {
            // Mismatches are gathered instead of ending the loop, so one run lists every differing
            // file in the folder.
            failed.push_back(fs::relative(path, corpus::kDir).string() + ": " + *mismatch);
        } else {
            ++passed;
        }
    }

    std::printf("\n%-20s %7s %7s %8s %15s\n", "giflib conformance", "passed", "failed", "not GIF", "giflib refuses");
    std::printf("%-20s %7zu %7zu %8zu %15zu\n", folder.c_str(), passed, failed.size(), notGif, refused);
    for (const std::string& line : failed) std::printf("  FAIL %s\n", line.c_str());
    std::printf("\n");
    EXPECT_TRUE(failed.empty()) << failed.size() << " file(s) differ from giflib; see the table above";
}

INSTANTIATE_TEST_SUITE_P(Corpus, ConformanceGiflib, ::testing::ValuesIn(corpus::Folders()), corpus::CaseName);

} // namespace

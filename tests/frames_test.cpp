// Each image's pixels and the composed frames through the public header only:
// a table of small animations and the frames a browser shows of them, then the
// canvas limit, clipping, the budget, and any image or frame asked for alone.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "giffilter/frames.h"
#include "support/fixture_pixels.h"
#include "support/gif_writer.h"

namespace {

using namespace gifw;

// Lets unique_ptr call the C interface's own release function, so the object is freed even when a
// failed ASSERT returns early. The three deleters below do the same for their types.
struct DocumentFree {
    void operator()(GfdDocument* doc) const { gfdFree(doc); }
};
using Document = std::unique_ptr<GfdDocument, DocumentFree>;
struct FramesFree {
    void operator()(GfdFrames* frames) const { gfdFramesFree(frames); }
};
using Frames = std::unique_ptr<GfdFrames, FramesFree>;
struct FrameFree {
    void operator()(GfdFrame* frame) const { gfdFrameFree(frame); }
};
using Frame = std::unique_ptr<GfdFrame, FrameFree>;
struct PixelsFree {
    void operator()(GfdPixels* pixels) const { gfdPixelsFree(pixels); }
};
using Pixels = std::unique_ptr<GfdPixels, PixelsFree>;

Document Open(const Bytes& bytes) {
    // Starts as null, so after a failed open the returned Document is simply empty and the
    // caller's test has already recorded the error.
    GfdDocument* doc = nullptr;
    GfdError error{};
    EXPECT_EQ(gfdOpenMemory(bytes.data(), bytes.size(), nullptr, &doc, &error), GFD_OK) << error.message;
    return Document(doc);
}

// Red, green, blue, white: the letters r, g, b, w; '.' is transparent black.
const Palette kColours = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};

// Turns one RGBA pixel into text that can be compared and read in a failure message. The order of
// the checks matters: full transparency first, then other alpha values, then colours.
std::string Letter(const uint8_t* p) {
    if (p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 0) return ".";
    // Any alpha below 255 that is not all-zero transparency. A pixel with alpha 0 that kept its
    // colour also shows as "?", so "." proves that the colour was cleared too.
    if (p[3] != 255) return "?";
    for (size_t i = 0; i < kColours.size(); ++i)
        if (p[0] == kColours[i].r && p[1] == kColours[i].g && p[2] == kColours[i].b) return std::string(1, "rgbw"[i]);
    // Opaque but not in kColours, such as the grey levels of an image without a colour table.
    return "(" + std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]) + ")";
}

// A frame's pixels as letters, rows joined by '|'.
std::string Letters(const GfdFrameView& v) {
    std::string text;
    for (uint32_t y = 0; y < v.height; ++y) {
        if (y != 0) text += '|';
        // Rows follow each other without padding. On a canvas 3 wide, the pixel at x 2, y 1 starts
        // at (1 * 3 + 2) * 4 = byte 20.
        for (uint32_t x = 0; x < v.width; ++x) text += Letter(v.rgba + (size_t(y) * v.width + x) * 4);
    }
    return text;
}

// Every frame of `bytes` in order, as letters.
std::vector<std::string> FramesOf(const Bytes& bytes, const GfdFrameOptions* options = nullptr) {
    const Document doc = Open(bytes);
    GfdFrames* frames = nullptr;
    GfdError error{};
    EXPECT_EQ(gfdFramesOpen(doc.get(), options, &frames, &error), GFD_OK) << error.message;
    const Frames owned(frames);
    std::vector<std::string> out;
    // The null check keeps a failed open from being used; the result is then an empty list, which
    // fails the caller's comparison.
    for (uint32_t k = 0; frames != nullptr && k < gfdFramesCanvas(frames)->frameCount; ++k) {
        GfdFrame* frame = nullptr;
        EXPECT_EQ(gfdFrame(frames, k, &frame, &error), GFD_OK) << error.message;
        // Stops at a frame that could not be had, leaving the list shorter than expected.
        if (frame == nullptr) break;
        out.push_back(Letters(*gfdFrameView(frame)));
        // Released inside the loop, so no more than one frame is held at a time and the budget is
        // not used up by a long animation.
        gfdFrameFree(frame);
    }
    return out;
}

// Every frame of `bytes` in order as all its view tells: pixels, rows drawn, abort code.
std::vector<std::string> FrameRecords(const Bytes& bytes, uint32_t workers) {
    const Document doc = Open(bytes);
    GfdFrameOptions options{};
    // The sole option set here; the others stay zero, so two calls with different worker counts
    // differ in nothing else.
    options.workers = workers;
    GfdFrames* frames = nullptr;
    GfdError error{};
    EXPECT_EQ(gfdFramesOpen(doc.get(), &options, &frames, &error), GFD_OK) << error.message;
    const Frames owned(frames);
    std::vector<std::string> out;
    for (uint32_t k = 0; frames != nullptr && k < gfdFramesCanvas(frames)->frameCount; ++k) {
        GfdFrame* frame = nullptr;
        const GfdStatus status = gfdFrame(frames, k, &frame, &error);
        if (status != GFD_OK) {
            // A failure becomes a record of its own. Two runs then have to agree on which frames
            // fail and with what message, and the list keeps one entry per frame.
            out.push_back("status " + std::to_string(status) + ": " + error.message);
            continue;
        }
        const Frame held(frame);
        const GfdFrameView& v = *gfdFrameView(frame);
        std::string record =
            std::to_string(v.index) + " " + std::to_string(v.rowsDrawn) + " " + std::to_string(v.abortCode) + " ";
        // The raw bytes follow the numbers, so two records are equal only if every pixel byte is.
        // A view without pixels contributes the numbers alone.
        if (v.rgba != nullptr) record.append(reinterpret_cast<const char*>(v.rgba), size_t(v.width) * v.height * 4);
        out.push_back(std::move(record));
    }
    return out;
}

// A picture placed at left, top on the screen; the pixels are indices listed row by row.
Image At(uint16_t left, uint16_t top, uint16_t width, uint16_t height, Indices pixels) {
    Image image = Picture(width, height, std::move(pixels));
    image.left = left;
    image.top = top;
    return image;
}

// Two images on a 3x2 screen: a red one over all of it, then a green 2x1 one at 1,1 with `disposal`, then a
// blue pixel at 0,0.
Bytes ThreeWithDisposal(uint8_t disposal) {
    GifWriter w;
    w.Screen(3, 2, kColours);
    w.WriteImage(At(0, 0, 3, 2, {0, 0, 0, 0, 0, 0}));
    // The disposal takes effect only after its own image has been shown, so it can be seen in the
    // third frame. The third image covers just 0,0 and leaves the rectangle at 1,1 visible.
    w.Gce(false, 0, 4, 0, disposal).WriteImage(At(1, 1, 2, 1, {1, 1}));
    w.WriteImage(At(0, 0, 1, 1, {2}));
    return w.Trailer().GetBytes();
}

struct FramesCase {
    const char* name;
    Bytes gif;
    std::vector<std::string> frames;
};

TEST(Frames, ComposeAsBrowsersShowThem) {
    // The pixels are given in display order. In the file the five rows are stored in the order 0,
    // 4, 2, 1, 3, so a decoder that ignored interlacing would show them mixed up.
    Image interlaced = At(0, 0, 2, 5, {0, 0, 1, 1, 2, 2, 3, 3, 0, 1});
    interlaced.interlaced = true;
    // Two indices, of which the case below makes 1 transparent, so the expected row is opaque
    // black followed by a transparent pixel.
    Image noTable = At(0, 0, 2, 1, {0, 1});
    GifWriter cut;
    cut.Screen(2, 3, kColours)
        .WriteImage(At(0, 0, 2, 3, {3, 3, 3, 3, 3, 3}))
        .WriteImage(At(0, 0, 2, 3, {1, 1, 1, 1, 1, 1}));
    // Ends the file three bytes before the end of the second image, inside its data, and without a
    // trailer.
    const Bytes cutBytes = cut.Cut(cut.Images()[1].endPos - 3);
    Bytes background = GifWriter().Screen(2, 1, kColours).WriteImage(At(1, 0, 1, 1, {1})).Trailer().GetBytes();
    // Offset 11 is the background index of a GIF: 6 bytes of signature, 4 of screen size and 1 of
    // flags come before it.
    background[11] = 2; // background index: blue, which no browser paints
    // Each entry lists the complete canvas after each image. For disposal 2, the two green pixels
    // of the second frame are transparent in the third; for disposal 3 they are red again.
    const std::vector<FramesCase> cases = {
        {"disposal 0: the image stays", ThreeWithDisposal(0), {"rrr|rrr", "rrr|rgg", "brr|rgg"}},
        {"disposal 1: the image stays", ThreeWithDisposal(1), {"rrr|rrr", "rrr|rgg", "brr|rgg"}},
        {"disposal 2: its rectangle is cleared", ThreeWithDisposal(2), {"rrr|rrr", "rrr|rgg", "brr|r.."}},
        {"disposal 3: the canvas before it comes back", ThreeWithDisposal(3), {"rrr|rrr", "rrr|rgg", "brr|rrr"}},
        {"disposal 4..7 act as 1", ThreeWithDisposal(5), {"rrr|rrr", "rrr|rgg", "brr|rgg"}},
        {"the transparent index leaves what is below",
         GifWriter()
             .Screen(2, 1, kColours)
             .WriteImage(At(0, 0, 2, 1, {0, 0}))
             .Gce(true, 1)
             .WriteImage(At(0, 0, 2, 1, {1, 2}))
             .Trailer()
             .GetBytes(),
         {"rr", "rb"}},
        {"without a table, grey levels and the filter's transparency",
         GifWriter().Screen(2, 1).Gce(true, 1).WriteImage(noTable).Trailer().GetBytes(),
         {"(0,0,0)."}},
        {"the canvas starts transparent, whatever the background", background, {".g"}},
        {"an image past the canvas is clipped to it",
         GifWriter().Screen(3, 1, kColours).WriteImage(At(2, 0, 3, 2, {1, 2, 3, 0, 0, 0})).Trailer().GetBytes(),
         {"..g"}},
        {"an interlaced image in display order",
         GifWriter().Screen(2, 5, kColours).WriteImage(interlaced).Trailer().GetBytes(),
         {"rr|gg|bb|ww|rg"}},
        // The row the data runs out in is delivered, 0 (red) past the cut; the rows after it never are.
        {"rows past the cut are not drawn", cutBytes, {"ww|ww|ww", "rr|ww|ww"}},
        {"a zero screen is the images' extent from 0,0",
         GifWriter().Screen(0, 0, kColours).WriteImage(At(1, 1, 1, 1, {3})).Trailer().GetBytes(),
         {"..|.w"}},
    };
    for (const FramesCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FramesOf(c.gif), c.frames);
        // Runs the same file with four workers and with one, comparing rows drawn and abort codes
        // in addition to pixels.
        EXPECT_EQ(FrameRecords(c.gif, 4), FrameRecords(c.gif, 1)) << "decoded ahead on four workers";
    }
}

TEST(Frames, EachFrameAloneEqualsItInOrder) {
    // A frame's canvas depends on the ones before: asked for backwards, out of
    // order and twice, each equals the frame of the straight walk.
    GifWriter w;
    // The five images use a different disposal from one to the next and overlap each other, so a
    // frame built on the wrong predecessor would differ in some pixel.
    w.Screen(4, 3, kColours);
    w.WriteImage(At(0, 0, 4, 3, Noise(12, 4, 1)));
    w.Gce(false, 0, 4, 0, 3).WriteImage(At(1, 1, 2, 2, Noise(4, 4, 2)));
    w.Gce(true, 3, 4, 0, 2).WriteImage(At(0, 1, 3, 2, Noise(6, 4, 3)));
    w.Gce(false, 0, 4, 0, 1).WriteImage(At(2, 0, 2, 3, Noise(6, 4, 4)));
    w.WriteImage(At(0, 0, 1, 1, {2}));
    const Bytes bytes = w.Trailer().GetBytes();
    // The reference: the frames asked for once each, from first to last.
    const std::vector<std::string> straight = FramesOf(bytes);
    ASSERT_EQ(straight.size(), 5u);
    const Document doc = Open(bytes);
    for (uint32_t workers : {1u, 3u}) {
        SCOPED_TRACE(workers);
        GfdFrameOptions options{};
        options.workers = workers;
        GfdFrames* frames = nullptr;
        ASSERT_EQ(gfdFramesOpen(doc.get(), &options, &frames, nullptr), GFD_OK);
        const Frames owned(frames);
        // Begins with the last frame, for which nothing has been composed yet, then goes back,
        // forward, and asks for 3 twice in a row.
        for (uint32_t k : {4u, 2u, 0u, 1u, 3u, 3u, 1u, 4u}) {
            SCOPED_TRACE(k);
            GfdFrame* frame = nullptr;
            ASSERT_EQ(gfdFrame(frames, k, &frame, nullptr), GFD_OK);
            const Frame held(frame);
            EXPECT_EQ(gfdFrameView(frame)->index, k);
            // Compares pointers: the view refers to the document's own image record and not to a
            // copy of it.
            EXPECT_EQ(gfdFrameView(frame)->image, gfdImage(doc.get(), k));
            EXPECT_EQ(Letters(*gfdFrameView(frame)), straight[k]);
        }
    }
}

// A long animation of every disposal, transparency, clipped, interlaced and
// cut images: on any number of workers each frame is the one-worker frame to
// the byte, and frames held at once are freed on other threads.
TEST(Frames, WorkersGiveTheOneWorkerFrames) {
    GifWriter w;
    w.Screen(24, 16, Ramp(256));
    for (uint32_t k = 0; k < 40; ++k) {
        // Different periods for position and size vary the overlaps. For k = 5 the image lies at
        // 15,0 and measures 11x9; it ends at column 26 of a 24-column screen and is clipped.
        Image image = At(uint16_t(k % 7 * 3), uint16_t(k % 5 * 3), uint16_t(6 + k % 13), uint16_t(4 + k % 9),
                         Noise(size_t(6 + k % 13) * (4 + k % 9), k % 3 == 0 || k % 6 == 5 ? 16 : 256, k));
        image.interlaced = k % 4 == 1;
        // This table has just 16 entries, which is why the noise above is limited to 16 values for
        // the same k.
        if (k % 6 == 5) image.localTable = Grey(16);
        // Every third image has a transparent index, and the disposals cycle through 0, 1, 2 and
        // 3. The index stays below 16, so it can occur in the images with few colours too.
        w.Gce(k % 3 == 2, k % 16, 4, 0, uint8_t(k % 4)).WriteImage(image);
    }
    GifWriter small; // a last image whose data is cut
    small.Screen(4, 4, kColours).WriteImage(At(0, 0, 4, 4, Indices(16, 1))).WriteImage(At(0, 0, 4, 4, Indices(16, 3)));
    // The long animation is followed by a file that stops four bytes after dataPos of its last
    // image.
    for (const Bytes& bytes : {w.Trailer().GetBytes(), small.Cut(small.Images()[1].dataPos + 4)}) {
        const std::vector<std::string> one = FrameRecords(bytes, 1);
        // Without this, two empty lists would compare as equal and prove nothing.
        ASSERT_FALSE(one.empty());
        for (uint32_t workers : {2u, 4u, 16u}) EXPECT_EQ(FrameRecords(bytes, workers), one) << workers;
    }

    // The trailer was already written to w in the loop above, so GetBytes alone gives the finished
    // file here.
    const Document doc = Open(w.GetBytes());
    GfdFrameOptions options{};
    options.workers = 8;
    GfdFrames* frames = nullptr;
    ASSERT_EQ(gfdFramesOpen(doc.get(), &options, &frames, nullptr), GFD_OK);
    const Frames owned(frames);
    std::vector<GfdFrame*> held(40);
    // All 40 frames are kept at the same time, unlike in FramesOf, which frees each before asking
    // for the next.
    for (uint32_t k = 0; k < 40; ++k) ASSERT_EQ(gfdFrame(frames, k, &held[k], nullptr), GFD_OK);
    const std::vector<std::string> one = FramesOf(w.GetBytes());
    std::vector<std::string> seen(40);
    std::vector<std::thread> threads;
    for (uint32_t t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            // Thread t takes t, t + 4, t + 8 and so on. The threads touch separate elements of
            // held and seen, so no lock is needed.
            for (uint32_t k = t; k < 40; k += 4) {
                seen[k] = Letters(*gfdFrameView(held[k]));
                gfdFrameFree(held[k]);
            }
        });
    // Joined before seen is read, which also makes the threads' writes visible here.
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(seen, one);
}

// The indices every layout holds, against the rows of a straight decode through the driver.
TEST(Pixels, EachImageAloneEqualsTheStraightDecode) {
    GifWriter w;
    // The three images use tables of 16, 2 and 256 entries; the second is also interlaced and has
    // a transparent index.
    w.Screen(5, 3, Ramp(16));
    w.WriteImage(At(0, 0, 5, 3, Noise(15, 16, 5)));
    Image two = At(1, 0, 3, 3, Noise(9, 2, 6));
    two.localTable = Grey(2);
    two.interlaced = true;
    w.Gce(true, 1).WriteImage(two);
    Image three = At(0, 0, 5, 2, Noise(10, 256, 7));
    three.localTable = Ramp(256);
    w.WriteImage(three);
    const Bytes bytes = w.Trailer().GetBytes();
    char reason[256] = {};
    FhFilter* filter = fhFilterLoad(fhDefaultFilterPath(), GF_INTERFACE_VERSION, reason, sizeof reason);
    ASSERT_NE(filter, nullptr) << reason;
    HostStream* stream = fhStreamFromMemory(bytes.data(), bytes.size());
    FhDocument straight{};
    ASSERT_EQ(fhDecode(filter, stream, nullptr, &straight), 0);
    // The decoded result does not depend on the stream or the filter any more; both are gone
    // before it is compared, and fhDocumentFree releases it at the end.
    stream->Close(stream);
    fhFilterUnload(filter);
    const Document doc = Open(bytes);
    ASSERT_EQ(straight.imageCount, 3u);
    // Out of file order, so an image is decoded without the one before it having been asked for
    // just previously.
    for (uint32_t k : {2u, 0u, 1u}) {
        SCOPED_TRACE(k);
        const FhImage& want = straight.images[k];
        const uint32_t width = want.header.width, depth = want.header.bitsPerPixel;
        for (GfdLayout layout : {GFD_LAYOUT_DELIVERED, GFD_LAYOUT_INDICES, GFD_LAYOUT_RGBA}) {
            GfdPixels* pixels = nullptr;
            ASSERT_EQ(gfdImagePixels(doc.get(), k, layout, &pixels, nullptr), GFD_OK);
            const Pixels owned(pixels);
            const GfdPixelRows& v = *gfdPixelRows(pixels);
            EXPECT_EQ(v.image, k);
            EXPECT_EQ(v.width, width);
            EXPECT_EQ(v.bitsPerPixel, depth);
            EXPECT_EQ(v.rowsDelivered, want.rowsDelivered);
            for (uint32_t y = 0; y < v.height; ++y) {
                const uint8_t* row = v.rows + size_t(y) * v.rowBytes;
                const uint8_t* packed = want.rows + size_t(y) * want.rowBytes;
                if (layout == GFD_LAYOUT_DELIVERED) {
                    // Asserted before the bytes are compared, since equal row lengths are what
                    // allow both ranges to be read with their own length.
                    ASSERT_EQ(v.rowBytes, want.rowBytes);
                    EXPECT_EQ(Bytes(row, row + v.rowBytes), Bytes(packed, packed + want.rowBytes));
                    continue;
                }
                for (uint32_t x = 0; x < width; ++x) {
                    // Takes index x out of a row packed from the high bits down. With depth 4, x =
                    // 1 is in byte 0 with shift 8 - 4 - 4 = 0, the low half; with depth 1, x = 9
                    // is in byte 1 with shift 6. This works because an index does not cross a byte
                    // boundary.
                    const uint32_t index = (packed[x * depth / 8] >> (8 - depth - x * depth % 8)) & ((1u << depth) - 1);
                    if (layout == GFD_LAYOUT_INDICES) {
                        EXPECT_EQ(row[x], index) << x << "," << y;
                        continue;
                    }
                    const uint8_t* rgba = row + 4 * x;
                    // The transparent index only changes alpha to 0; the colour of the table stays
                    // in the other three bytes. A transparent pixel of a composed canvas, by
                    // contrast, is zero throughout.
                    const bool clear =
                        (want.header.flags & GF_HEADER_TRANSPARENT) && index == want.header.transparentIndex;
                    EXPECT_EQ(Bytes(rgba, rgba + 4),
                              (Bytes{want.palette[3 * index], want.palette[3 * index + 1], want.palette[3 * index + 2],
                                     uint8_t(clear ? 0 : 255)}))
                        << x << "," << y;
                }
            }
        }
    }
    fhDocumentFree(&straight);
}

TEST(Pixels, RowsPastACutAreZero) {
    GifWriter w;
    w.Screen(4, 4, kColours).WriteImage(At(0, 0, 4, 4, Indices(16, 3)));
    // Leaves only the first few bytes of the image data, enough for some pixels but not for all
    // four rows.
    const Document doc = Open(w.Cut(w.Images()[0].dataPos + 4));
    GfdPixels* pixels = nullptr;
    ASSERT_EQ(gfdImagePixels(doc.get(), 0, GFD_LAYOUT_INDICES, &pixels, nullptr), GFD_OK);
    const Pixels owned(pixels);
    const GfdPixelRows& v = *gfdPixelRows(pixels);
    // Makes sure that at least one row is missing; otherwise the loop below would have nothing to
    // check.
    ASSERT_LT(v.rowsDelivered, 4u);
    EXPECT_EQ(v.rows[0], 3) << "the data gives the first pixels";
    for (size_t i = size_t(v.rowsDelivered) * v.rowBytes; i < size_t(v.height) * v.rowBytes; ++i)
        EXPECT_EQ(v.rows[i], 0) << i;
    // The document's image record tells why the data ended, so a caller can tell these zero rows
    // from real pixels of index 0.
    EXPECT_EQ(gfdImage(doc.get(), 0)->damage.end, uint32_t(GF_END_DATA_CUT));
    // In RGBA such a row is index 0's colour, opaque red here.
    GfdPixels* rgba = nullptr;
    ASSERT_EQ(gfdImagePixels(doc.get(), 0, GFD_LAYOUT_RGBA, &rgba, nullptr), GFD_OK);
    const Pixels ownedRgba(rgba);
    const GfdPixelRows& c = *gfdPixelRows(rgba);
    // Points to the first pixel of the bottom row, which lies past the cut.
    const uint8_t* last = c.rows + size_t(c.height - 1) * c.rowBytes;
    EXPECT_EQ(Bytes(last, last + 4), (Bytes{255, 0, 0, 255}));
}

TEST(Pixels, RefusalsSayWhy) {
    const Bytes bytes = GifWriter().Screen(1, 1, kColours).WriteImage(At(0, 0, 1, 1, {1})).Trailer().GetBytes();
    const Document doc = Open(bytes);
    GfdPixels* pixels = nullptr;
    GfdError error{};
    // The file holds one image, so index 1 is the first one past the end.
    EXPECT_EQ(gfdImagePixels(doc.get(), 1, GFD_LAYOUT_INDICES, &pixels, &error), GFD_ERROR_NOT_DELIVERED);
    EXPECT_EQ(pixels, nullptr);
    EXPECT_STREQ(error.message, "the filter delivered no image 1");
    // A value that names no layout is refused as a bad argument, although image 0 itself exists.
    EXPECT_EQ(gfdImagePixels(doc.get(), 0, static_cast<GfdLayout>(3), &pixels, &error), GFD_ERROR_ARGUMENT);
    GfdOptions blocksOnly{};
    // Such a document knows its blocks but has nothing decoded. Pixels and frames are therefore
    // refused as a wrong argument and not as a missing image.
    blocksOnly.blocksOnly = 1;
    GfdDocument* blocks = nullptr;
    ASSERT_EQ(gfdOpenMemory(bytes.data(), bytes.size(), &blocksOnly, &blocks, nullptr), GFD_OK);
    const Document ownedBlocks(blocks);
    EXPECT_EQ(gfdImagePixels(blocks, 0, GFD_LAYOUT_INDICES, &pixels, &error), GFD_ERROR_ARGUMENT);
    GfdFrames* frames = nullptr;
    EXPECT_EQ(gfdFramesOpen(blocks, nullptr, &frames, &error), GFD_ERROR_ARGUMENT);
    EXPECT_STREQ(error.message, "the document was opened with its blocks only");
    GfdCanvas canvas{};
    EXPECT_EQ(gfdCanvasOf(blocks, nullptr, &canvas, &error), GFD_OK) << "the canvas needs no decode";
    EXPECT_EQ(canvas.width, 1u);
}

TEST(Frames, ACanvasPastTheLimitIsRefusedOrClippedToTheImages) {
    GifWriter w;
    w.Screen(1624, 65312, kColours);
    // Two tiny images far down on a very tall screen, so the screen exceeds the limit while the
    // area they cover is 3x3.
    w.WriteImage(At(10, 20000, 2, 1, {1, 2})).Gce(false, 0, 4, 0, 2).WriteImage(At(11, 20001, 2, 2, {3, 3, 3, 3}));
    const Bytes bytes = w.Trailer().GetBytes();
    const Document doc = Open(bytes);
    GfdFrames* frames = nullptr;
    GfdError error{};
    EXPECT_EQ(gfdFramesOpen(doc.get(), nullptr, &frames, &error), GFD_ERROR_CANVAS_LIMIT);
    EXPECT_EQ(frames, nullptr);
    EXPECT_STREQ(error.message, "the canvas, 1624x65312, is past the limit of 16384 a side");
    GfdCanvas canvas{};
    EXPECT_EQ(gfdCanvasOf(doc.get(), nullptr, &canvas, &error), GFD_ERROR_CANVAS_LIMIT);
    // The size is filled in even though the call refuses, so a caller can report it.
    EXPECT_EQ(canvas.height, 65312u);

    GfdFrameOptions clip{};
    clip.clipCanvas = 1;
    ASSERT_EQ(gfdCanvasOf(doc.get(), &clip, &canvas, &error), GFD_OK) << error.message;
    // The smallest rectangle around both images: columns 10..12 and rows 20000..20002, hence left
    // 10, top 20000 and 3x3. The height of the screen is still reported unchanged.
    EXPECT_EQ(canvas.left, 10u);
    EXPECT_EQ(canvas.top, 20000u);
    EXPECT_EQ(canvas.width, 3u);
    EXPECT_EQ(canvas.height, 3u);
    EXPECT_EQ(canvas.screenHeight, 65312u);
    // Positions are now relative to that rectangle: the second image at 11,20001 is drawn at 1,1.
    // Its disposal of 2 does not show, as no frame follows it.
    EXPECT_EQ(FramesOf(bytes, &clip), (std::vector<std::string>{"gb.|...|...", "gb.|.ww|.ww"}));

    // The limit applies to the clipped canvas as well, and the message then names the union and
    // not the screen.
    clip.maxCanvasSide = 2;
    EXPECT_EQ(gfdFramesOpen(doc.get(), &clip, &frames, &error), GFD_ERROR_CANVAS_LIMIT);
    EXPECT_STREQ(error.message, "the images' union, 3x3, is past the limit of 2 a side");
    GfdFrameOptions raised{};
    raised.maxCanvasSide = 65535;
    // Asks for the canvas only. A frame of this size would take 1624 * 65312 * 4 = 424,266,752
    // bytes.
    EXPECT_EQ(gfdCanvasOf(doc.get(), &raised, &canvas, &error), GFD_OK);

    // With no image to draw nothing is composed, on any screen.
    const Document empty = Open(GifWriter().Screen(20000, 1).Trailer().GetBytes());
    // The screen is 20000 wide, past the default limit of 16384 a side, yet opening succeeds
    // because there are no images.
    ASSERT_EQ(gfdFramesOpen(empty.get(), nullptr, &frames, &error), GFD_OK) << error.message;
    EXPECT_EQ(gfdFramesCanvas(frames)->frameCount, 0u);
    gfdFramesFree(frames);
}

TEST(Frames, FramesHeldAtOnceStayWithinTheBudget) {
    const Document doc = Open(ThreeWithDisposal(1));
    GfdFrameOptions options{};
    options.budgetBytes = 2 * 3 * 2 * 4; // two frames of 3x2
    GfdFrames* frames = nullptr;
    ASSERT_EQ(gfdFramesOpen(doc.get(), &options, &frames, nullptr), GFD_OK);
    Frames owned(frames);
    GfdFrame *first = nullptr, *second = nullptr, *third = nullptr;
    GfdError error{};
    ASSERT_EQ(gfdFrame(frames, 0, &first, &error), GFD_OK);
    ASSERT_EQ(gfdFrame(frames, 1, &second, &error), GFD_OK);
    // 48 bytes are held by the first two frames and the budget is 48, so another 24 do not fit.
    // The call fails and does not wait for a frame to be freed.
    EXPECT_EQ(gfdFrame(frames, 2, &third, &error), GFD_ERROR_BUDGET);
    EXPECT_EQ(third, nullptr);
    EXPECT_STREQ(error.message, "frame 2 needs 24 bytes beside the 48 held; the budget is 48");
    // A frame outlives its GfdFrames, and gives its bytes back from any thread.
    owned.reset();
    std::thread([first] { gfdFrameFree(first); }).join();
    // Still readable after both its GfdFrames and the other frame are gone, so a frame owns its
    // pixels.
    EXPECT_EQ(Letters(*gfdFrameView(second)), "rrr|rgg");
    gfdFrameFree(second);

    options.budgetBytes = 23; // less than one frame
    ASSERT_EQ(gfdFramesOpen(doc.get(), &options, &frames, nullptr), GFD_OK);
    // Takes over the new handle. The old one was freed by the reset above, and the raw pointer was
    // overwritten by the open.
    owned.reset(frames);
    // A frame needs 24 bytes, so it is refused even with nothing else held.
    EXPECT_EQ(gfdFrame(frames, 0, &first, &error), GFD_ERROR_BUDGET);
    // Frame 3 does not exist, and that is reported ahead of the budget, which would not allow it
    // either.
    EXPECT_EQ(gfdFrame(frames, 3, &first, &error), GFD_ERROR_NOT_DELIVERED);
}

TEST(Pixels, ThreadsDecodeOneDocumentAtOnce) {
    GifWriter w;
    w.Screen(64, 64, Ramp(256));
    // A different seed for each image, so a thread that received another image's pixels would be
    // noticed.
    for (uint32_t k = 0; k < 8; ++k) w.WriteImage(At(0, 0, 64, 64, Noise(64 * 64, 256, k)));
    const Document doc = Open(w.Trailer().GetBytes());
    std::vector<Bytes> alone(8);
    for (uint32_t k = 0; k < 8; ++k) {
        GfdPixels* pixels = nullptr;
        ASSERT_EQ(gfdImagePixels(doc.get(), k, GFD_LAYOUT_INDICES, &pixels, nullptr), GFD_OK);
        // This layout holds one byte per index, so a 64x64 image fills 64 * 64 bytes.
        alone[k].assign(gfdPixelRows(pixels)->rows, gfdPixelRows(pixels)->rows + 64 * 64);
        gfdPixelsFree(pixels);
    }
    std::vector<Bytes> together(8);
    std::vector<std::thread> threads;
    for (uint32_t k = 0; k < 8; ++k) {
        // k is captured by value because the loop changes it while the threads run. Each thread
        // writes only its own element of together.
        threads.emplace_back([&, k] {
            GfdPixels* pixels = nullptr;
            // Leaves together[k] empty on failure, which the comparison at the end reports as a
            // difference.
            if (gfdImagePixels(doc.get(), k, GFD_LAYOUT_INDICES, &pixels, nullptr) != GFD_OK) return;
            together[k].assign(gfdPixelRows(pixels)->rows, gfdPixelRows(pixels)->rows + 64 * 64);
            gfdPixelsFree(pixels);
        });
    }
    // Joined before the comparison, so that no thread is still writing its result.
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(together, alone);
}

} // namespace

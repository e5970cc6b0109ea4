// The document API through its public header only: what a program learns of
// a file (its screen, images, extensions, and what the filter tells of each
// image) without walking a byte of it itself.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>
#include <unistd.h>

#include "giffilter/document.h"
#include "support/fixture_pixels.h"
#include "support/gif_writer.h"

namespace {

using namespace gifw;

// Lets a unique_ptr own a document, so gfdFree runs however a test leaves its body, a failed
// ASSERT included.
struct DocumentFree {
    void operator()(GfdDocument* doc) const { gfdFree(doc); }
};
using Document = std::unique_ptr<GfdDocument, DocumentFree>;

// The tests hand this temporary bytes, such as Rich().GetBytes(), and read the document after
// those bytes are gone, so a document has to stand without the caller's buffer. A failed open is
// recorded by EXPECT, which doesn't stop the test, and whatever pointer came back is still
// returned.
Document Open(const Bytes& bytes, const GfdOptions* options = nullptr) {
    GfdDocument* doc = nullptr;
    GfdError error{};
    EXPECT_EQ(gfdOpenMemory(bytes.data(), bytes.size(), options, &doc, &error), GFD_OK) << error.message;
    return Document(doc);
}

// The text of an extension begins textOffset bytes into its data, so the offset is also taken off
// the size. In Rich()'s plain text block, twelve leading bytes are passed over and "hi" is left.
// The length is given explicitly, so no terminating zero is needed.
std::string Text(const GfdExtension& e) {
    return std::string(reinterpret_cast<const char*>(e.data) + e.textOffset, size_t(e.size) - e.textOffset);
}

// Two images with everything a document tells around them.
GifWriter Rich() {
    GifWriter w;
    // Header and screen descriptor take 13 bytes and the four colours 12, which puts the first
    // extension at 25, the position checked below.
    w.Screen(10, 6, Ramp(4));
    // The sub-block holds 1 and then the loop count, low byte first: 3, 0 reads as 3.
    w.Application("NETSCAPE", "2.0", {{1, 3, 0}});
    w.Comment("made by us");
    w.Gce(false, 0, 4, 25, 1);
    Image first = Picture(2, 2, {0, 1, 2, 3});
    first.left = 3;
    first.top = 2;
    w.WriteImage(first);
    // A label the document has no kind for: it must still be kept, counted and given to the image
    // that follows.
    w.Extension(0x42, {{9, 8}});
    // The profile is split over two sub-blocks on purpose, since reading back "prof" shows that
    // they are joined without their length bytes.
    w.Application("ICCRGBG1", "012", {{'p', 'r', 'o'}, {'f'}});
    w.Extension(0x01, {Bytes(12, 0), {'h', 'i'}});
    w.Gce(true, 1, 4, 50, 2);
    Image second = Picture(4, 1, {1, 1, 0, 1});
    second.interlaced = true;
    second.localTable = Grey(4);
    w.WriteImage(second);
    w.Comment("after");
    w.Trailer();
    // Three bytes behind the trailer, to be counted but not taken as blocks.
    w.Raw({1, 2, 3});
    return w;
}

TEST(Document, TellsTheScreenAndTheFile) {
    Bytes bytes = Rich().GetBytes();
    // Patched straight into the bytes: the screen descriptor starts at 6, with two bytes each for
    // width and height and one of flags before this one.
    bytes[11] = 2;  // background index
    bytes[12] = 49; // aspect ratio
    const Document doc = Open(bytes);
    const GfdInfo* info = gfdInfo(doc.get());
    EXPECT_STREQ(info->version, "89a");
    EXPECT_EQ(info->canvasWidth, 10);
    EXPECT_EQ(info->canvasHeight, 6);
    EXPECT_EQ(info->colourResolution, 8);
    EXPECT_EQ(info->aspectRatio, 49);
    EXPECT_EQ(info->backgroundIndex, 2);
    // Background index 2 lies inside the four-entry global table, so there is a colour to tell.
    ASSERT_TRUE(info->hasBackgroundColour);
    EXPECT_EQ(info->backgroundColour[0], Ramp(4)[2].r);
    EXPECT_TRUE(info->hasGlobalTable);
    EXPECT_FALSE(info->globalTableSorted);
    EXPECT_EQ(info->globalTableEntries, 4u);
    ASSERT_EQ(info->globalTableBytes, 12u);
    // Tables are flat, three bytes a colour, so byte 3 is the red of entry 1.
    EXPECT_EQ(info->globalTable[3], Ramp(4)[1].r);
    EXPECT_TRUE(info->hasLoopCount);
    EXPECT_EQ(info->loopCount, 3);
    EXPECT_EQ(info->imageCount, 2u);
    // Delays are in hundredths of a second: 25 + 50 = 75, or 750 ms for one pass, with the loop
    // count left out.
    EXPECT_EQ(info->durationMs, 750u);
    EXPECT_EQ(info->end, GFD_END_TRAILER);
    EXPECT_EQ(info->bytesAfterTrailer, 3u);
    EXPECT_EQ(info->openStatus, GF_OPEN_OK);
    // Neither the unknown extension nor the bytes after the trailer cause a note.
    EXPECT_EQ(info->noteCount, 0u);
    EXPECT_EQ(info->extensionCount, 8u);
    EXPECT_EQ(info->trailingExtensions, 1u);
}

TEST(Document, TellsEachImageAndTheExtensionsBeforeIt) {
    // The writer is kept here because the positions it recorded while writing are what the
    // document's are compared with.
    GifWriter w = Rich();
    const Document doc = Open(w.GetBytes());
    const GfdImage* first = gfdImage(doc.get(), 0);
    const GfdImage* second = gfdImage(doc.get(), 1);
    // Stops the test before the second image is read through a null pointer.
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->descriptorPos, w.Images()[0].descPos);
    EXPECT_EQ(first->left, 3);
    EXPECT_EQ(first->top, 2);
    EXPECT_EQ(first->width, 2);
    EXPECT_EQ(first->delay, 25);
    EXPECT_EQ(first->disposal, 1);
    EXPECT_EQ(first->minCodeSize, 2);
    EXPECT_EQ(first->dataPosition, w.Images()[0].dataPos);
    EXPECT_EQ(first->dataEnd, w.Images()[0].endPos);
    EXPECT_FALSE(first->interlaced);
    EXPECT_FALSE(first->hasLocalTable);
    EXPECT_EQ(first->firstExtension, 0u);
    EXPECT_EQ(first->extensionCount, 3u);
    EXPECT_TRUE(second->interlaced);
    EXPECT_TRUE(second->hasLocalTable);
    EXPECT_EQ(second->localTableEntries, 4u);
    EXPECT_EQ(second->delay, 50);
    EXPECT_EQ(second->disposal, 2);
    // Extensions are numbered through the whole file, and each image names its run: 0 to 2 belong
    // to the first, 3 to 6 to the second, and 7, after the last image, is the one trailing
    // extension.
    EXPECT_EQ(second->firstExtension, 3u);
    EXPECT_EQ(second->extensionCount, 4u);

    const GfdExtension* loop = gfdExtension(doc.get(), 0);
    EXPECT_EQ(loop->kind, GFD_EXTENSION_APPLICATION);
    EXPECT_EQ(loop->position, 25u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(loop->identifier), 8), "NETSCAPE");
    EXPECT_EQ(loop->size, 3u);
    const GfdExtension* comment = gfdExtension(doc.get(), 1);
    EXPECT_EQ(comment->kind, GFD_EXTENSION_COMMENT);
    EXPECT_EQ(Text(*comment), "made by us");
    EXPECT_EQ(gfdExtension(doc.get(), 2)->kind, GFD_EXTENSION_GRAPHIC_CONTROL);
    // -1 stands for no transparent index, since 0 is a valid one.
    EXPECT_EQ(gfdExtension(doc.get(), 2)->transparentIndex, -1);
    EXPECT_EQ(gfdExtension(doc.get(), 3)->kind, GFD_EXTENSION_UNKNOWN);
    const GfdExtension* icc = gfdExtension(doc.get(), 4);
    EXPECT_EQ(icc->kind, GFD_EXTENSION_ICC_PROFILE);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(icc->data), size_t(icc->size)), "prof");
    const GfdExtension* text = gfdExtension(doc.get(), 5);
    EXPECT_EQ(text->kind, GFD_EXTENSION_PLAIN_TEXT);
    EXPECT_EQ(Text(*text), "hi");
    EXPECT_EQ(gfdExtension(doc.get(), 6)->transparentIndex, 1);
    EXPECT_EQ(Text(*gfdExtension(doc.get(), 7)), "after");
    // With eight extensions the last index is 7, and asking one past it gives null.
    EXPECT_EQ(gfdExtension(doc.get(), 8), nullptr);
}

TEST(Document, TakesWhatTheFilterTellsOfEachImage) {
    const Document doc = Open(Rich().GetBytes());
    const GfdImage* first = gfdImage(doc.get(), 0);
    const GfdImage* second = gfdImage(doc.get(), 1);
    EXPECT_TRUE(first->decoded);
    EXPECT_FALSE(first->transparent);
    EXPECT_EQ(first->bitsPerPixel, 4u);
    EXPECT_EQ(first->paletteEntries, 4u);
    EXPECT_EQ(first->palette[3], Ramp(4)[1].r);
    // An undamaged image also has this record, saying that its data stopped at the end code.
    EXPECT_EQ(first->damage.end, uint32_t(GF_END_CODE));
    EXPECT_EQ(first->rowsDelivered, 2u);
    EXPECT_TRUE(second->transparent);
    EXPECT_EQ(second->transparentIndex, 1u);
    EXPECT_EQ(second->palette[3], 1); // the local table's entry 1
}

// An image with no colour table at all: the filter still marks its index transparent.
TEST(Document, TransparencyWithoutATableIsTheFilters) {
    const Document doc =
        Open(GifWriter().Screen(2, 1).Gce(true, 1).WriteImage(Picture(2, 1, {0, 1})).Trailer().GetBytes());
    const GfdImage* image = gfdImage(doc.get(), 0);
    ASSERT_TRUE(image->decoded);
    EXPECT_EQ(image->paletteEntries, 0u);
    EXPECT_TRUE(image->transparent);
    EXPECT_EQ(image->transparentIndex, 1u);
}

TEST(Document, DamagedFileTellsItsEndTheDamageAndTheNotes) {
    GifWriter w;
    w.Screen(4, 4, Grey(4)).WriteImage(EndedAtOnce(0, 3)).WriteImage(Picture(4, 4, Noise(16, 4, 7))).Trailer();
    // The cut falls two bytes before the end of the second image, so that image is left incomplete
    // and the trailer is gone.
    const Bytes cut = w.Cut(w.Images()[1].endPos - 2);
    const Document doc = Open(cut);
    const GfdInfo* info = gfdInfo(doc.get());
    EXPECT_EQ(info->end, GFD_END_CUT_IN_DATA);
    EXPECT_EQ(info->endPosition, cut.size());
    // A stepped-over image is kept in a list of its own. The writer's image 1 is therefore the
    // document's image 0.
    EXPECT_EQ(info->imageCount, 1u);
    ASSERT_EQ(info->steppedOverCount, 1u);
    const GfdImage* stepped = gfdSteppedOver(doc.get(), 0);
    EXPECT_EQ(stepped->steppedOver, GFD_STEP_NO_PIXELS);
    // Lookup by position finds stepped-over images as well as counted ones, but only at the exact
    // descriptor byte, as the +1 below shows.
    EXPECT_EQ(gfdImageAt(doc.get(), stepped->descriptorPos), stepped);
    const GfdImage* image = gfdImage(doc.get(), 0);
    EXPECT_EQ(gfdImageAt(doc.get(), image->descriptorPos), image);
    EXPECT_EQ(gfdImageAt(doc.get(), image->descriptorPos + 1), nullptr);
    EXPECT_EQ(image->dataEnd, cut.size());
    EXPECT_EQ(image->damage.end, uint32_t(GF_END_DATA_CUT));
    // The filter's notes: the cut is told by the damage record.
    ASSERT_EQ(info->noteCount, 1u);
    EXPECT_EQ(info->notes[0].kind, uint32_t(GF_NOTE_NO_PIXELS));
    EXPECT_EQ(info->notes[0].position, stepped->descriptorPos);
}

TEST(Document, BlocksOnlyRunsNoFilter) {
    GfdOptions options{};
    // The blocks are still walked, so both images are counted, but with no filter run they have no
    // decoded result and no palette.
    options.blocksOnly = 1;
    const Document doc = Open(Rich().GetBytes(), &options);
    EXPECT_EQ(gfdInfo(doc.get())->imageCount, 2u);
    EXPECT_FALSE(gfdImage(doc.get(), 0)->decoded);
    EXPECT_EQ(gfdImage(doc.get(), 0)->paletteEntries, 0u);
}

TEST(Document, XmpPacketIsItsBytesOnlyWithItsWholeTrailer) {
    const Document whole =
        Open(GifWriter().Screen(1, 1).Xmp("<x/>").WriteImage(Picture(1, 1, {0})).Trailer().GetBytes());
    const GfdExtension* packet = gfdExtension(whole.get(), 0);
    EXPECT_EQ(packet->kind, GFD_EXTENSION_XMP);
    // No global table here, so the extension starts at 13. Introducer, label, length byte and
    // eleven identifier bytes make the 14 before the packet.
    EXPECT_EQ(packet->dataPosition, 13u + 14u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(packet->data), size_t(packet->size)), "<x/>");
    // A packet of sub-blocks under the XMP identifier is such an application's data.
    Bytes trailer = {0};
    // Here the payload is a sub-block of length 2 holding "ab", closed by a lone zero in place of
    // the XMP trailer. The image after it must still be found.
    const Document walked = Open(GifWriter()
                                     .Screen(1, 1)
                                     .Xmp("\x02"
                                          "ab",
                                          trailer)
                                     .WriteImage(Picture(1, 1, {0}))
                                     .Trailer()
                                     .GetBytes());
    EXPECT_EQ(gfdExtension(walked.get(), 0)->kind, GFD_EXTENSION_APPLICATION);
    EXPECT_EQ(gfdInfo(walked.get())->imageCount, 1u);
}

TEST(Document, OpensFromAPathMemoryAndAStreamAlike) {
    const Bytes bytes = Rich().GetBytes();
    // A writable array, because mkstemp puts the real name over the Xs.
    char path[] = "/tmp/giffilter-document-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    close(fd);
    GfdDocument* fromFile = nullptr;
    ASSERT_EQ(gfdOpenFile(path, nullptr, &fromFile, nullptr), GFD_OK);
    const Document file(fromFile);
    // The file is removed before its document is read, and the stream below is likewise closed
    // first, so neither source may be needed after opening.
    unlink(path);
    HostStream* stream = fhStreamFromMemory(bytes.data(), bytes.size());
    uint8_t skip[5];
    uint32_t got = 0;
    stream->Read(stream, skip, sizeof skip, &got); // read from its first byte whatever it stood at
    GfdDocument* fromStream = nullptr;
    ASSERT_EQ(gfdOpenStream(stream, nullptr, &fromStream, nullptr), GFD_OK);
    // Opening leaves the stream to its caller, who closes it.
    stream->Close(stream);
    const Document memory = Open(bytes);
    for (GfdDocument* doc : {file.get(), fromStream}) {
        EXPECT_EQ(gfdInfo(doc)->imageCount, 2u);
        EXPECT_EQ(gfdInfo(doc)->extensionCount, gfdInfo(memory.get())->extensionCount);
        EXPECT_EQ(gfdImage(doc, 1)->descriptorPos, gfdImage(memory.get(), 1)->descriptorPos);
        EXPECT_TRUE(gfdImage(doc, 1)->transparent);
    }
    // Held as a raw pointer, unlike the other two, so it is freed by hand.
    gfdFree(fromStream);
}

TEST(Document, FailuresSayWhy) {
    // A non-null junk value, never dereferenced: it shows that a failed open sets the result to
    // null instead of leaving it untouched.
    GfdDocument* doc = reinterpret_cast<GfdDocument*>(1);
    GfdError error{};
    EXPECT_EQ(gfdOpenFile("/nonexistent/x.gif", nullptr, &doc, &error), GFD_ERROR_SYSTEM);
    EXPECT_EQ(doc, nullptr);
    EXPECT_EQ(error.systemError, ENOENT);
    EXPECT_NE(std::string(error.message).find("cannot open"), std::string::npos);
    // A directory is a system error with its own errno, not a file that fails to be a GIF.
    EXPECT_EQ(gfdOpenFile("/tmp", nullptr, &doc, &error), GFD_ERROR_SYSTEM);
    EXPECT_EQ(error.systemError, EISDIR);
    const Bytes png = {0x89, 'P', 'N', 'G'};
    EXPECT_EQ(gfdOpenMemory(png.data(), png.size(), nullptr, &doc, &error), GFD_ERROR_NOT_GIF);
    EXPECT_EQ(error.status, GFD_ERROR_NOT_GIF);
    EXPECT_EQ(gfdOpenMemory(nullptr, 3, nullptr, &doc, &error), GFD_ERROR_ARGUMENT);
    // The error record is optional, and the status alone still tells the failure.
    EXPECT_EQ(gfdOpenStream(nullptr, nullptr, &doc, nullptr), GFD_ERROR_ARGUMENT);
    EXPECT_EQ(gfdOpenMemory(png.data(), png.size(), nullptr, nullptr, &error), GFD_ERROR_ARGUMENT);
    GfdOptions options{};
    options.blocksOnly = 1;
    const Bytes head = {'G', 'I', 'F', '8'};
    ASSERT_EQ(gfdOpenMemory(head.data(), head.size(), &options, &doc, &error), GFD_OK);
    EXPECT_EQ(gfdInfo(doc)->end, GFD_END_CUT_IN_HEADER); // a cut header opens, and says so
    gfdFree(doc);
    // Compares the version the library reports with the one in the header this test was built
    // against.
    EXPECT_EQ(gfdVersion(), uint32_t(GFD_VERSION));
    EXPECT_TRUE(gfdLooksLikeGif("GIF8", 4));
    // Two matching letters are too few to decide on, so the answer is no.
    EXPECT_FALSE(gfdLooksLikeGif("GI", 2));
    EXPECT_FALSE(gfdLooksLikeGif("PNG", 3));
}

} // namespace

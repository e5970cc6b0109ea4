// The walk between images on damaged files: every image a reader that knows
// no XMP finds is delivered as giflib decodes it, nothing is made up from the
// bytes of other blocks, and each leniency is noted where it lies.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/filter_fixture.h"
#include "support/fixture_pixels.h"
#include "support/gif_writer.h"

namespace {

using namespace gifw;
using fx::Decoded;
using Notes = std::vector<std::pair<uint32_t, uint32_t>>; // kind, position

Notes notesOf(const Decoded& d) {
    Notes out;
    for (uint32_t i = 0; i < d.doc().noteCount; ++i) out.emplace_back(d.doc().notes[i].kind, d.doc().notes[i].position);
    return out;
}

struct WalkCase {
    const char* name;
    Bytes gif;
    std::vector<std::optional<uint32_t>> transparent; // per image giflib finds: the index, or none
    Notes notes;
    Bytes whole = {}; // the file giflib reads whole for the images, when `gif` is cut
};

// A packet that is ordinary sub-blocks under the XMP identifier, its 0x01 0xFF
// not the trailer: a step of 255 past it lands on the `!` a comment holds.
WalkCase packetThenCommentWithABang() {
    std::string text(255, 'a');
    text[252] = '!';
    GifWriter w;
    w.screen(8, 4, grey(4)).image(picture(8, 4, runs(32, 4, 1)));
    w.xmp(std::string("\x05hello\x03") + "abc", {0x01, 0xFF, 0x00});
    const uint32_t packet = uint32_t(w.xmpPacketPos());
    w.comment(text).image(picture(8, 4, runs(32, 4, 2))).trailer();
    return {"sub-blocks under the XMP identifier, then a comment holding a '!' 255 bytes on",
            w.bytes(),
            {std::nullopt, std::nullopt},
            {{GF_NOTE_XMP_NO_TRAILER, packet}}};
}

// A packet of one sub-block that begins 0x01 0xFE, and a 64x64 image after it
// whose data holds a byte that opens a block where a step of 256 would land.
WalkCase stepIntoImageData() {
    Image img = picture(64, 64, noise(64 * 64, 16, 3));
    GifWriter probe;
    probe.screen(64, 64, grey(16)).image(img);
    const ImageMarks& m = probe.images()[0];
    const size_t comma = m.descPos - 1;
    size_t landing = 0; // from the ",": the step lands 257 - n bytes on for a sub-block of n
    for (size_t at = m.blockPos[0] + 1; at < comma + 256 && landing == 0; ++at) {
        const uint8_t b = probe.bytes()[at];
        if (b == 0x21 || b == 0x2C || b == 0x3B) landing = at - comma;
    }
    EXPECT_NE(landing, 0u) << "no byte of the data opens a block where a step can land";
    const uint8_t n = uint8_t(257 - landing);
    Bytes subBlock = {n, 0x01, 0xFE};
    subBlock.resize(size_t(n) + 1, 0x55);
    subBlock.push_back(0x00);
    GifWriter w;
    w.screen(64, 64, grey(16)).xmp("", subBlock);
    const uint32_t packet = uint32_t(w.xmpPacketPos());
    w.image(img).trailer();
    return {"a 0x01 0xFE whose step lands inside a 64x64 image's data",
            w.bytes(),
            {std::nullopt},
            {{GF_NOTE_XMP_NO_TRAILER, packet}}};
}

// A graphic control extension of `size` bytes before an image at 2,0; those
// under 4 bytes hold no index, whatever the bytes after them (size 3: the
// terminator; size 1: the "," and the image's left edge, 2).
WalkCase shortControl(const char* name, uint8_t size, bool transparent) {
    Image img = picture(6, 2, runs(12, 4, 5));
    img.left = 2;
    GifWriter w;
    w.screen(8, 2, grey(4));
    const uint32_t fields = uint32_t(w.bytes().size() + 3); // after "!", the label and the size byte
    w.gce(transparent, 3, size).image(img).trailer();
    Notes notes;
    if (transparent) notes.emplace_back(GF_NOTE_SHORT_GRAPHIC_CONTROL, fields);
    return {name, w.bytes(), {std::nullopt}, notes};
}

// A file that ends inside a comment whose length byte reaches past its end:
// its end is where the stream ran out.
WalkCase cutInsideAComment() {
    GifWriter w;
    w.screen(8, 2, grey(4)).image(picture(8, 2, runs(16, 4, 6)));
    const Bytes whole = GifWriter(w).trailer().bytes();
    Bytes gif = w.raw({0x21, 0xFE, 200, 'a', 'b', 'c'}).bytes();
    return {"a comment's sub-block reaching past the end",
            gif,
            {std::nullopt},
            {{GF_NOTE_NO_TRAILER, uint32_t(gif.size())}},
            whole};
}

TEST(WalkDamage, EveryImageAReaderFindsIsDeliveredAndEachLeniencyNoted) {
    const WalkCase cases[] = {
        packetThenCommentWithABang(),
        stepIntoImageData(),
        shortControl("a graphic control extension of 3 bytes", 3, true),
        shortControl("a graphic control extension of 1 byte", 1, true),
        shortControl("a graphic control extension of 3 bytes without the transparency bit", 3, false),
        cutInsideAComment(),
    };
    for (const WalkCase& c : cases) {
        SCOPED_TRACE(c.name);
        const fx::Reference ref = fx::giflibDecode(c.whole.empty() ? c.gif : c.whole);
        EXPECT_TRUE(ref.ok);
        const Decoded d(c.gif);
        EXPECT_EQ(d.openStatus(), GF_OPEN_OK);
        EXPECT_EQ(d.doc().abortCode, 0u);
        EXPECT_EQ(d.imageCount(), ref.images.size());
        for (size_t i = 0; i < std::min<size_t>(ref.images.size(), d.imageCount()); ++i) {
            EXPECT_EQ(d.indices(i), ref.images[i]) << "image " << i;
            const GifBitmapHeader& h = d.image(i).header;
            const std::optional<uint32_t> transparent =
                (h.flags & GF_HEADER_TRANSPARENT) != 0 ? std::optional<uint32_t>(h.transparentIndex) : std::nullopt;
            EXPECT_EQ(transparent, c.transparent[i]) << "image " << i;
        }
        EXPECT_EQ(notesOf(d), c.notes);
    }
}

} // namespace

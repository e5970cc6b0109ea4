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

Notes NotesOf(const Decoded& d) {
    Notes out;
    for (uint32_t i = 0; i < d.Doc().noteCount; ++i) out.emplace_back(d.Doc().notes[i].kind, d.Doc().notes[i].position);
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
WalkCase PacketThenCommentWithABang() {
    std::string text(255, 'a');
    text[252] = '!';
    GifWriter w;
    w.Screen(8, 4, Grey(4)).WriteImage(Picture(8, 4, Runs(32, 4, 1)));
    w.Xmp(std::string("\x05hello\x03") + "abc", {0x01, 0xFF, 0x00});
    const uint32_t packet = uint32_t(w.XmpPacketPos());
    w.Comment(text).WriteImage(Picture(8, 4, Runs(32, 4, 2))).Trailer();
    return {"sub-blocks under the XMP identifier, then a comment holding a '!' 255 bytes on",
            w.GetBytes(),
            {std::nullopt, std::nullopt},
            {{GF_NOTE_XMP_NO_TRAILER, packet}}};
}

// A packet of one sub-block that begins 0x01 0xFE, and a 64x64 image after it
// whose data holds a byte that opens a block where a step of 256 would land.
WalkCase StepIntoImageData() {
    Image img = Picture(64, 64, Noise(64 * 64, 16, 3));
    GifWriter probe;
    probe.Screen(64, 64, Grey(16)).WriteImage(img);
    const ImageMarks& m = probe.Images()[0];
    const size_t comma = m.descPos - 1;
    size_t landing = 0; // from the ",": the step lands 257 - n bytes on for a sub-block of n
    for (size_t at = m.blockPos[0] + 1; at < comma + 256 && landing == 0; ++at) {
        const uint8_t b = probe.GetBytes()[at];
        if (b == 0x21 || b == 0x2C || b == 0x3B) landing = at - comma;
    }
    EXPECT_NE(landing, 0u) << "no byte of the data opens a block where a step can land";
    const uint8_t n = uint8_t(257 - landing);
    Bytes subBlock = {n, 0x01, 0xFE};
    subBlock.resize(size_t(n) + 1, 0x55);
    subBlock.push_back(0x00);
    GifWriter w;
    w.Screen(64, 64, Grey(16)).Xmp("", subBlock);
    const uint32_t packet = uint32_t(w.XmpPacketPos());
    w.WriteImage(img).Trailer();
    return {"a 0x01 0xFE whose step lands inside a 64x64 image's data",
            w.GetBytes(),
            {std::nullopt},
            {{GF_NOTE_XMP_NO_TRAILER, packet}}};
}

// A graphic control extension of `size` bytes before an image at 2,0; those
// under 4 bytes hold no index, whatever the bytes after them (size 3: the
// terminator; size 1: the "," and the image's left edge, 2).
WalkCase ShortControl(const char* name, uint8_t size, bool transparent) {
    Image img = Picture(6, 2, Runs(12, 4, 5));
    img.left = 2;
    GifWriter w;
    w.Screen(8, 2, Grey(4));
    const uint32_t fields = uint32_t(w.GetBytes().size() + 3); // after "!", the label and the size byte
    w.Gce(transparent, 3, size).WriteImage(img).Trailer();
    Notes notes;
    if (transparent) notes.emplace_back(GF_NOTE_SHORT_GRAPHIC_CONTROL, fields);
    return {name, w.GetBytes(), {std::nullopt}, notes};
}

// Two controls before one image: the first gives index 1, the second is 3
// bytes and asks for transparency too. The first's index counts, so the short
// one cost the image nothing and is not noted.
WalkCase ShortControlAfterAnIndex() {
    GifWriter w;
    w.Screen(8, 2, Grey(4)).Gce(true, 1).Gce(true, 3, 3).WriteImage(Picture(8, 2, Runs(16, 4, 7))).Trailer();
    return {"a graphic control of 3 bytes after one that gave the index", w.GetBytes(), {1}, {}};
}

// A file that ends inside a comment whose length byte reaches past its end:
// its end is where the stream ran out.
WalkCase CutInsideAComment() {
    GifWriter w;
    w.Screen(8, 2, Grey(4)).WriteImage(Picture(8, 2, Runs(16, 4, 6)));
    const Bytes whole = GifWriter(w).Trailer().GetBytes();
    Bytes gif = w.Raw({0x21, 0xFE, 200, 'a', 'b', 'c'}).GetBytes();
    return {"a comment's sub-block reaching past the end",
            gif,
            {std::nullopt},
            {{GF_NOTE_NO_TRAILER, uint32_t(gif.size())}},
            whole};
}

TEST(WalkDamage, EveryImageAReaderFindsIsDeliveredAndEachLeniencyNoted) {
    const WalkCase cases[] = {
        PacketThenCommentWithABang(),
        StepIntoImageData(),
        ShortControl("a graphic control extension of 3 bytes", 3, true),
        ShortControl("a graphic control extension of 1 byte", 1, true),
        ShortControl("a graphic control extension of 3 bytes without the transparency bit", 3, false),
        ShortControlAfterAnIndex(),
        CutInsideAComment(),
    };
    for (const WalkCase& c : cases) {
        SCOPED_TRACE(c.name);
        const fx::Reference ref = fx::GiflibDecode(c.whole.empty() ? c.gif : c.whole);
        EXPECT_TRUE(ref.ok);
        const Decoded d(c.gif);
        EXPECT_EQ(d.OpenStatus(), GF_OPEN_OK);
        EXPECT_EQ(d.Doc().abortCode, 0u);
        EXPECT_EQ(d.ImageCount(), ref.images.size());
        for (size_t i = 0; i < std::min<size_t>(ref.images.size(), d.ImageCount()); ++i) {
            EXPECT_EQ(d.GetIndices(i), ref.images[i]) << "image " << i;
            const GifBitmapHeader& h = d.Image(i).header;
            const std::optional<uint32_t> transparent =
                (h.flags & GF_HEADER_TRANSPARENT) != 0 ? std::optional<uint32_t>(h.transparentIndex) : std::nullopt;
            EXPECT_EQ(transparent, c.transparent[i]) << "image " << i;
        }
        EXPECT_EQ(NotesOf(d), c.notes);
    }
}

} // namespace

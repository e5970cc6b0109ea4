// The block grammar on its own: byte vectors in, the walk's values out, with no
// host, no filter and no code stream. Each case is a file the test writer
// builds, and the values (as short words), notes and end the walk must give.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "support/fixture_pixels.h"
#include "support/gif_writer.h"
#include "walk/walk.h"

namespace {

using namespace gifw;

// A byte vector behind walk::Source, handing out at most `chunk` bytes a read.
struct Memory {
    // The comment for each case gives positions in this vector. It is a copy, so the builder's own
    // bytes need not outlive the walk.
    Bytes bytes;
    // The most one Read returns, whatever the caller asks for. It has to be at least 1: a read of
    // 0 bytes is also what the end of the file looks like.
    uint32_t chunk;
    // May lie past the end of `bytes`, because Seek stores whatever it is given. Read copes with
    // that.
    size_t pos = 0;
    uint32_t reads = 0;

    // The source keeps a raw pointer to this object as its context, so the Memory must stay alive
    // and in place for as long as an Input made from it is used. The tests keep both as locals of
    // one scope.
    walk::Source Source() { return {this, &Read, &Seek}; }
    static uint32_t Read(void* context, uint8_t* buffer, uint32_t count) {
        auto& m = *static_cast<Memory*>(context);
        ++m.reads;
        // After a seek past the end, `size() - pos` would wrap round to a huge unsigned number,
        // and the copy below would run off the vector. With 100 bytes and pos 5001 this gives 0,
        // which reads as the end of the stream.
        const size_t left = m.pos < m.bytes.size() ? m.bytes.size() - m.pos : 0;
        const size_t n = std::min({size_t(count), size_t(m.chunk), left});
        // An empty vector may have a null data pointer and pos may lie past the end, so neither
        // the pointer sum nor the copy is made when there is nothing to hand out.
        if (n != 0) std::memcpy(buffer, m.bytes.data() + m.pos, n);
        m.pos += n;
        return uint32_t(n);
    }
    static void Seek(void* context, uint32_t position) { static_cast<Memory*>(context)->pos = position; }
};

// At least two lower-case digits, so label 0x01 reads "01" and 0xF9 reads "f9". The buffer has
// room for seven digits and the terminator; snprintf would cut a longer number short.
std::string Hex(uint32_t v) {
    char text[8];
    std::snprintf(text, sizeof text, "%02x", v);
    return text;
}

// The switch has no default, so a compiler that warns about unhandled enumerators can point at one
// added later. A value outside the list falls through to "?", which stands in no expected string
// and so fails the case.
const char* NoteWord(walk::NoteKind kind) {
    switch (kind) {
        case walk::NoteKind::kSignatureVersion:
            return "version";
        case walk::NoteKind::kNoBlock:
            return "no-block";
        case walk::NoteKind::kNoTrailer:
            return "no-trailer";
        case walk::NoteKind::kNoPixels:
            return "no-pixels";
        case walk::NoteKind::kImpossibleCodeSize:
            return "impossible-code-size";
        case walk::NoteKind::kXmpNoTrailer:
            return "xmp-no-trailer";
        case walk::NoteKind::kLoopCounts:
            return "loop-counts";
        case walk::NoteKind::kShortGraphicControl:
            return "short-gce";
    }
    return "?";
}

// Besides naming why the walk stopped, these words separate the places a file can be cut: header,
// block start, extension, descriptor and image data each have their own. Changing a word here
// means changing it in the table of cases too.
const char* EndWord(walk::End end) {
    switch (end) {
        case walk::End::kNone:
            return "none";
        case walk::End::kAtTrailer:
            return "trailer";
        case walk::End::kNotGif:
            return "not-gif";
        case walk::End::kCutInHeader:
            return "cut-in-header";
        case walk::End::kNoBlock:
            return "no-block";
        case walk::End::kCutAtBlock:
            return "cut-at-block";
        case walk::End::kCutInExtension:
            return "cut-in-extension";
        case walk::End::kCutInDescriptor:
            return "cut-in-descriptor";
        case walk::End::kCutInImageData:
            return "cut-in-image-data";
    }
    return "?";
}

// The text starts with a space because Word appends it straight after the position. `verified` is
// tested first, so `lengthKnown` shows up only for a packet that was not verified: "head walked"
// means its length was found although the trailer as a whole did not check out.
const char* XmpWord(const walk::Xmp& x) {
    if (x.verified) return " verified";
    return x.lengthKnown ? " head walked" : " walked";
}

// One value as a word or two; positions only where a case needs them (notes, ends, packets).
std::string Word(const walk::Value& v) {
    // Used by the ends of extensions and of image data alone. A sub-block that runs past the end
    // still prints its announced size, and the cut shows on the "ext-end" after it.
    const std::string cut = v.cut ? " cut" : "";
    switch (v.kind) {
        case walk::Kind::kHeader:
            return "screen " + std::to_string(v.screen.width) + "x" + std::to_string(v.screen.height) +
                (v.screen.hasTable ? " g" + std::to_string(v.screen.tableEntries) : "");
        case walk::Kind::kExtension:
            return "ext " + Hex(v.label);
        case walk::Kind::kSubBlock:
            return "sub " + std::to_string(v.size);
        case walk::Kind::kGraphicControl:
            // An incomplete control prints none of its fields, so the expected words do not depend
            // on what they hold.
            if (!v.control.complete) return "gce short";
            return "gce d" + std::to_string(v.control.delay) + " p" + std::to_string(v.control.disposal) +
                (v.control.userInput ? " u" : "") +
                (v.control.transparent ? " t" + std::to_string(v.control.transparentIndex) : "");
        case walk::Kind::kApplication:
            // The lengths 8 and 3 are given because the two fields are fixed runs of bytes with no
            // terminator to stop at.
            return "app " + std::string(reinterpret_cast<const char*>(v.application.identifier), 8) +
                std::string(reinterpret_cast<const char*>(v.application.authCode), 3);
        case walk::Kind::kXmpPacket:
            return "xmp " + std::to_string(v.size) + "@" + std::to_string(v.pos) + XmpWord(v.xmp);
        case walk::Kind::kExtensionEnd:
            return "ext-end" + cut;
        case walk::Kind::kImage: {
            const walk::Image& m = v.image;
            std::string word = "image " + std::to_string(m.width) + "x" + std::to_string(m.height);
            if (m.left != 0 || m.top != 0) word += " at " + std::to_string(m.left) + "," + std::to_string(m.top);
            if (m.hasTable) word += " l" + std::to_string(m.tableEntries);
            if (m.interlaced) word += " i";
            word += " m" + std::to_string(m.minCodeSize);
            // Both reasons for stepping over give the same word. The note that follows in the walk
            // tells them apart, as in "m2 stepped note no-pixels@26" and "m12 stepped note
            // impossible-code-size@26".
            if (m.stepOver == walk::StepOver::kNoPixels) word += " stepped";
            if (m.stepOver == walk::StepOver::kImpossibleCodeSize) word += " stepped";
            return word;
        }
        case walk::Kind::kImageEnd:
            return "data" + cut;
        case walk::Kind::kTrailerBlock:
            return "trailer";
        case walk::Kind::kNote:
            return std::string("note ") + NoteWord(v.note.kind) + "@" + std::to_string(v.pos);
        case walk::Kind::kEnd:
            return std::string("end ") + EndWord(v.end) + "@" + std::to_string(v.pos);
    }
    return "?";
}

constexpr uint32_t kCapacity = 4608;

// `values` and `payloads` run in parallel: payloads[i] belongs to values[i], and is an empty
// string where a value carried no data. Tests rely on this to go from a value to its bytes.
struct Walked {
    std::vector<walk::Value> values; // their data pointers are stale: payloads holds what they pointed to
    std::vector<std::string> payloads;
    std::string words; // every value's word, space-separated
};

// The whole walk of `bytes`, each image's data stepped over.
Walked WalkAll(const Bytes& bytes, bool payloads = false, uint32_t capacity = kCapacity, uint32_t chunk = 1u << 30,
               uint32_t firstRead = 1024) {
    // `m` and `buf` are locals that the input points into, so nothing that refers to them may
    // leave this function. That is why payloads are copied out as strings.
    Memory m{bytes, chunk};
    std::vector<uint8_t> buf(capacity);
    walk::Input in = walk::InputAt(m.Source(), buf.data(), capacity, firstRead, 0);
    walk::Walker w = walk::Begin(payloads);
    Walked out;
    // The bound turns a walk that makes no progress into a failure instead of a hang: the loop
    // gives up after 100000 values, and the words then lack the closing "end", which each expected
    // string has.
    for (int guard = 0; guard < 100000; ++guard) {
        const walk::Value v = walk::Next(w, in);
        out.values.push_back(v);
        // Copied at once, before the next call to Next can reuse the buffer the pointer leads
        // into. The length is `got`, the bytes that really arrived, not `size`, the length the
        // file announced. A null pointer gives an empty range.
        out.payloads.emplace_back(v.data, v.data + (v.data != nullptr ? v.got : 0));
        out.words += (out.words.empty() ? "" : " ") + Word(v);
        // Tested after the value is stored, so the end itself is the last entry and the last word.
        if (v.kind == walk::Kind::kEnd) break;
    }
    return out;
}

Palette Four() { return Grey(4); }
Image Small() { return Picture(2, 2, {0, 1, 2, 3}); }
// The writer's calls chain by reference, and here the reference is to a temporary that dies with
// this statement. The move carries its contents into the returned object without a copy.
GifWriter Screen() { return std::move(GifWriter().Screen(2, 2, Four())); }

Bytes Clean() { return Screen().WriteImage(Small()).Trailer().GetBytes(); }
// The six signature bytes and half of the width. The walk has no screen to report, so the expected
// words are the end alone, at 7.
Bytes CutScreen() { return Bytes{'G', 'I', 'F', '8', '9', 'a', 2}; }

// The standard trailer with one byte of its countdown changed.
Bytes DamagedTrailer() {
    // Byte 100 lies far behind the first bytes of the trailer, so those stay whole. This lets one
    // damaged trailer serve both the case where the head is recognised and the one where a stray
    // 0x01 in front hides it.
    Bytes t = GifWriter::StandardXmpTrailer();
    t[100] ^= 0x10;
    return t;
}

// The packet of the audit's file (sub-blocks "hello", "abc", then 0x01 0xFF
// and a terminator) and a comment whose 253rd byte is "!": a step of 255 from
// the packet's 0x01 lands there.
Bytes XmpStepIntoComment() {
    // The literal is split because a hex escape takes every hex digit after it: "\x03abc" would be
    // read as one escape. The packet starts at 39, so its 10 bytes put the trailer's 0x01 at 49.
    std::string packet = "\x05hello\x03"
                         "abc";
    // Read as sub-blocks, 0x01 is a length that covers the 0xFF, and 0x00 ends the extension at
    // 51. That is the "sub 1 ext-end" in the expected words.
    Bytes trailer = {0x01, 0xFF, 0x00};
    std::string text(254, 'x');
    // The comment opens at 52 and its text at 55, so this byte is at 307, which is 258 bytes past
    // the 0x01 at 49: where the next block would start if a full standard trailer stood there. A
    // walk that jumped without checking the trailer would take it for an extension and could lose
    // the image at 310.
    text[252] = '!';
    return Screen().Xmp(packet, trailer).Comment(text).WriteImage(Small()).Trailer().GetBytes();
}

// Made for a screen without a global table. The file then has 13 bytes before the image, and the
// 24-byte local table lies at 23 to 46, so the case cut to 30 bytes ends inside it. Eight entries
// also give the minimum code size 3 seen as "m3".
Image Interlaced() {
    Image img = Picture(2, 2, {0, 1, 2, 3});
    img.interlaced = true;
    img.localTable = Grey(8);
    img.left = 3;
    img.top = 1;
    return img;
}

// `file` is a function, so a case's bytes are built inside the test that uses them and the static
// table holds just the recipe. `name` also becomes part of the test's name, so it must stay unique
// once punctuation is replaced.
struct Case {
    const char* name;
    std::function<Bytes()> file;
    const char* words; // every value in order, as Word gives them
};

// Positions in words: the screen and its 4-entry table take 25 bytes, so a first block is at 25.
const Case kCases[] = {
    {.name = "one clean image", .file = Clean, .words = "screen 2x2 g4 image 2x2 m2 data trailer end trailer@41"},
    {.name = "no global table, a local one, interlaced and placed",
     .file = [] { return GifWriter().Screen(8, 8).WriteImage(Interlaced()).Trailer().GetBytes(); },
     .words = "screen 8x8 image 2x2 at 3,1 l8 i m3 data trailer end trailer@53"},
    {.name = "graphic control fields",
     .file = [] { return Screen().Gce(true, 3, 4, 250, 2).WriteImage(Small()).Trailer().GetBytes(); },
     .words = "screen 2x2 g4 ext f9 gce d250 p2 t3 ext-end image 2x2 m2 data trailer end trailer@49"},
    {.name = "graphic control longer than 4 bytes",
     .file = [] { return Screen().Gce(false, 0, 6, 7).WriteImage(Small()).Trailer().GetBytes(); },
     .words = "screen 2x2 g4 ext f9 gce d7 p0 ext-end image 2x2 m2 data trailer end trailer@51"},
    {.name = "graphic control of 3 bytes takes nothing from the terminator",
     .file = [] { return Screen().Gce(true, 0, 3).WriteImage(Small()).Trailer().GetBytes(); },
     .words = "screen 2x2 g4 ext f9 gce short note short-gce@28 ext-end image 2x2 m2 data trailer end trailer@48"},
    {.name = "graphic control of 3 bytes asking no transparency is not noted",
     .file = [] { return Screen().Gce(false, 0, 3).WriteImage(Small()).Trailer().GetBytes(); },
     .words = "screen 2x2 g4 ext f9 gce short ext-end image 2x2 m2 data trailer end trailer@48"},
    {.name = "graphic control of 1 byte takes nothing from the descriptor",
     .file = [] { return Screen().Gce(true, 0, 1).WriteImage(Small()).Trailer().GetBytes(); },
     .words = "screen 2x2 g4 ext f9 gce short note short-gce@28 ext-end image 2x2 m2 data trailer end trailer@46"},
    {.name = "unknown label, comment and plain text as sub-blocks",
     .file =
         [] {
             // The 12-byte first part of the plain text extension comes out as an ordinary
             // sub-block, like the data of the unknown label. The three extensions take 10, 6 and
             // 18 bytes, so the image opens at 59 and the trailer is at 75.
             return Screen()
                 .Extension(0x42, {{1, 2}, {3, 4, 5}})
                 .Comment("hi")
                 .Extension(walk::kPlainTextLabel, {Bytes(12, 0), {'a'}})
                 .WriteImage(Small())
                 .Trailer()
                 .GetBytes();
         },
     .words = "screen 2x2 g4 ext 42 sub 2 sub 3 ext-end ext fe sub 2 ext-end ext 01 sub 12 sub 1 ext-end image 2x2 m2 "
              "data trailer end trailer@75"},
    {.name = "looping extensions: the second is noted",
     .file =
         [] {
             // Each looping extension takes 19 bytes, so the second opens at 44 and its identifier
             // is at 47, where the note points. The note comes before the sub-block that holds the
             // count, and the data is still delivered.
             return Screen()
                 .Application("NETSCAPE", "2.0", {{1, 5, 0}})
                 .Application("ANIMEXTS", "1.0", {{1, 0, 0}})
                 .WriteImage(Small())
                 .Trailer()
                 .GetBytes();
         },
     .words = "screen 2x2 g4 ext ff app NETSCAPE2.0 sub 3 ext-end ext ff app ANIMEXTS1.0 note loop-counts@47 sub 3 "
              "ext-end image 2x2 m2 data trailer end trailer@79"},
    {.name = "other application with its data",
     .file =
         [] {
             return Screen().Application("ICCRGBG1", "012", {{9, 9, 9}}).WriteImage(Small()).Trailer().GetBytes();
         },
     .words = "screen 2x2 g4 ext ff app ICCRGBG1012 sub 3 ext-end image 2x2 m2 data trailer end trailer@60"},
    {.name = "XMP packet with its trailer",
     .file = [] { return Screen().Xmp("<x/>").WriteImage(Small()).Trailer().GetBytes(); },
     .words =
         "screen 2x2 g4 ext ff app XMP DataXMP xmp 4@39 verified ext-end image 2x2 m2 data trailer end trailer@317"},
    {.name = "XMP packet holding a 0x00 is walked as sub-blocks",
     .file =
         [] {
             // The explicit length 4 keeps the 0x00, where a string made from the bare literal
             // would stop. The literal is split so that "ab" is not taken into the hex escape. The
             // 0x00 at 42 ends the packet at 3 bytes and also closes the extension, so the image
             // follows at 43.
             return Screen()
                 .Xmp(std::string("\x02"
                                  "ab\x00",
                                  4),
                      {})
                 .WriteImage(Small())
                 .Trailer()
                 .GetBytes();
         },
     .words = "screen 2x2 g4 ext ff app XMP DataXMP xmp 3@39 walked note xmp-no-trailer@39 sub 2 ext-end image 2x2 m2 "
              "data trailer end trailer@59"},
    {.name = "XMP step into a comment loses no image",
     .file = XmpStepIntoComment,
     .words = "screen 2x2 g4 ext ff app XMP DataXMP xmp 10@39 walked note xmp-no-trailer@39 sub 5 sub 3 sub 1 ext-end "
              "ext fe sub 254 ext-end image 2x2 m2 data trailer end trailer@326"},
    {.name = "XMP trailer with a wrong byte is walked as sub-blocks",
     .file = [] { return Screen().Xmp("\x01", DamagedTrailer()).WriteImage(Small()).Trailer().GetBytes(); },
     .words = "screen 2x2 g4 ext ff app XMP DataXMP xmp 0@39 walked note xmp-no-trailer@39 sub 1 sub 255 ext-end "
              "image 2x2 m2 data trailer end trailer@314"},
    {.name = "XMP trailer whose head is whole but a later byte wrong: its length known, walked as sub-blocks",
     .file = [] { return Screen().Xmp("<x/>", DamagedTrailer()).WriteImage(Small()).Trailer().GetBytes(); },
     .words = "screen 2x2 g4 ext ff app XMP DataXMP xmp 4@39 head walked sub 60 sub 199 ext-end image 2x2 m2 data "
              "trailer end trailer@317"},
    {.name = "XMP trailer cut after its head",
     .file =
         [] {
             // Four trailer bytes are enough for the length to be known, hence "head". Walked as
             // sub-blocks, the "<" at 39 is a length of 60 that reaches to 99, while the file ends
             // at 47.
             return Screen().Xmp("<x/>", {0x01, 0xFF, 0xFE, 0xFD}).GetBytes();
         },
     .words = "screen 2x2 g4 ext ff app XMP DataXMP xmp 4@39 head walked sub 60 ext-end cut note no-trailer@47 end "
              "cut-in-extension@47"},
    {.name = "XMP packet cut before its trailer ends the walk",
     .file = [] { return Screen().Xmp("<x/>", {}).GetBytes(); },
     .words =
         "screen 2x2 g4 ext ff app XMP DataXMP xmp 4@39 walked ext-end cut note no-trailer@43 end cut-in-extension@43"},
    {.name = "XMP packet cut after its trailer's 0x01 ends the walk",
     .file =
         [] {
             // Two trailer bytes do not make the length known, and the file ends before any 0x00.
             // The packet is reported as the 4 bytes before the 0x01, with no xmp-no-trailer note
             // and no sub-blocks, and the walk ends at 45.
             return Screen().Xmp("<x/>", {0x01, 0xFF}).GetBytes();
         },
     .words =
         "screen 2x2 g4 ext ff app XMP DataXMP xmp 4@39 walked ext-end cut note no-trailer@45 end cut-in-extension@45"},
    {.name = "XMP packet whose 0x00 is the file's last byte",
     .file = [] { return Screen().Xmp("<x/>", {0x00}).GetBytes(); },
     .words = "screen 2x2 g4 ext ff app XMP DataXMP xmp 4@39 walked note xmp-no-trailer@39 sub 60 ext-end cut note "
              "no-trailer@44 end cut-in-extension@44"},
    {.name = "image of width 0 stepped over, the next one found",
     .file = [] { return Screen().WriteImage(EndedAtOnce(0, 2)).WriteImage(Small()).Trailer().GetBytes(); },
     .words = "screen 2x2 g4 image 0x2 m2 stepped note no-pixels@26 data image 2x2 m2 data trailer end trailer@55"},
    {.name = "image of minimum code size 12 stepped over",
     .file =
         [] {
             // GIF codes are at most 12 bits wide, and a minimum size of 12 would need 13 from the
             // first code on. The walk still steps over the data by its sub-block lengths: this
             // image takes 14 bytes, so the next opens at 39.
             Image img = EndedAtOnce(2, 2);
             img.minCodeSize = 12;
             img.codes = {{4, 3}};
             return Screen().WriteImage(img).WriteImage(Small()).Trailer().GetBytes();
         },
     .words = "screen 2x2 g4 image 2x2 m12 stepped note impossible-code-size@26 data image 2x2 m2 data trailer end "
              "trailer@55"},
    {.name = "a global table larger than a block",
     .file = [] { return GifWriter().Screen(2, 2, Grey(256)).WriteImage(Small()).Trailer().GetBytes(); },
     .words = "screen 2x2 g256 image 2x2 m8 data trailer end trailer@801"},
    {.name = "no image at all",
     .file = [] { return Screen().Comment("only").Trailer().GetBytes(); },
     .words = "screen 2x2 g4 ext fe sub 4 ext-end trailer end trailer@33"},
    {.name = "bytes after the trailer are not walked",
     .file =
         [] {
             // The added bytes begin with 0x2C, which opens an image, so a walk that went on past
             // the trailer would give more words than expected.
             return Screen().WriteImage(Small()).Trailer().Raw({0x2C, 1, 2, 3}).GetBytes();
         },
     .words = "screen 2x2 g4 image 2x2 m2 data trailer end trailer@41"},
    {.name = "a byte that opens no block",
     .file =
         [] {
             // The 0x00 at 41 opens no block, and the walk ends right there. It does not search
             // ahead, or it would reach the 0x2C behind it.
             return Screen().WriteImage(Small()).Raw({0x00, 0x2C}).GetBytes();
         },
     .words = "screen 2x2 g4 image 2x2 m2 data note no-block@41 end no-block@41"},
    {.name = "version other than 87a or 89a",
     .file = [] { return GifWriter("GIF90a").Screen(2, 2, Four()).WriteImage(Small()).Trailer().GetBytes(); },
     .words = "screen 2x2 g4 note version@3 image 2x2 m2 data trailer end trailer@41"},
    {.name = "not a GIF", .file = [] { return Bytes{'P', 'N', 'G', 0, 0, 0}; }, .words = "end not-gif@0"},
    {.name = "empty", .file = [] { return Bytes{}; }, .words = "end not-gif@0"},
    {.name = "cut inside the signature",
     .file =
         [] {
             // What there is agrees with the signature, so this counts as a cut header and not as
             // another format. The "PNG" case differs at its first byte and ends as not-gif at 0.
             return Bytes{'G', 'I'};
         },
     .words = "end cut-in-header@2"},
    {.name = "cut inside the screen descriptor", .file = CutScreen, .words = "end cut-in-header@7"},
    {.name = "cut inside the global table",
     .file = [] { return Screen().Cut(20); },
     .words = "screen 2x2 g4 note no-trailer@20 end cut-in-header@20"},
    {.name = "cut where a block begins",
     .file = [] { return Screen().WriteImage(Small()).GetBytes(); },
     .words = "screen 2x2 g4 image 2x2 m2 data note no-trailer@41 end cut-at-block@41"},
    {.name = "cut after an extension's label",
     .file =
         [] {
             // The label is reported although no length byte follows it. The extension is still
             // closed with a cut "ext-end", so each "ext" has its end even in a broken file.
             return Screen().Raw({0x21, 0xFE}).GetBytes();
         },
     .words = "screen 2x2 g4 ext fe ext-end cut note no-trailer@27 end cut-in-extension@27"},
    {.name = "cut inside a sub-block",
     .file = [] { return Screen().Comment("hello").Cut(29); },
     .words = "screen 2x2 g4 ext fe sub 5 ext-end cut note no-trailer@29 end cut-in-extension@29"},
    {.name = "cut inside a descriptor",
     .file = [] { return Screen().WriteImage(Small()).Cut(30); },
     .words = "screen 2x2 g4 note no-trailer@30 end cut-in-descriptor@30"},
    {.name = "cut inside a local table",
     .file = [] { return GifWriter().Screen(8, 8).WriteImage(Interlaced()).Cut(30); },
     .words = "screen 8x8 note no-trailer@30 end cut-in-descriptor@30"},
    {.name = "cut before the minimum code size byte",
     .file = [] { return Screen().WriteImage(Small()).Cut(35); },
     .words = "screen 2x2 g4 note no-trailer@35 end cut-in-descriptor@35"},
    {.name = "cut inside image data",
     .file = [] { return Screen().WriteImage(Small()).Cut(40); },
     .words = "screen 2x2 g4 image 2x2 m2 data cut note no-trailer@40 end cut-in-image-data@40"},
    {.name = "a length byte reaching past the end: the real end",
     .file =
         [] {
             // The length byte at 43 would put the end of the sub-block at 299. The expected end
             // is 45, the size of the file, so the position must come from what the source gave
             // and not from the announced length.
             return Screen().WriteImage(Small()).Raw({0x21, 0xFE, 0xFF, 'a'}).GetBytes();
         },
     .words = "screen 2x2 g4 image 2x2 m2 data ext fe sub 255 ext-end cut note no-trailer@45 end cut-in-extension@45"},
};

// Empty because the parameter is the whole set-up: each test builds its own bytes, buffer and
// walker.
class WalkCases : public ::testing::TestWithParam<Case> {};

TEST_P(WalkCases, GivesTheValuesInFileOrder) {
    const Case& c = GetParam();
    // One comparison of the joined words covers kinds, fields, order and positions, so an extra,
    // missing or swapped value fails as well as a wrong one.
    EXPECT_EQ(WalkAll(c.file()).words, c.words);
}

// Payloads, tiny blocks and one-byte reads change how the bytes come, never what the walk finds.
TEST_P(WalkCases, FindsTheSameWhateverTheReads) {
    const Case& c = GetParam();
    const Bytes bytes = c.file();
    // The yardstick is the plain walk and not `c.words`, so this test fails only when the way of
    // reading matters, and a wrong expectation in the table shows up in the other test alone.
    const std::string plain = WalkAll(bytes).words;
    EXPECT_EQ(WalkAll(bytes, true).words, plain) << "payloads";
    // 64 bytes is less than a long sub-block, the 258-byte XMP trailer or a 768-byte colour table,
    // so each of these has to be handled across several refills of the buffer.
    EXPECT_EQ(WalkAll(bytes, false, 64, 1u << 30, 16).words, plain) << "64-byte blocks";
    // The buffer is filled a byte at a time, so a short read must not be mistaken for the end of
    // the file; that is a read of 0 bytes.
    EXPECT_EQ(WalkAll(bytes, false, 64, 1).words, plain) << "one byte a read";
    EXPECT_EQ(WalkAll(bytes, true, 600, 7).words, plain) << "payloads in 7-byte reads";
    EXPECT_EQ(WalkAll(bytes, true, 64, 3).words, plain) << "payloads in 64-byte blocks";
}

// GoogleTest accepts only letters, digits and underscores here and needs each name to be
// different. "not a GIF" becomes "not_a_GIF"; two case names that differ in punctuation alone
// would collide.
std::string CaseName(const ::testing::TestParamInfo<Case>& param) {
    std::string name = param.param.name;
    // The character is cast to unsigned char before the test because isalnum is undefined for
    // negative values, which a plain char can hold.
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Table, WalkCases, ::testing::ValuesIn(kCases), CaseName);

// The pointer leads into `walked.values`, so it holds while that object lives and its vector is
// unchanged. It is null when the walk gave no value of that kind.
const walk::Value* First(const Walked& walked, walk::Kind kind) {
    for (const walk::Value& v : walked.values)
        if (v.kind == kind) return &v;
    return nullptr;
}

TEST(WalkValues, ScreenFieldsAndGlobalTableBytes) {
    // 300 does not fit in one byte (it is 0x012C), so the width check also covers the order in
    // which the two bytes are put together.
    Bytes bytes = GifWriter().Screen(300, 200, Ramp(8)).WriteImage(Small()).Trailer().GetBytes();
    // The background and the aspect are written into the finished bytes. Both lie in the fixed
    // part before the table, so no position moves.
    bytes[walk::kBackgroundPos] = 5;
    bytes[walk::kAspectPos] = 49;
    const Walked walked = WalkAll(bytes, true);
    const walk::Value& h = walked.values.front();
    ASSERT_EQ(h.kind, walk::Kind::kHeader);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(h.screen.version), 3), "89a");
    EXPECT_EQ(h.screen.width, 300);
    EXPECT_EQ(h.screen.height, 200);
    EXPECT_EQ(h.screen.background, 5);
    EXPECT_EQ(h.screen.aspect, 49);
    // The table has 8 entries, and 2 to the power 3 is 8: the value is the number of index bits,
    // not the raw field of the file, which holds one less.
    EXPECT_EQ(h.screen.tableBits, 3);
    EXPECT_EQ((h.screen.flags & walk::kColourResolutionBits) >> walk::kColourResolutionShift, 7);
    ASSERT_EQ(h.size, 24u);
    // The table begins after the 13 bytes of signature and screen descriptor, and 13 + 24 = 37 is
    // its end.
    EXPECT_EQ(walked.payloads.front(), std::string(bytes.begin() + walk::kGlobalTablePos, bytes.begin() + 37));
}

TEST(WalkValues, ImagePlacesItsTableAndData) {
    GifWriter writer;
    writer.Screen(8, 8).WriteImage(Interlaced()).Trailer();
    const Walked walked = WalkAll(writer.GetBytes());
    const walk::Value* image = First(walked, walk::Kind::kImage);
    ASSERT_NE(image, nullptr);
    // The position is that of the descriptor's first field, one past the "," that opens the block.
    // The writer's own marks are the reference, so the test holds no numbers that depend on the
    // layout.
    EXPECT_EQ(image->pos, writer.Images()[0].descPos);
    EXPECT_EQ(image->image.tablePos, writer.Images()[0].descPos + walk::kDescriptorSize);
    EXPECT_EQ(image->image.dataPos, writer.Images()[0].dataPos);
    EXPECT_EQ(First(walked, walk::Kind::kImageEnd)->pos, writer.Images()[0].endPos);
}

TEST(WalkValues, PayloadsCarryTheSubBlocksAndTheLoopCount) {
    const Bytes bytes = Screen()
                            .Application("NETSCAPE", "2.0", {{1, 0x34, 0x12}, {7}})
                            .Comment("hello")
                            .WriteImage(Small())
                            .Trailer()
                            .GetBytes();
    // At most 5 bytes a read, so the 11-byte identifier and the sub-blocks have to be put together
    // from several reads.
    const Walked walked = WalkAll(bytes, true, 64, 5);
    std::vector<std::string> spans;
    for (size_t i = 0; i < walked.values.size(); ++i)
        if (walked.values[i].kind == walk::Kind::kSubBlock) spans.push_back(walked.payloads[i]);
    // The spans hold the data without the length byte, and the application identifier is not among
    // them, since it comes as a value of its own kind.
    EXPECT_EQ(spans, (std::vector<std::string>{"\x01\x34\x12", "\x07", "hello"}));
    const walk::Value* loop = First(walked, walk::Kind::kSubBlock);
    EXPECT_TRUE(loop->hasLoopCount);
    // After the 0x01 the count is stored low byte first: 0x34, 0x12 makes 0x1234.
    EXPECT_EQ(loop->loopCount, 0x1234);
    // Only the sub-block after the identifier holds the count.
    EXPECT_EQ(std::count_if(walked.values.begin(), walked.values.end(),
                            [](const walk::Value& v) { return v.hasLoopCount != 0; }),
              1);
}

TEST(WalkValues, ACutSubBlockGivesWhatTheSourceHad) {
    // The comment opens at 25 and its length byte is at 27, so a cut at 31 leaves the three bytes
    // at 28 to 30.
    const Bytes bytes = Screen().Comment("hello").Cut(31);
    const Walked walked = WalkAll(bytes, true);
    const walk::Value* sub = First(walked, walk::Kind::kSubBlock);
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub->size, 5u);
    // `size` keeps the announced 5 while the payload has the 3 bytes that came. The pointer's
    // offset in `values` is the index of its payload.
    EXPECT_EQ(walked.payloads[size_t(sub - walked.values.data())], "hel");
}

// A deliverable image's data is another reader's: the walk goes on where it says.
TEST(WalkValues, ResumesAfterAnImageAnotherReaderWentThrough) {
    GifWriter writer;
    writer.Screen(2, 2, Four()).WriteImage(Small()).Gce(true, 1).WriteImage(Small()).Trailer();
    Memory m{writer.GetBytes(), 1u << 30};
    std::vector<uint8_t> buf(kCapacity);
    walk::Input in = walk::InputAt(m.Source(), buf.data(), kCapacity, 1024, 0);
    walk::Walker w = walk::Begin(false);
    // Stops right after the image value, before the walk has touched the image's data. This is the
    // point where another reader can take over.
    while (walk::Next(w, in).kind != walk::Kind::kImage) {}
    // From here the walker takes up the block grammar again at the given position. It gives no
    // "data" value for the first image, so the words below start with the next extension, while
    // the second image, which the walk steps over itself, has one.
    walk::ResumeAt(w, in, uint32_t(writer.Images()[0].endPos));
    std::string words;
    for (walk::Value v = walk::Next(w, in); v.kind != walk::Kind::kEnd; v = walk::Next(w, in)) words += Word(v) + " ";
    EXPECT_EQ(words, "ext f9 gce d0 p0 t1 ext-end image 2x2 m2 data trailer ");
}

// A skip past the end by a seek finds where the source really ends.
TEST(WalkInput, RealEndAfterASeekPastIt) {
    const Bytes bytes(100, 7);
    Memory m{bytes, 1u << 30};
    std::vector<uint8_t> buf(16);
    walk::Input in = walk::InputAt(m.Source(), buf.data(), 16, 16, 0);
    uint8_t byte = 0;
    // Reading one byte first means the skip starts from a buffer in use and not from a fresh
    // input.
    ASSERT_TRUE(walk::ReadByte(in, byte));
    // Goes to 5001 in a file of 100 bytes. The skip reports nothing by itself; the failing read
    // after it is what shows that the source has ended.
    walk::Skip(in, 5000);
    EXPECT_FALSE(walk::ReadByte(in, byte));
    EXPECT_EQ(walk::RealEnd(in), 100u);
}

TEST(WalkInput, CountsTheBytesToTheEnd) {
    // With 33 bytes a read and a 64-byte buffer, the count has to be summed over some thirty
    // reads.
    Memory m{Bytes(1000, 1), 33};
    std::vector<uint8_t> buf(64);
    walk::Input in = walk::InputAt(m.Source(), buf.data(), 64, 64, 0);
    walk::Skip(in, 10);
    // Counted from the current position and not from the start: 1000 less the 10 skipped.
    EXPECT_EQ(walk::CountToEnd(in), 990u);
}

} // namespace

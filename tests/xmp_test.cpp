// XMP packets in GIF: which section hands a packet on, how each open flag
// sends it out, and what the host's library reads from it. The packets come
// from exiftool, a real writer, and from our own writer for the odd shapes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

#include "gif/gif_state.h"
#include "giffilter/filterhost_testing.h"
#include "sink/slot_map.h"
#include "support/filter_fixture.h"
#include "support/gif_writer.h"

// POSIX has the program declare environ itself. RunProgram hands it to posix_spawnp, so the child
// starts with this process's environment.
extern "C" char** environ;

namespace {

namespace fs = std::filesystem;
using namespace gifw;
using Lines = std::vector<std::string>;

// Bits of openFlags that may be set together; OpenFlagsChooseHowThePacketGoesOut covers the four
// combinations, none and both included.
constexpr uint32_t kEmbed = GF_OPEN_XMP_AS_EMBED;
constexpr uint32_t kProps = GF_OPEN_XMP_AS_PROPS;

// ---- GIFs ----------------------------------------------------------------

const Palette kPalette = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};

// The index moves on by 3 modulo 4, so seed 0 gives 0,3,2,1,0,... and seed 1 gives 1,0,3,2,1,...:
// each index stays inside the four-colour palette, and neighbouring seeds differ in every pixel.
// That is how ExpectImage notices one image delivered in place of another. Seeds 4 apart would
// give the same tile.
Image Tile(uint16_t seed) {
    Image s;
    s.width = 5;
    s.height = 3;
    for (uint16_t i = 0; i < 15; ++i) s.pixels.push_back(uint16_t((i * 3 + seed) % 4));
    return s;
}

GifWriter Screen() {
    GifWriter w;
    w.Screen(5, 3, kPalette);
    return w;
}

// ---- packets -------------------------------------------------------------

const std::string kDcNamespace = "http://purl.org/dc/elements/1.1/";
const std::string kXmpNamespace = "http://ns.adobe.com/xap/1.0/";

// The wrapper writers put around the rdf:Description elements.
std::string Packet(const std::string& descriptions, const std::string& rdfAttributes = "") {
    // The three bytes in begin='' are the UTF-8 byte order mark. Both arguments go in as they
    // stand, so rdfAttributes has to start with a space and descriptions has to be markup already
    // escaped by the caller. The wrapper holds no 0x01 or 0x00 byte, which matters to the tests
    // about where a packet ends.
    return "<?xpacket begin='\xEF\xBB\xBF' id='W5M0MpCehiHzreSzNTczkc9d'?>\n"
           "<x:xmpmeta xmlns:x='adobe:ns:meta/'>\n"
           "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'" +
        rdfAttributes + ">\n" + descriptions + "</rdf:RDF>\n</x:xmpmeta>\n<?xpacket end='w'?>";
}

// The prefix is bound on this element alone. A property placed outside it needs its own xmlns,
// which is why the case with namespaces on rdf:RDF writes its Description by hand and passes the
// bindings to Packet.
std::string Description(const std::string& prefix, const std::string& uri, const std::string& body) {
    return " <rdf:Description rdf:about='' xmlns:" + prefix + "='" + uri + "'>\n" + body + " </rdf:Description>\n";
}
std::string Dc(const std::string& body) { return Description("dc", kDcNamespace, body); }
std::string XmpSchema(const std::string& body) { return Description("xmp", kXmpNamespace, body); }

// Values are not escaped here: a case can pass "&lt;" to test a good entity, or "Har&bour;" to
// test an unknown one. The order of items is kept, which the "no x-default: the first" case
// depends on.
std::string Alt(const std::string& name, const std::vector<std::pair<std::string, std::string>>& items) {
    std::string s = "  <" + name + "><rdf:Alt>";
    for (const auto& [lang, value] : items) s += "<rdf:li xml:lang='" + lang + "'>" + value + "</rdf:li>";
    return s + "</rdf:Alt></" + name + ">\n";
}

// The kind is the RDF container's local name, "Bag" or "Seq" in the cases below. An empty item
// still gets its <rdf:li></rdf:li>, so a case can check that such an item is left out of the
// report.
std::string Array(const std::string& kind, const std::string& name, const Lines& items) {
    std::string s = "  <" + name + "><rdf:" + kind + ">";
    for (const std::string& item : items) s += "<rdf:li>" + item + "</rdf:li>";
    return s + "</rdf:" + kind + "></" + name + ">\n";
}

std::string Simple(const std::string& name, const std::string& value) {
    return "  <" + name + ">" + value + "</" + name + ">\n";
}

// Built during static initialisation from kDcNamespace, which works because constants in one
// source file are initialised in the order they stand; it has to stay below the namespace strings.
// Its text has no 0x01 byte, so the first 0x01 after it belongs to the trailer.
const std::string kTitleOnly = Packet(Dc(Alt("dc:title", {{"x-default", "Harbour"}})));
const Lines kTitleOnlyProps = {"dc:title[0]=Harbour"};

// ---- what the host sees --------------------------------------------------

std::string Hex(uint64_t v) {
    // The longest result is "0x", 16 digits and the ending null, 19 bytes, so 24 is enough for any
    // 64-bit value.
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(v));
    return text;
}

// Every output call as a short line; the XMP ones with what they carry: the id
// SOEmbedOpen handed out, a document property's record.
struct Recorder {
    Lines lines;

    // The returned parameters point back at this Recorder, so it must stay at the same address for
    // as long as a decode or session uses them.
    FhParams Params(uint32_t openFlags) {
        FhParams p{};
        p.openFlags = openFlags;
        p.onCall = &Recorder::OnCall;
        p.ctx = this;
        return p;
    }

    // Static because the host takes a plain function pointer; the Recorder comes back through ctx.
    // The answer is returned as received, so recording a call does not change what it is answered
    // with.
    static int16_t OnCall(void* ctx, const FhCall* call, int16_t answer) {
        static_cast<Recorder*>(ctx)->lines.push_back(Line(*call));
        return answer;
    }

    static std::string Line(const FhCall& call) {
        // The id is read through the call's data pointer rather than from its arguments. Two
        // sections sending the same packet therefore still give different lines, "SOEmbedOpen->1"
        // and "SOEmbedOpen->2".
        if (call.id == SO_EMBED_OPEN)
            return "SOEmbedOpen->" + (call.data ? std::to_string(*static_cast<const uint32_t*>(call.data)) : "null");
        if (call.id == SO_MARK_BEGIN || call.id == SO_MARK_END) {
            std::string s = std::string(call.name) + "(" + Hex(call.args[0]) + "," + Hex(call.args[1]);
            if (call.id == SO_MARK_END) return s + ")";
            // A property mark is spelled out, for example
            // "SOMarkBegin(0x80400001,0x1,dc:title[0]=Harbour)". The two expectations run for each
            // such mark in whatever test is recording: the record's property must equal the mark's
            // id, and its length must equal the distance to the null that ends the value.
            if (call.args[0] == FH_MARK_DOC_PROP && call.data != nullptr) {
                const auto* prop = static_cast<const FhDocProp*>(call.data);
                EXPECT_EQ(prop->property, call.args[1]);
                EXPECT_EQ(prop->length, std::strlen(prop->value));
                return s + "," + prop->name + "[" + std::to_string(prop->index) + "]=" + prop->value + ")";
            }
            return s + (call.data ? ",&)" : ",null)");
        }
        // Addresses differ from run to run: only the data's presence is shown.
        const uint64_t address = reinterpret_cast<uintptr_t>(call.data);
        std::string s = std::string(call.name) + "(";
        // An argument equal to the data address is shown as "&" and any other as a decimal number,
        // so the expected lines can be fixed strings. The comparison is made only when data is
        // non-null; a 0 argument beside null data stays "0".
        for (uint32_t i = 0; i < call.argCount; ++i)
            s += (i ? "," : "") + (call.data && call.args[i] == address ? "&" : std::to_string(call.args[i]));
        return s + ")";
    }

    // The calls of section k after its palette: the XMP step, the last of the section start.
    Lines XmpCalls(size_t section) const {
        size_t seen = 0;
        Lines out;
        for (size_t i = 0; i < lines.size(); ++i) {
            // The counter moves only on a palette end, since the first test short-circuits on
            // other lines. For section 1, the first palette end compares 0 with 1 and is passed
            // over, the second compares 1 with 1 and is taken.
            if (lines[i] != "SOPaletteEnd()" || seen++ != section) continue;
            for (size_t k = i + 1; k < lines.size(); ++k) {
                const std::string& l = lines[k];
                // Rows, a break or the next section's kind mark the end of the XMP step. What is
                // collected may be empty, which is the expected answer when no packet goes out.
                if (l.rfind("SORowData", 0) == 0 || l.rfind("SOBreak", 0) == 0 || l.rfind("SOSectionKind", 0) == 0)
                    break;
                out.push_back(l);
            }
            return out;
        }
        // Without this failure a section that was never reached would look the same as one that
        // sent no packet, and tests expecting an empty list would pass.
        ADD_FAILURE() << "no palette for section " << section;
        return out;
    }
};

// The four lines of one embedded packet. The id is the one SOEmbedOpen handed out, counted from 1
// over the whole run, and it has to come back in SOEmbedPut; pos and length are the packet's place
// in the file, trailer left out.
Lines EmbedCalls(uint32_t id, size_t pos, size_t length) {
    return {"SOEmbedOpen->" + std::to_string(id),
            "SOEmbedAttr(193,8," + std::to_string(pos) + "," + std::to_string(length) + ")", "SOEmbedAttr(194,0,0,0)",
            "SOEmbedPut(" + std::to_string(id) + ",0)"};
}

// The mark region the filter opens, with one mark per property "name[index]=value".
Lines PropsCalls(const Lines& props) {
    // The lookup uses at(), so a property name missing from this table throws instead of producing
    // a wrong expectation. A newly reported property needs its entry here first.
    static const std::map<std::string, uint32_t> ids = {{"dc:title", FH_DOCPROP_TITLE},
                                                        {"dc:description", FH_DOCPROP_DESCRIPTION},
                                                        {"dc:creator", FH_DOCPROP_CREATOR},
                                                        {"dc:subject", FH_DOCPROP_SUBJECT},
                                                        {"dc:rights", FH_DOCPROP_RIGHTS},
                                                        {"xmp:CreatorTool", FH_DOCPROP_CREATOR_TOOL},
                                                        {"xmp:CreateDate", FH_DOCPROP_CREATE_DATE},
                                                        {"xmp:ModifyDate", FH_DOCPROP_MODIFY_DATE}};
    // The region is opened and closed even with no properties, so PropsCalls({}) is two lines, not
    // none. That separates a packet that was read and held nothing from a packet that was not
    // handed on.
    Lines out = {"SOMarkBegin(0x80400000,0x10000000,null)"};
    for (const std::string& p : props) {
        // The name is what stands before the first '[': "dc:creator[1]=Bo" gives "dc:creator". A
        // bracket inside a value does no harm, because it comes later.
        const std::string id = Hex(ids.at(p.substr(0, p.find('['))));
        out.push_back("SOMarkBegin(0x80400001," + id + "," + p + ")");
        out.push_back("SOMarkEnd(0x80400001," + id + ")");
    }
    out.push_back("SOMarkEnd(0x80400000,0x10000000)");
    return out;
}

// One whole-stream decode with every call recorded.
struct Decode {
    Recorder rec;
    FhDocument doc{};
    // Starts as 1 so that a filter that could not be had, which skips the decode, fails the tests'
    // check for 0.
    int result = 1;

    // The caller keeps the stream and closes it after construction. The other constructor makes
    // its stream from memory and closes it itself.
    Decode(HostStream* stream, uint32_t openFlags) {
        const FhParams p = rec.Params(openFlags);
        if (const FhFilter* f = fx::Filter()) result = fhDecode(f, stream, &p, &doc);
    }
    Decode(const Bytes& gif, uint32_t openFlags, uint32_t faults = 0) {
        HostStream* stream = fhStreamFromMemory(gif.data(), gif.size());
        // Faults are set before the decode starts, so they already apply while the file is being
        // opened.
        fhStreamSetFaults(stream, faults);
        const FhParams p = rec.Params(openFlags);
        if (const FhFilter* f = fx::Filter()) result = fhDecode(f, stream, &p, &doc);
        stream->Close(stream);
    }
    ~Decode() { fhDocumentFree(&doc); }
    // A copy would free the same document twice, and the parameters given to the decode hold the
    // address of this object's recorder.
    Decode(const Decode&) = delete;
    Decode& operator=(const Decode&) = delete;

    // What the driver kept of image i's document properties, "name[index]=value".
    Lines Props(size_t i) const {
        Lines out;
        const FhImage& image = doc.images[i];
        for (uint32_t k = 0; k < image.docPropCount; ++k) {
            const FhDocProp& p = image.docProps[k];
            out.push_back(std::string(p.name) + "[" + std::to_string(p.index) + "]=" + std::string(p.value, p.length));
        }
        return out;
    }

    // A line counts when it starts with the prefix, so a shorter prefix counts more: "SOEmbed"
    // takes in SOEmbedOpen, SOEmbedAttr and SOEmbedPut, while "SOMarkBegin(0x80400000" counts
    // regions but not the property marks inside them.
    size_t Count(const std::string& prefix) const {
        size_t n = 0;
        for (const std::string& l : rec.lines) n += l.rfind(prefix, 0) == 0;
        return n;
    }
};

// Image i delivered whole, with the pixels written.
void ExpectImage(const Decode& run, size_t i, const Image& want) {
    // A failed ASSERT leaves this helper only; the calling test goes on. Checking the count first
    // keeps the lines below from reading an image that is not there.
    ASSERT_GT(run.doc.imageCount, i);
    const FhImage& image = run.doc.images[i];
    ASSERT_EQ(image.rowsDelivered, want.height);
    Indices got;
    // Rows lie rowBytes apart and their pixels are packed at bitsPerPixel, so each is unpacked to
    // one index per pixel before the comparison with the tile. The cast to size_t makes the offset
    // a size_t product.
    for (uint32_t y = 0; y < image.header.height; ++y) {
        const Indices row =
            fx::UnpackRow(image.rows + size_t(y) * image.rowBytes, image.header.width, image.header.bitsPerPixel);
        got.insert(got.end(), row.begin(), row.end());
    }
    EXPECT_EQ(got, want.pixels);
}

// The end is cut to the size of the data, so asking for more than is left gives a shorter string
// and a failed comparison. The start is not cut: from must lie within the data.
std::string Text(const Bytes& bytes, size_t from, size_t length) {
    return std::string(bytes.begin() + ptrdiff_t(from),
                       bytes.begin() + ptrdiff_t(std::min(bytes.size(), from + length)));
}

// ---- exiftool ------------------------------------------------------------

// Runs a program with `args`, its output discarded. -1 when it cannot be started.
int RunProgram(const Lines& args) {
    // The pointers lead into the strings of args, which outlive the child's start. The const_cast
    // is there because posix_spawnp takes char* entries, and the null after the last one ends the
    // list.
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only standard output goes to /dev/null; the child's error messages still appear in the test
    // log.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    // A signal can interrupt the wait before the child has ended. Without the retry, status would
    // be read while still 0 and look like success.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    // A child ended by a signal has no exit status and gives -1 as well.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A file that cannot be opened gives an empty result and no error, so callers see it as a file
// without bytes.
Bytes ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The stream is a temporary: it is flushed and closed at the end of the statement, so exiftool or
// a file stream can read the whole file straight after the call.
void WriteFile(const fs::path& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A scratch directory, removed with the object.
struct TempDir {
    fs::path path;
    TempDir() {
        // mkdtemp replaces the six X's in place, which is why the pattern is a modifiable string.
        // If it fails, path stays empty and the destructor removes nothing.
        std::string pattern = (fs::path(::testing::TempDir()) / "xmp_test.XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) path = pattern;
    }
    ~TempDir() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        if (!path.empty()) fs::remove_all(path, ec);
    }
};

// These characters need care on the way through: exiftool has to escape < & > for XML and the
// library has to undo it, while the two UTF-8 bytes must come out unchanged. The \x98 escape ends
// at the "r"; a following letter from a to f would be read as part of it.
const std::string kExiftoolTitle = "Harbour <&> \"\xC3\x98resund\"";

// What exiftool is told to write, and what the properties path must report.
const Lines kExiftoolArgs = {
    "-XMP-dc:Title=" + kExiftoolTitle,
    "-XMP-dc:Title-de=Hafen",
    "-XMP-dc:Description=Two lines\nof text",
    "-XMP-dc:Creator=Ana Lima",
    "-XMP-dc:Creator=Bo Chen",
    "-XMP-dc:Subject=harbour",
    "-XMP-dc:Subject=boats",
    "-XMP-dc:Rights=CC BY 4.0",
    "-XMP-xmp:CreatorTool=giffilter tests",
    "-XMP-xmp:CreateDate=2024:05:06 07:08:09+02:00",
    "-XMP-xmp:ModifyDate=2024:06:07 08:09:10Z",
};
// What differs from the arguments is the point: the German title is missing because x-default
// wins, repeated Creator and Subject arguments become items 0 and 1, and "2024:05:06
// 07:08:09+02:00" comes back in the form XMP stores, "2024-05-06T07:08:09+02:00".
const Lines kExiftoolProps = {
    "dc:title[0]=" + kExiftoolTitle,
    "dc:description[0]=Two lines\nof text",
    "dc:creator[0]=Ana Lima",
    "dc:creator[1]=Bo Chen",
    "dc:subject[0]=harbour",
    "dc:subject[1]=boats",
    "dc:rights[0]=CC BY 4.0",
    "xmp:CreatorTool[0]=giffilter tests",
    "xmp:CreateDate[0]=2024-05-06T07:08:09+02:00",
    "xmp:ModifyDate[0]=2024-06-07T08:09:10Z",
};

struct ExiftoolGif {
    Bytes bytes;     // empty when exiftool could not run
    std::string why; // why not
};

// Two images of ours, the XMP written into the file by exiftool; made once.
const ExiftoolGif& SharedExiftoolGif() {
    // The lambda runs on the first call only, so exiftool starts once however many tests ask. The
    // bytes are read into the result before the scratch directory is removed at its return.
    static const ExiftoolGif made = [] {
        ExiftoolGif out;
        const TempDir dir;
        const fs::path file = dir.path / "two.gif";
        WriteFile(file, Screen().WriteImage(Tile(0)).WriteImage(Tile(1)).Trailer().GetBytes());
        Lines args = {"exiftool", "-q", "-overwrite_original"};
        args.insert(args.end(), kExiftoolArgs.begin(), kExiftoolArgs.end());
        args.push_back(file.string());
        const int status = RunProgram(args);
        // A status of -1 is a reason to skip and not a failure, so the suite can run on a machine
        // without exiftool. Any other non-zero status is reported as a failure, then leaves bytes
        // empty, which makes the tests that use them skip.
        if (status == -1) {
            out.why = "exiftool cannot be run (Debian: libimage-exiftool-perl; scripts/setup.sh installs it)";
            return out;
        }
        if (status != 0) {
            ADD_FAILURE() << "exiftool exited with " << status;
            out.why = "exiftool failed";
            return out;
        }
        out.bytes = ReadFile(file);
        return out;
    }();
    return made;
}

TEST(XmpFromExiftool, PacketGoesOutAsAnEmbeddedObjectAtItsBytesInEverySection) {
    const ExiftoolGif& made = SharedExiftoolGif();
    if (made.bytes.empty()) GTEST_SKIP() << made.why;
    const Bytes& gif = made.bytes;
    Decode run(gif, kEmbed);
    ASSERT_EQ(run.result, 0);
    ASSERT_EQ(run.doc.imageCount, 2u);
    const FhImage& first = run.doc.images[0];
    ASSERT_TRUE(first.hasEmbeddedXmp);
    const size_t pos = first.xmpPos, length = first.xmpLen;

    // The position is that of the packet's first byte, just after the block's head: 0x21, 0xFF and
    // the size 0x0B are 3 bytes, "XMP DataXMP" is 11, together 14.
    EXPECT_EQ(Text(gif, pos - 14, 14), std::string("\x21\xFF\x0BXMP DataXMP", 14));
    const std::string start = Text(gif, pos, 10);
    EXPECT_TRUE(start.rfind("<?xpacket", 0) == 0 || start.rfind("<x:xmpmeta", 0) == 0) << start;
    // The trailer begins exactly where the reported length ends, which shows that the length
    // covers the packet and none of the trailer.
    const Bytes trailer = GifWriter::StandardXmpTrailer();
    EXPECT_EQ(Text(gif, pos + length, trailer.size()), Text(trailer, 0, trailer.size()));
    // The file holds one packet, yet it goes out again with each section: same position and
    // length, a new embed id, 1 and then 2.
    for (uint32_t section = 0; section < 2; ++section) {
        SCOPED_TRACE(section);
        EXPECT_EQ(run.rec.XmpCalls(section), EmbedCalls(section + 1, pos, length));
    }
    ExpectImage(run, 1, Tile(1));
}

TEST(XmpFromExiftool, PacketGoesOutAsTheDocumentPropertiesExiftoolWrote) {
    const ExiftoolGif& made = SharedExiftoolGif();
    if (made.bytes.empty()) GTEST_SKIP() << made.why;
    const Bytes& gif = made.bytes;
    Decode run(gif, kProps);
    ASSERT_EQ(run.result, 0);
    ASSERT_EQ(run.doc.imageCount, 2u);
    // The properties are checked twice: as the calls the filter made, and as what the driver kept
    // with the image.
    for (uint32_t section = 0; section < 2; ++section) {
        SCOPED_TRACE(section);
        EXPECT_EQ(run.rec.XmpCalls(section), PropsCalls(kExiftoolProps));
        EXPECT_EQ(run.Props(section), kExiftoolProps);
    }
    ExpectImage(run, 0, Tile(0));
}

// The XMP toolkit's own test files hold their packet after the image: it goes
// out with the image, its bytes those exiftool reads (or its known length
// without exiftool), and the properties path reports what it holds.
TEST(XmpFromTheToolkitsFiles, APacketAfterTheImageGoesOutWithIt) {
    const fs::path folder = fs::path(GIFFILTER_CORPUS_DIR) / "exempi";
    if (!fs::exists(folder / "BlueSquare.gif")) GTEST_SKIP() << "no corpus at " << GIFFILTER_CORPUS_DIR;
    for (const char* name : {"BlueSquare.gif", "BlueSquare-FAIL.gif"}) {
        SCOPED_TRACE(name);
        const fs::path path = folder / name;
        const Bytes gif = ReadFile(path);
        std::string want;
        // exiftool's -b gives the raw packet to compare with. Error output is dropped, so a
        // missing exiftool simply leaves want empty and the check falls back on the known length.
        const std::string command = "exiftool -b -XMP '" + path.string() + "' 2>/dev/null";
        if (FILE* pipe = popen(command.c_str(), "r")) {
            char chunk[4096];
            for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) want.append(chunk, got);
            pclose(pipe);
        }
        Decode embed(gif, kEmbed);
        ASSERT_EQ(embed.result, 0);
        ASSERT_GE(embed.doc.imageCount, 1u);
        const FhImage& image = embed.doc.images[0];
        ASSERT_TRUE(image.hasEmbeddedXmp);
        if (want.empty())
            EXPECT_EQ(image.xmpLen, 2558u) << "(exiftool not run)";
        else
            EXPECT_EQ(Text(gif, image.xmpPos, image.xmpLen), want);
        // Confirms that the file really has the shape under test, the packet lying behind the
        // image it goes out with.
        EXPECT_GT(image.xmpPos, image.descriptorPos);

        Decode props(gif, kProps);
        ASSERT_EQ(props.result, 0);
        const Lines got = props.Props(0);
        EXPECT_NE(std::find(got.begin(), got.end(), "dc:subject[1]=Blue Square"), got.end())
            << ::testing::PrintToString(got);
    }
}

// ---- our own fixtures ----------------------------------------------------

TEST(XmpOutput, OpenFlagsChooseHowThePacketGoesOut) {
    GifWriter w = Screen();
    w.Xmp(kTitleOnly);
    const size_t pos = w.XmpPacketPos();
    const Bytes gif = w.WriteImage(Tile(0)).Trailer().GetBytes();
    // With both flags set the properties win: one region goes out and no embedded object. With
    // neither, the packet in the file causes no call.
    const struct {
        uint32_t flags;
        Lines calls;
    } cases[] = {
        {0, {}},
        {kEmbed, EmbedCalls(1, pos, kTitleOnly.size())},
        {kProps, PropsCalls(kTitleOnlyProps)},
        {kEmbed | kProps, PropsCalls(kTitleOnlyProps)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Hex(c.flags));
        Decode run(gif, c.flags);
        ASSERT_EQ(run.result, 0);
        EXPECT_EQ(run.rec.XmpCalls(0), c.calls);
        ExpectImage(run, 0, Tile(0));
    }
}

// The walk that finds image k finds the packets before it; a packet stays
// until a later one with a recognised trailer replaces it. With none before
// the first image, the file's first packet with a trailer goes out from the first section on.
TEST(XmpOutput, EachSectionHandsOnThePacketFoundBeforeItsImage) {
    const std::string other = Packet(Dc(Alt("dc:title", {{"x-default", "Boats"}})));
    // The 0x01 inside the title is what spoils this packet: it comes before the real trailer and
    // is not followed by 0xFF 0xFE, so the end of the packet is not recognised although a proper
    // trailer stands behind it.
    const std::string noTrailer = Packet(Dc(Alt("dc:title", {{"x-default", "Odd \x01 one"}})));
    struct Placed {
        size_t pos = 0, length = 0;
    };
    // Take {"", kTitleOnly, other}: nothing stands before image 0, so the first packet found
    // later, number 1, serves section 0. Section 1 has the same packet before its image, and
    // section 2 has number 2, which replaced it.
    const struct {
        const char* name;
        std::vector<std::string> before; // packet before image k, or "" for none; one more: after the last image
        std::vector<int> output;   // per section: index into `before` of the packet whose position goes out, -1 none
        std::vector<int> lengthOf; // per section: index of the packet whose length goes out
    } cases[] = {
        {"one packet before the first of three", {kTitleOnly, "", ""}, {0, 0, 0}, {0, 0, 0}},
        {"one packet after the last of three", {"", "", "", kTitleOnly}, {3, 3, 3}, {3, 3, 3}},
        {"a packet between the images", {"", kTitleOnly, ""}, {1, 1, 1}, {1, 1, 1}},
        {"the first of two between the images", {"", kTitleOnly, other}, {1, 1, 2}, {1, 1, 2}},
        {"a later packet replaces an earlier", {kTitleOnly, "", other}, {0, 0, 2}, {0, 0, 2}},
        {"one without a trailer changes nothing", {kTitleOnly, noTrailer, ""}, {0, 0, 0}, {0, 0, 0}},
        {"one without a trailer first is never sent", {noTrailer, "", kTitleOnly}, {2, 2, 2}, {2, 2, 2}},
        {"nor one without a trailer later", {"", noTrailer, ""}, {-1, -1, -1}, {-1, -1, -1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GifWriter w = Screen();
        const size_t images = c.output.size();
        std::vector<Placed> placed(c.before.size());
        // The list may be one longer than the images; its last packet then follows the last image,
        // hence the check of k before writing a tile. The position is noted right after the packet
        // is written, before the next one changes it.
        for (size_t k = 0; k < c.before.size(); ++k) {
            if (!c.before[k].empty()) {
                w.Xmp(c.before[k]);
                placed[k] = {w.XmpPacketPos(), c.before[k].size()};
            }
            if (k < images) w.WriteImage(Tile(uint16_t(k)));
        }
        const Bytes gif = w.Trailer().GetBytes();
        Decode run(gif, kEmbed);
        ASSERT_EQ(run.result, 0);
        ASSERT_EQ(run.doc.imageCount, images);
        // Rises only for sections that send a packet, as the embed ids do; a section expected to
        // send none must not use one up.
        uint32_t id = 0;
        for (size_t k = 0; k < images; ++k) {
            SCOPED_TRACE(k);
            const Lines want = c.output[k] < 0
                ? Lines{}
                : EmbedCalls(++id, placed[size_t(c.output[k])].pos, placed[size_t(c.lengthOf[k])].length);
            EXPECT_EQ(run.rec.XmpCalls(k), want);
            ExpectImage(run, k, Tile(uint16_t(k)));
        }
    }
}

// The file's one packet stands after its last image: it goes out from the first section on.
TEST(XmpOutput, QuirkFirstXmpPacketFromLaterGoesOutInEverySection) {
    GifWriter w = Screen();
    w.WriteImage(Tile(0)).WriteImage(Tile(1)).Xmp(kTitleOnly);
    const size_t pos = w.XmpPacketPos();
    const Bytes gif = w.Trailer().GetBytes();
    const struct {
        uint32_t flags;
        // The position is a parameter because a lambda turned into a plain function pointer cannot
        // capture it. kTitleOnly needs no capture, being a namespace constant.
        Lines (*calls)(size_t section, size_t pos);
    } cases[] = {
        {kEmbed, [](size_t k, size_t at) { return EmbedCalls(uint32_t(k + 1), at, kTitleOnly.size()); }},
        {kProps, [](size_t, size_t) { return PropsCalls(kTitleOnlyProps); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Hex(c.flags));
        Decode run(gif, c.flags);
        ASSERT_EQ(run.result, 0);
        ASSERT_EQ(run.doc.imageCount, 2u);
        for (size_t k = 0; k < 2; ++k) EXPECT_EQ(run.rec.XmpCalls(k), c.calls(k, pos)) << k;
        EXPECT_EQ(run.doc.images[1].endBreak, GF_BREAK_END_OF_FILE);
        ExpectImage(run, 0, Tile(0));
        ExpectImage(run, 1, Tile(1));
        EXPECT_EQ(run.doc.noteCount, 0u);
    }
}

// Looking on for the packet at open changes no record field but the packet's,
// leaves the stream where it stood, and costs a host that asked for no XMP nothing.
TEST(XmpOutput, LookingOnForAPacketLeavesTheRecordAndTheStreamAsTheyWere) {
    GifWriter w = Screen();
    w.WriteImage(Tile(0)).WriteImage(Tile(1)).Xmp(kTitleOnly);
    const size_t pos = w.XmpPacketPos();
    const Bytes gif = w.Trailer().GetBytes();
    // The same two images without the packet. Opening both files with no XMP flag must take the
    // same number of reads, seeks and tells, which shows that the file was not searched further
    // for a packet nobody asked for.
    const Bytes withoutPacket = Screen().WriteImage(Tile(0)).WriteImage(Tile(1)).Trailer().GetBytes();
    struct Opened {
        std::array<uint8_t, GF_SAVE_SIZE> record{};
        FhStreamStats calls{};
        uint32_t position = 0;
    };
    const auto openOf = [](const Bytes& bytes, uint32_t flags) {
        Opened o;
        FhParams params{};
        params.openFlags = flags;
        fx::Session s(bytes, params);
        EXPECT_EQ(s.Open(), GF_OPEN_OK);
        o.record = s.Save();
        // The counters are taken before Tell is called here, so the test's own call is not
        // counted.
        fhStreamStats(s.Stream(), &o.calls);
        s.Stream()->Tell(s.Stream(), &o.position);
        return o;
    };
    const Opened plain = openOf(gif, 0);
    const Opened none = openOf(withoutPacket, 0);
    EXPECT_EQ(plain.calls.reads + plain.calls.seeks + plain.calls.tells,
              none.calls.reads + none.calls.seeks + none.calls.tells);
    for (uint32_t flags : {kEmbed, kProps}) {
        SCOPED_TRACE(Hex(flags));
        const Opened asked = openOf(gif, flags);
        EXPECT_EQ(asked.position, plain.position);
        // Works on a copy: the packet's two fields are checked, then set to zero, and the rest
        // must equal the record of an open without XMP flags, where those fields are zero. The
        // eight bytes are read in one go, so the length has to follow xmpPos directly in GifSave.
        std::array<uint8_t, GF_SAVE_SIZE> record = asked.record;
        uint32_t xmp[2];
        std::memcpy(xmp, record.data() + offsetof(gif::GifSave, xmpPos), sizeof xmp);
        EXPECT_EQ(xmp[0], pos);
        EXPECT_EQ(xmp[1], kTitleOnly.size());
        std::memset(record.data() + offsetof(gif::GifSave, xmpPos), 0, sizeof xmp);
        EXPECT_EQ(record, plain.record);
    }
}

// A record taken at open, put back after the sections went out, starts the
// first image again with the packet; so does a record of the documented
// fields alone, whose walk is made again.
TEST(XmpOutput, ARecordFromOpenResumesWithThePacketFoundAfterTheImages) {
    GifWriter w = Screen();
    w.WriteImage(Tile(0)).WriteImage(Tile(1)).Xmp(kTitleOnly);
    const size_t pos = w.XmpPacketPos();
    const Bytes gif = w.Trailer().GetBytes();
    for (uint32_t flags : {kEmbed, kProps}) {
        for (bool documentedOnly : {false, true}) {
            SCOPED_TRACE(Hex(flags) + (documentedOnly ? " documented fields only" : ""));
            Recorder rec;
            fx::Session s(gif, rec.Params(flags));
            ASSERT_EQ(s.Open(), GF_OPEN_OK);
            std::array<uint8_t, GF_SAVE_SIZE> atOpen = s.Save();
            if (documentedOnly) {
                std::array<uint8_t, GF_SAVE_SIZE> fields{};
                // Copies the part of the record before betweenSections and leaves the rest zero,
                // as a host would that kept only the documented fields.
                std::memcpy(fields.data(), atOpen.data(), offsetof(gif::GifSave, betweenSections));
                atOpen = fields;
            }
            ASSERT_EQ(s.Section(), FH_CALL_OK);
            ASSERT_EQ(s.Read(), FH_CALL_OK);
            ASSERT_EQ(s.Section(), FH_CALL_OK);
            ASSERT_EQ(s.Read(), FH_CALL_OK);
            ASSERT_EQ(s.LastBreak(), GF_BREAK_END_OF_FILE);
            // Both sections are finished and the file has been read to its end, so going back to
            // image 0 needs all its state from the record and nothing left over in the session.
            s.Restore(atOpen);
            ASSERT_EQ(s.Section(), FH_CALL_OK);
            ASSERT_EQ(s.Read(), FH_CALL_OK);
            // XmpCalls(2) is the section after the restore, the third palette of the session. Its
            // embed id is 3: restoring the record does not set the host's numbering back.
            const Lines want = flags == kEmbed ? EmbedCalls(3, pos, kTitleOnly.size()) : PropsCalls(kTitleOnlyProps);
            EXPECT_EQ(rec.XmpCalls(2), want);
        }
    }
}

// Sub-blocks as ordinary application data carries them: XMP text in pieces of
// 40 bytes, each after its size byte, and the block terminator.
std::string AsSubBlocks(const std::string& data) {
    std::string out;
    for (size_t at = 0; at < data.size(); at += 40) {
        const std::string piece = data.substr(at, 40);
        // A single byte left over would need the size byte 0x01, which would look like the start
        // of a trailer, so it is padded with a space to size 2. Text of 81 bytes becomes pieces of
        // 40, 40 and 2. Other sizes are at least 2, so no size byte is 0x01 or 0x00.
        out += char(piece.size() < 2 ? 2 : piece.size());
        out += piece.size() < 2 ? piece + " " : piece;
    }
    return out + '\0';
}

// The trailer with one byte wrong: not the trailer, so its packet is walked
// as sub-blocks from its first byte, and the countdown ends any such walk that
// enters it at the terminator. Without its 0xFF (0x01 0xFE 0xFD ...), or its
// 0xFE made `other`.
Bytes TrailerWithoutFf() {
    Bytes t = GifWriter::StandardXmpTrailer();
    // Later bytes all move one place forward, terminator included, so the countdown still leads a
    // sub-block walk to its end: 0xFD now stands at index 2, and 2 + 1 + 253 = 256 is the last
    // 0x00. The trailer is then 257 bytes, more than the 256 a single sub-block can step over.
    t.erase(t.begin() + 1);
    return t;
}

Bytes TrailerWithFeAs(uint8_t other) {
    Bytes t = GifWriter::StandardXmpTrailer();
    // With 0x20 here a walk landing on this byte goes to 2 + 1 + 32 = 35, where the countdown
    // holds 221, and from there to 35 + 1 + 221 = 257, the terminator. The changed byte costs one
    // more step but does not lose the image.
    t[2] = other;
    return t;
}

struct TrailerCase {
    const char* name;
    std::string packet;
    Bytes trailer;
};

// A packet whose end the walker cannot tell is not handed on (it is the
// first of its stream, so no length is known), and the walk still reaches the image.
void ExpectSkipped(const TrailerCase& c) {
    SCOPED_TRACE(c.name);
    const Bytes gif = Screen().Xmp(c.packet, c.trailer).WriteImage(Tile(0)).Trailer().GetBytes();
    for (uint32_t flags : {kEmbed, kProps}) {
        Decode run(gif, flags);
        ASSERT_EQ(run.result, 0) << Hex(flags);
        // Under the properties flag not even an empty region is expected: the packet is not passed
        // to the library at all.
        EXPECT_EQ(run.rec.XmpCalls(0), Lines{}) << Hex(flags);
        ExpectImage(run, 0, Tile(0));
    }
}

TEST(XmpOutput, QuirkXmpWithoutTrailerIsSkippedAndTheImageStillDecodes) {
    // The first case brings no trailer because AsSubBlocks ends its data with the terminator. In
    // the others the text itself is walked, each character taken as a size, until a step lands in
    // the countdown.
    const TrailerCase cases[] = {
        {"a 0x00 before any 0x01: sub-blocks to their terminator", AsSubBlocks(kTitleOnly), {}},
        {"a 0x01 inside the text: walked as sub-blocks into the trailer",
         Packet(Dc(Alt("dc:title", {{"x-default", "Odd \x01 one"}}))), GifWriter::StandardXmpTrailer()},
        {"0x01 0xFE 0xFD ...", kTitleOnly, TrailerWithoutFf()},
        {"0x01 0xFF without 0xFE", kTitleOnly, TrailerWithFeAs(0x20)},
    };
    for (const TrailerCase& c : cases) ExpectSkipped(c);
}

// A step past these would land beyond the image: walked as sub-blocks, 0x01 0xXX 0x00 ends there.
TEST(XmpOutput, QuirkTrailerStepOnlyOverTheTrailer) {
    // 0x01 0xFF 0xFE, then not the rest of the trailer: the step past it would
    // land on the "," of 0x01 0x2C 0x00, where a sub-block walk ends at the 0x00.
    Bytes damaged = {0x01, 0xFF, 0xFE};
    // Fills indexes 3 to 256, so the three bytes added next stand at 257 to 259. A step over a
    // whole 258-byte trailer would land on 0x2C, the byte that starts an image. The sub-block walk
    // goes 0, 2, then 2 + 1 + 254 = 257, then 259, and ends there on 0x00.
    damaged.resize(257, 0x55);
    damaged.insert(damaged.end(), {0x01, 0x2C, 0x00});
    const TrailerCase cases[] = {
        {"0x01 0xFF 0x00, the image close after", "", {0x01, 0xFF, 0x00}},
        {"0x01 0xFE 0x00, the image close after", "", {0x01, 0xFE, 0x00}},
        {"0x01 0xFF 0xFE and a damaged rest", "", damaged},
    };
    for (const TrailerCase& c : cases) ExpectSkipped(c);
}

TEST(XmpOutput, ATrailerCutByTheEndOfTheStreamEndsTheWalk) {
    const size_t textLength = kTitleOnly.size();
    // The first three bytes decide: cut after 0x01 0xFF the trailer is not recognised, cut after
    // 0x01 0xFF 0xFE it is, and the packet goes out although the rest of the trailer is not in the
    // stream.
    const struct {
        const char* name;
        size_t keep; // bytes of packet and trailer left
        bool sent;   // the trailer was recognised: the packet after the image goes out
    } cuts[] = {
        {"inside the text", textLength - 5, false},     {"after 0x01", textLength + 1, false},
        {"after 0x01 0xFF", textLength + 2, false},     {"after 0x01 0xFF 0xFE", textLength + 3, true},
        {"inside the trailer", textLength + 100, true}, {"before the terminator", textLength + 257, true},
    };
    for (const auto& c : cuts) {
        SCOPED_TRACE(c.name);
        {
            // First the packet stands before the image, so the cut takes the image away too.
            // Whether or not the trailer was recognised, an open that finds no image answers
            // GF_OPEN_NOT_GIF.
            GifWriter w = Screen();
            w.Xmp(kTitleOnly).WriteImage(Tile(0));
            Decode run(w.Cut(w.XmpPacketPos() + c.keep), kEmbed);
            EXPECT_EQ(run.doc.openStatus, GF_OPEN_NOT_GIF);
        }
        GifWriter w = Screen();
        w.WriteImage(Tile(0)).Xmp(kTitleOnly).Trailer();
        for (uint32_t flags : {kEmbed, kProps}) {
            Decode run(w.Cut(w.XmpPacketPos() + c.keep), flags);
            ASSERT_EQ(run.doc.imageCount, 1u);
            EXPECT_EQ(run.doc.images[0].endBreak, GF_BREAK_END_OF_FILE);
            // Depending on the flag, one of the two counts is 0, so the sum is the number of times
            // the packet went out, for one image at most once.
            EXPECT_EQ(run.Count("SOEmbedOpen") + run.Count("SOMarkBegin(0x80400000"), c.sent ? 1u : 0u) << Hex(flags);
            ExpectImage(run, 0, Tile(0));
        }
    }
}

// The host is told of the packet it could not be given, once, at its first byte.
TEST(XmpOutput, AFailingOpenRangeHandsOnNothingAndLeavesTheSectionAsItWas) {
    for (bool afterTheImages : {false, true}) {
        SCOPED_TRACE(afterTheImages ? "packet after the images" : "packet before them");
        GifWriter w = Screen();
        if (!afterTheImages) w.Xmp(kTitleOnly);
        w.WriteImage(Tile(0)).WriteImage(Tile(1));
        if (afterTheImages) w.Xmp(kTitleOnly);
        const uint32_t pos = uint32_t(w.XmpPacketPos());
        const Bytes gif = w.Trailer().GetBytes();
        Decode normal(gif, kProps);
        Decode failing(gif, kProps, FH_FAULT_OPEN_RANGE);
        ASSERT_EQ(failing.result, 0);
        // The expected calls are those of the normal run with each XMP region cut out, its first
        // and last lines included: the flag is set before a line is kept and cleared after. So a
        // failing range may change no other call, nor their order.
        Lines withoutRegion;
        bool inRegion = false;
        for (const std::string& l : normal.rec.lines) {
            if (l == "SOMarkBegin(0x80400000,0x10000000,null)") inRegion = true;
            if (!inRegion) withoutRegion.push_back(l);
            if (l == "SOMarkEnd(0x80400000,0x10000000)") inRegion = false;
        }
        // Makes sure the normal run had a region in both sections; otherwise there would be
        // nothing to remove and the comparison below would prove nothing.
        EXPECT_EQ(normal.Count("SOMarkBegin(0x80400000"), 2u);
        EXPECT_EQ(failing.rec.lines, withoutRegion);
        ExpectImage(failing, 1, Tile(1));
        EXPECT_EQ(normal.doc.noteCount, 0u);
        ASSERT_EQ(failing.doc.noteCount, 1u);
        EXPECT_EQ(failing.doc.notes[0].kind, uint32_t(GF_NOTE_XMP_NO_RANGE));
        EXPECT_EQ(failing.doc.notes[0].position, pos);
    }
}

// A packet after the images whose trailer is not recognised cannot go out: the
// host is told so, from open on, at the packet's first byte.
TEST(XmpOutput, APacketAfterTheImagesWithoutATrailerIsANoteFromOpenOn) {
    const Bytes fe = TrailerWithoutFf();
    GifWriter w = Screen();
    w.WriteImage(Tile(0)).WriteImage(Tile(1)).Xmp(kTitleOnly, fe);
    const uint32_t pos = uint32_t(w.XmpPacketPos());
    const Bytes gif = w.Trailer().GetBytes();
    for (uint32_t flags : {kEmbed, kProps}) {
        SCOPED_TRACE(Hex(flags));
        FhParams params{};
        params.openFlags = flags;
        // A session that is opened and taken no further, to show that the note is there before any
        // section is asked for.
        fx::Session asked(gif, params);
        ASSERT_EQ(asked.Open(), GF_OPEN_OK);
        uint32_t count = 0;
        const GfNote* notes = fhSessionNotes(asked.GetSession(), &count);
        ASSERT_EQ(count, 1u);
        EXPECT_EQ(notes[0].kind, uint32_t(GF_NOTE_XMP_NO_TRAILER));
        EXPECT_EQ(notes[0].position, pos);
        Decode run(gif, flags);
        ASSERT_EQ(run.result, 0);
        // The shorter mark prefix covers both the region and the property marks inside it.
        EXPECT_EQ(run.Count("SOEmbed") + run.Count("SOMarkBegin(0x8040"), 0u);
        // Still one after both sections have gone out, so the note is not repeated per section.
        EXPECT_EQ(run.doc.noteCount, 1u);
    }
}

// ---- what the library reads from a packet ----------------------------------

struct PacketCase {
    const char* name;
    std::string packet;
    Lines props;
};

// Runs each packet through the whole filter and compares both the driver's copy and the calls.
// Because PropsCalls includes the region, a case with no properties still demands that the region
// is opened and closed. The decode must succeed and the image arrive whatever the packet holds.
void ExpectProps(const std::vector<PacketCase>& cases) {
    for (const PacketCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes gif = Screen().Xmp(c.packet).WriteImage(Tile(0)).Trailer().GetBytes();
        Decode run(gif, kProps);
        ASSERT_EQ(run.result, 0);
        EXPECT_EQ(run.Props(0), c.props);
        EXPECT_EQ(run.rec.XmpCalls(0), PropsCalls(c.props));
        ExpectImage(run, 0, Tile(0));
    }
}

TEST(XmpProperties, EachPropertyShapeGivesTheValuesAViewerShows) {
    // Stands after the structured title in its case, to show that a value giving nothing does not
    // stop the properties behind it from being read.
    const std::string tool = XmpSchema(Simple("xmp:CreatorTool", "giffilter"));
    // Indexes count the values reported and not the items in the packet: with {"harbour", "",
    // "boats"} the third item becomes dc:subject[1]. In the order case the packet has CreateDate,
    // creator, title, and the report is title, creator, CreateDate.
    ExpectProps({
        {"x-default among other languages",
         Packet(Dc(Alt("dc:title", {{"de", "Hafen"}, {"x-default", "Harbour"}, {"fr", "Port"}}))),
         {"dc:title[0]=Harbour"}},
        {"no x-default: the first",
         Packet(Dc(Alt("dc:rights", {{"de", "Frei"}, {"fr", "Libre"}}))),
         {"dc:rights[0]=Frei"}},
        {"a simple value where an alternative belongs",
         Packet(Dc(Simple("dc:description", "Plain"))),
         {"dc:description[0]=Plain"}},
        {"empty items are left out",
         Packet(Dc(Array("Bag", "dc:subject", {"harbour", "", "boats"}))),
         {"dc:subject[0]=harbour", "dc:subject[1]=boats"}},
        {"a structure gives nothing",
         Packet(Dc("  <dc:title rdf:parseType='Resource'><dc:format>x</dc:format></dc:title>\n") + tool),
         {"xmp:CreatorTool[0]=giffilter"}},
        {"properties as attributes",
         Packet(" <rdf:Description rdf:about='' xmlns:xmp='" + kXmpNamespace +
                "' xmp:CreatorTool='giffilter' xmp:ModifyDate='2024-06-07'/>\n"),
         {"xmp:CreatorTool[0]=giffilter", "xmp:ModifyDate[0]=2024-06-07"}},
        {"report order, whatever the packet's; namespaces on rdf:RDF",
         Packet(" <rdf:Description rdf:about=''>\n" + Simple("xmp:CreateDate", "2024-05-06") +
                    Array("Seq", "dc:creator", {"Ana", "Bo"}) + Alt("dc:title", {{"x-default", "Harbour"}}) +
                    " </rdf:Description>\n",
                " xmlns:dc='" + kDcNamespace + "' xmlns:xmp='" + kXmpNamespace + "'"),
         {"dc:title[0]=Harbour", "dc:creator[0]=Ana", "dc:creator[1]=Bo", "xmp:CreateDate[0]=2024-05-06"}},
        {"escapes and UTF-8",
         Packet(Dc(Alt("dc:title", {{"x-default", "&lt;&amp;&gt; &#x263A; \xC3\x98"}}))),
         {"dc:title[0]=<&> \xE2\x98\xBA \xC3\x98"}},
    });
}

std::string Repeated(const std::string& piece, size_t times) {
    std::string out;
    for (size_t i = 0; i < times; ++i) out += piece;
    return out;
}

TEST(XmpProperties, ABrokenPacketReportsWhatCanBeRead) {
    const std::string title = Alt("dc:title", {{"x-default", "Harbour"}});
    const std::string creators = Array("Seq", "dc:creator", {"Ana", "Bo"});
    const std::string tool = XmpSchema(Simple("xmp:CreatorTool", "giffilter"));
    const Lines all = {"dc:title[0]=Harbour", "dc:creator[0]=Ana", "dc:creator[1]=Bo", "xmp:CreatorTool[0]=giffilter"};
    // The text replaced is 13 characters long; the new end tag has one letter more and so no
    // longer matches its start tag.
    std::string badEnd = creators;
    badEnd.replace(badEnd.rfind("</dc:creator>"), 13, "</dc:creators>");
    // The creators stand before the title, which the cut case depends on: it ends just before
    // "Bo", so Ana's finished item is reported and the title lies beyond the cut. A wrong end tag
    // costs more, as it loses the whole creator property, Ana included, while the properties after
    // it are still read.
    const std::string whole = Packet(Dc(creators + title) + tool);
    ExpectProps({
        {"well-formed, for comparison", whole, all},
        {"an end tag that does not match",
         Packet(Dc(badEnd + title) + tool),
         {"dc:title[0]=Harbour", "xmp:CreatorTool[0]=giffilter"}},
        {"an unknown entity",
         Packet(Dc(creators + Alt("dc:title", {{"x-default", "Har&bour;"}})) + tool),
         {"dc:creator[0]=Ana", "dc:creator[1]=Bo", "xmp:CreatorTool[0]=giffilter"}},
        {"cut short inside a value", whole.substr(0, whole.find("Bo</rdf:li>")), {"dc:creator[0]=Ana"}},
        {"a start tag that never closes",
         Packet(" <rdf:Description rdf:about='' xmlns:dc='" + kDcNamespace + "'\n" + title + " </rdf:Description>\n" +
                tool),
         {"xmp:CreatorTool[0]=giffilter"}},
        {"elements nested far deeper than any writer's",
         Packet(Dc(title) + " <rdf:Description rdf:about=''>" + Repeated("<a>", 200000)),
         {"dc:title[0]=Harbour"}},
        {"thousands of Descriptions left open",
         Packet(Dc(title) + Repeated("<rdf:Description>", 20000)),
         {"dc:title[0]=Harbour"}},
        {"not XML", "just some words, no markup", {}},
        {"XML that is not XMP", "<html><body><p>dc:title</p></body></html>", {}},
    });
}

TEST(XmpProperties, AMultiMegabytePacketIsReadWholeThroughAFileStream) {
    std::string words;
    // Numbered words make each stretch of the text different, so a piece lost, repeated or swapped
    // between reads shows in the comparison. The loop stops once 4 MiB is reached, and each word
    // numbered with a multiple of 16 ends in a line break.
    for (uint32_t i = 0; words.size() < (4u << 20); ++i) words += "word" + std::to_string(i) + (i % 16 ? " " : "\n");
    const std::string big =
        Packet(Dc(Alt("dc:description", {{"x-default", words}})) + XmpSchema(Simple("xmp:CreatorTool", "giffilter")));
    GifWriter w = Screen();
    w.Xmp(big).WriteImage(Tile(0)).Trailer();
    const TempDir dir;
    const fs::path file = dir.path / "big.gif";
    WriteFile(file, w.GetBytes());

    for (uint32_t flags : {kEmbed, kProps}) {
        SCOPED_TRACE(Hex(flags));
        HostStream* stream = fhStreamFromFile(file.c_str());
        ASSERT_NE(stream, nullptr);
        // This constructor does not close the stream, so that is done on the next line; the
        // results in run stay usable afterwards.
        Decode run(stream, flags);
        stream->Close(stream);
        ASSERT_EQ(run.result, 0);
        if (flags == kEmbed) {
            EXPECT_EQ(run.rec.XmpCalls(0), EmbedCalls(1, w.XmpPacketPos(), big.size()));
        } else {
            const Lines props = run.Props(0);
            ASSERT_EQ(props.size(), 2u);
            // The 18 is the length of "dc:description[0]=". Comparing sizes first gives a readable
            // failure when text is missing, which the comparison below cannot give.
            EXPECT_EQ(props[0].size(), words.size() + 18);
            EXPECT_TRUE(props[0] == "dc:description[0]=" + words); // not printed: megabytes
            EXPECT_EQ(props[1], "xmp:CreatorTool[0]=giffilter");
        }
        ExpectImage(run, 0, Tile(0));
    }
}

// ---- the library called directly -------------------------------------------

struct Sink {
    Lines calls;
};

// Called by the library through the SOMarkBegin slot after a cast from SORoutine, so its
// parameters must match what the library passes. user1 carries the Sink's address, and user2 is
// written out to show that it arrives unchanged.
void SinkBegin(uint32_t kind, uint32_t id, const void* data, uint64_t user1, uint64_t user2) {
    const auto* prop = static_cast<const FhDocProp*>(data);
    reinterpret_cast<Sink*>(user1)->calls.push_back("begin " + Hex(kind) + " " + std::to_string(id) + " " +
                                                    prop->value + " " + std::to_string(user2));
}

void SinkEnd(uint32_t kind, uint32_t id, uint64_t user1, uint64_t user2) {
    reinterpret_cast<Sink*>(user1)->calls.push_back("end " + Hex(kind) + " " + std::to_string(id) + " " +
                                                    std::to_string(user2));
}

// A stream that hands out at most 7 bytes a read, over text the caller keeps.
struct Trickle {
    HostStream ops{}; // first: handed out as the stream
    const char* data;
    size_t size;
    size_t at = 0;

    explicit Trickle(const std::string& text) : data(text.data()), size(text.size()) {
        ops.Close = [](HostStream*) { return int32_t(0); };
        ops.Read = [](HostStream* self, void* buffer, uint32_t count, uint32_t* delivered) {
            auto* t = reinterpret_cast<Trickle*>(self);
            // Delivers the least of what was asked, 7, and what is left: 16 bytes of text come as
            // 7, 7 and 2. After that each read succeeds with 0 bytes, which is how the reader
            // learns of the end.
            const size_t n = std::min<size_t>({count, 7, t->size - t->at});
            std::memcpy(buffer, t->data + t->at, n);
            t->at += n;
            *delivered = uint32_t(n);
            return int32_t(0);
        };
    }
};
// Read turns the HostStream pointer back into a Trickle pointer. That holds only while ops is the
// first member of a standard-layout type, so a change that breaks the layout stops the build here.
static_assert(std::is_standard_layout_v<Trickle>);

TEST(XmpLibrary, ReportsThroughTheMarkSlotsOnlyWhenBothHoldRealRoutines) {
    const FhFilter* filter = fx::Filter();
    ASSERT_NE(filter, nullptr);
    const auto dummy = reinterpret_cast<SORoutine>(fhFilterRoutines(filter)->entry[VW_SO_DUMMY]);
    const auto begin = reinterpret_cast<SORoutine>(&SinkBegin);
    const auto end = reinterpret_cast<SORoutine>(&SinkEnd);
    const Lines reported = {"begin 0x80400001 1 Harbour 7", "end 0x80400001 1 7"};
    // One missing routine is enough to silence both: with a real SOMarkBegin and a dummy SOMarkEnd
    // the begin must not be called either, as its mark would stay open.
    const struct {
        const char* name;
        SORoutine begin, end;
        Lines calls;
    } cases[] = {
        {"both registered", begin, end, reported},
        {"SODummy for SOMarkBegin", dummy, end, {}},
        {"SODummy for SOMarkEnd", begin, dummy, {}},
        {"null slots", nullptr, nullptr, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::array<SORoutine, GF_SLOT_COUNT> slots{};
        // Each slot starts with the dummy, as in a host that registered nothing, and then the two
        // mark slots get the routines of the case.
        slots.fill(dummy);
        slots[sink::SlotForId(SO_MARK_BEGIN)] = c.begin;
        slots[sink::SlotForId(SO_MARK_END)] = c.end;
        Sink sink;
        Trickle stream(kTitleOnly);
        // The result is 0 even when nothing could be reported, and the stream is read to its end
        // in that case too: the result speaks of the packet, not of the marks.
        EXPECT_EQ(XMPSPutDocPropsImp(&stream.ops, slots.data(), reinterpret_cast<uintptr_t>(&sink), 7), 0);
        EXPECT_EQ(sink.calls, c.calls);
        EXPECT_EQ(stream.at, kTitleOnly.size()); // read to its end in small reads
    }
}

TEST(XmpLibrary, ResultSaysWhetherThePacketParsedWhole) {
    std::array<SORoutine, GF_SLOT_COUNT> slots{};
    slots[sink::SlotForId(SO_MARK_BEGIN)] = reinterpret_cast<SORoutine>(&SinkBegin);
    slots[sink::SlotForId(SO_MARK_END)] = reinterpret_cast<SORoutine>(&SinkEnd);
    Sink sink;
    const uint64_t user1 = reinterpret_cast<uintptr_t>(&sink);
    // Half of the text ends well before the title's value is complete, so the broken packet
    // returns 1 and adds no calls to the sink.
    const std::string half = kTitleOnly.substr(0, kTitleOnly.size() / 2);
    Trickle whole(kTitleOnly), broken(half);
    EXPECT_EQ(XMPSPutDocPropsImp(&whole.ops, slots.data(), user1, 0), 0);
    EXPECT_EQ(XMPSPutDocPropsImp(&broken.ops, slots.data(), user1, 0), 1);
    EXPECT_EQ(XMPSPutDocPropsImp(nullptr, slots.data(), user1, 0), -1);
    // The stream was already read to its end above, which does not matter: a null slot table gives
    // -1, as a null stream does, and neither call reports anything.
    EXPECT_EQ(XMPSPutDocPropsImp(&whole.ops, nullptr, user1, 0), -1);
    EXPECT_EQ(sink.calls, (Lines{"begin 0x80400001 1 Harbour 0", "end 0x80400001 1 0"}));
}

} // namespace

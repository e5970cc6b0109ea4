// The document of document.h: the block grammar's values (walk/) for what the
// filter's interface does not carry, and the driver's record of a decode for
// what it does (transparency, palettes, damage, notes). Nothing here reads a
// GIF byte but through the walk.
#include "giffilter/document.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "document_state.h"
#include "export.h"
#include "gfd_error.h"
#include "walk/walk.h"

namespace {

constexpr uint32_t kWalkBlock = 4608;
constexpr uint32_t kMaxPaletteEntries = 256;

using fh::Fail;

// A read that fails after delivering bytes counts as those bytes, and one that fails with none
// looks like the end of the data. The result never exceeds count, which the callers rely on when
// they advance through their buffers.
uint32_t ReadStream(void* context, uint8_t* buffer, uint32_t count) {
    auto* stream = static_cast<HostStream*>(context);
    uint32_t delivered = 0;
    if (stream->Read(stream, buffer, count, &delivered) != 0 && delivered == 0) return 0;
    return delivered <= count ? delivered : count;
}

void SeekStream(void* context, uint32_t position) {
    auto* stream = static_cast<HostStream*>(context);
    stream->Seek(stream, GF_SEEK_FROM_START, position);
}

// `size` bytes at `position` of the walk's source, the walk's input left as it was.
std::vector<uint8_t> ReadRange(walk::Input& in, uint32_t position, uint32_t size) {
    std::vector<uint8_t> bytes(size);
    in.source.seek(in.source.context, position);
    uint32_t got = 0;
    // A source may deliver less than it was asked for, so this goes on until the range is full or
    // a read gives nothing. In the second case the result is cut to the bytes that came.
    while (got < size) {
        const uint32_t n = in.source.read(in.source.context, bytes.data() + got, size - got);
        if (n == 0) break;
        got += n;
    }
    bytes.resize(got);
    in.source.seek(in.source.context, in.bufPos + in.len); // where the walk's next read expects it
    return bytes;
}

bool SameBytes(const uint8_t* bytes, const char* text, size_t size) { return std::memcmp(bytes, text, size) == 0; }

GfdExtensionKind KindOfLabel(uint8_t label) {
    switch (label) {
        case walk::kGraphicControlLabel:
            return GFD_EXTENSION_GRAPHIC_CONTROL;
        case walk::kCommentLabel:
            return GFD_EXTENSION_COMMENT;
        case walk::kPlainTextLabel:
            return GFD_EXTENSION_PLAIN_TEXT;
        case walk::kApplicationLabel:
            return GFD_EXTENSION_APPLICATION;
        default:
            return GFD_EXTENSION_UNKNOWN;
    }
}

GfdEnd EndOf(walk::End end) {
    switch (end) {
        case walk::End::kAtTrailer:
            return GFD_END_TRAILER;
        case walk::End::kNone: // the walk always ends; kept to the cut it would be
        case walk::End::kNotGif:
        case walk::End::kCutInHeader:
            return GFD_END_CUT_IN_HEADER;
        case walk::End::kNoBlock:
            return GFD_END_NO_BLOCK;
        case walk::End::kCutAtBlock:
            return GFD_END_CUT_AT_BLOCK;
        case walk::End::kCutInExtension:
            return GFD_END_CUT_IN_EXTENSION;
        case walk::End::kCutInDescriptor:
            return GFD_END_CUT_IN_DESCRIPTOR;
        case walk::End::kCutInImageData:
            return GFD_END_CUT_IN_DATA;
    }
    return GFD_END_CUT_IN_HEADER;
}

GfdStepOver StepOverOf(walk::StepOver step) {
    switch (step) {
        case walk::StepOver::kNo:
            return GFD_DELIVERED;
        case walk::StepOver::kNoPixels:
            return GFD_STEP_NO_PIXELS;
        case walk::StepOver::kImpossibleCodeSize:
            return GFD_STEP_IMPOSSIBLE_CODE_SIZE;
    }
    return GFD_DELIVERED;
}

// What the walk found, into the document. False when the source is no GIF.
class Builder {
public:
    Builder(GfdDocument& doc, walk::Input& in) : doc_(doc), in_(in) {}

    // Values arrive in file order and depend on it: an extension's value opens a record that the
    // following ones fill, and an image's value claims the extensions and control fields gathered
    // since the image before. Only a source that is no GIF gives false; the end value otherwise
    // completes the document.
    bool Take(const walk::Value& v) {
        switch (v.kind) {
            case walk::Kind::kHeader:
                Screen(v);
                break;
            case walk::Kind::kExtension:
                Extension(v);
                break;
            case walk::Kind::kGraphicControl:
                GraphicControl(v);
                break;
            case walk::Kind::kApplication:
                Application(v);
                break;
            case walk::Kind::kXmpPacket:
                XmpPacket(v);
                break;
            case walk::Kind::kSubBlock:
                SubBlock(v);
                break;
            case walk::Kind::kExtensionEnd:
                Current().cut = v.cut;
                break;
            case walk::Kind::kImage:
                Image(v);
                break;
            case walk::Kind::kImageEnd:
                LastImage().dataEnd = v.pos;
                break;
            case walk::Kind::kTrailerBlock:
            case walk::Kind::kNote: // the filter's notes are the document's
                break;
            case walk::Kind::kEnd:
                return end(v);
        }
        return true;
    }

private:
    // The extension under way is the last one.
    GfdExtension& Current() { return doc_.extensions.back(); }
    // Extension() adds to both lists together, so their last elements belong to the same
    // extension.
    std::vector<uint8_t>& CurrentData() { return doc_.extensionData.back(); }
    void Append(const walk::Value& v) {
        if (v.data == nullptr) return;
        // Position 0 can mean "not set yet" because the file's header lies there, never an
        // extension's data. Later sub-blocks leave the first one's position in place.
        if (Current().dataPosition == 0) Current().dataPosition = v.pos;
        // The bytes are copied because the document outlives the walk and its buffer. Sub-blocks
        // are joined without their length bytes, so an offset in the data is not an offset in the
        // file once there is more than one.
        CurrentData().insert(CurrentData().end(), v.data, v.data + v.got);
    }

    void Screen(const walk::Value& v) {
        GfdInfo& info = doc_.info;
        const walk::Screen& s = v.screen;
        std::memcpy(info.version, s.version, walk::kVersionSize);
        info.canvasWidth = s.width;
        info.canvasHeight = s.height;
        // The field holds one less than the number of bits: 7 stands for 8 bits per primary
        // colour.
        info.colourResolution = uint8_t(((s.flags & walk::kColourResolutionBits) >> walk::kColourResolutionShift) + 1);
        info.aspectRatio = s.aspect;
        info.backgroundIndex = s.background;
        info.hasGlobalTable = s.hasTable;
        info.globalTableSorted = (s.flags & walk::kGlobalSortFlag) != 0;
        if (s.hasTable) {
            // This is the count the screen gives, while the bytes kept below are those that were
            // read. Code that walks the table must keep to globalTableBytes.
            info.globalTableEntries = s.tableEntries;
            doc_.globalTable.assign(v.data, v.data + v.got);
            const uint32_t at = uint32_t(s.background) * walk::kColourEntrySize;
            // The background index may point past the table. Index 5 needs bytes 15 to 17, so a
            // table of 4 entries, 12 bytes long, leaves hasBackgroundColour at 0.
            if (at + walk::kColourEntrySize <= v.got) {
                info.hasBackgroundColour = 1;
                std::memcpy(info.backgroundColour, v.data + at, walk::kColourEntrySize);
            }
        }
    }

    void Extension(const walk::Value& v) {
        GfdExtension e{};
        e.kind = KindOfLabel(v.label);
        e.label = v.label;
        e.position = v.pos;
        // -1 says there is no transparent colour, since 0 is a valid index.
        e.transparentIndex = -1;
        doc_.extensions.push_back(e);
        doc_.extensionData.emplace_back();
        // The count restarts with each extension, because the handlers below treat its first
        // sub-block differently from the rest.
        subBlocks_ = 0;
    }

    void GraphicControl(const walk::Value& v) {
        Append(v);
        // The first sub-block holds the fields; the image after it takes the last such.
        if (subBlocks_++ == 0 && v.control.complete) {
            // An incomplete first sub-block never gets here and leaves control_ as it was. With
            // two complete control extensions before one image, the second replaces the first.
            Current().hasControl = 1;
            Current().disposal = v.control.disposal;
            Current().userInput = v.control.userInput;
            Current().delay = v.control.delay;
            Current().transparentIndex = v.control.transparent ? int16_t(v.control.transparentIndex) : int16_t(-1);
            control_ = Current();
        }
    }

    void Application(const walk::Value& v) {
        // The count goes up whether or not the block is complete, so only the very first can be
        // the identifier. A complete identifier goes into its own fields and not into the data; an
        // incomplete one is kept as plain data with hasIdentifier 0.
        if (subBlocks_++ != 0 || !v.application.complete) {
            Append(v); // data, or an identifier block cut short
            return;
        }
        const walk::Application& a = v.application;
        Current().hasIdentifier = 1;
        std::memcpy(Current().identifier, a.identifier, sizeof Current().identifier);
        std::memcpy(Current().authCode, a.authCode, sizeof Current().authCode);
        // Both fields have to match before the general application kind, set from the label, is
        // narrowed to a colour profile. The comparison takes fixed lengths, so it needs no
        // terminating zero in the fields.
        if (SameBytes(a.identifier, "ICCRGBG1", walk::kIdentifierSize) &&
            SameBytes(a.authCode, "012", walk::kAuthCodeSize))
            Current().kind = GFD_EXTENSION_ICC_PROFILE;
    }

    void XmpPacket(const walk::Value& v) {
        // An unverified packet is walked as sub-blocks: they come as its data.
        if (!v.xmp.verified || subBlocks_ != 1) return;
        // Only the identifier block may have come before, hence the count of 1. The value gives
        // the packet's place and size, so its bytes are read from the source in one piece, and
        // ReadRange then puts the source back for the walk.
        Current().kind = GFD_EXTENSION_XMP;
        Current().dataPosition = v.pos;
        CurrentData() = ReadRange(in_, v.pos, v.size);
    }

    void SubBlock(const walk::Value& v) {
        // A plain text extension opens with a block of layout fields, and the text follows in
        // later sub-blocks. As Append joins them all, the text starts at this first block's
        // length, 12 in a well-formed file.
        if (Current().kind == GFD_EXTENSION_PLAIN_TEXT && subBlocks_ == 0) Current().textOffset = v.got;
        ++subBlocks_;
        Append(v);
        // The first loop count in the file wins; later ones stay in their extension's data only.
        if (v.hasLoopCount && !doc_.info.hasLoopCount) {
            doc_.info.hasLoopCount = 1;
            doc_.info.loopCount = v.loopCount;
        }
    }

    void Image(const walk::Value& v) {
        const walk::Image& m = v.image;
        GfdImage image{};
        image.steppedOver = StepOverOf(m.stepOver);
        image.descriptorPos = v.pos;
        image.left = m.left;
        image.top = m.top;
        image.width = m.width;
        image.height = m.height;
        image.interlaced = m.interlaced;
        image.hasLocalTable = m.hasTable;
        image.localTableSorted = (m.flags & walk::kLocalSortFlag) != 0;
        image.localTableEntries = m.hasTable ? m.tableEntries : 0;
        image.minCodeSize = m.minCodeSize;
        image.dataPosition = m.dataPos;
        // A graphic control extension applies to the one image after it.
        image.hasControl = control_.hasControl;
        image.disposal = control_.disposal;
        image.userInput = control_.userInput;
        image.delay = control_.delay;
        // Clearing the fields keeps them from reaching a second image: without a control extension
        // of its own it gets hasControl 0 and delay 0. An image that is stepped over uses them up
        // as well.
        control_ = GfdExtension{};
        // Each image owns the run of extensions since the image before. With three ahead of the
        // first image and two more ahead of the second, the first gets 0 and 3, the second 3 and
        // 2.
        image.firstExtension = extensionsTaken_;
        image.extensionCount = uint32_t(doc_.extensions.size()) - extensionsTaken_;
        extensionsTaken_ = uint32_t(doc_.extensions.size());
        std::vector<GfdImage>& list = image.steppedOver == GFD_DELIVERED ? doc_.images : doc_.stepped;
        // The index counts within the image's own list, delivered or stepped over, so it
        // identifies an image only together with that choice. order_ keeps both, and with them the
        // file order across the two lists.
        image.index = uint32_t(list.size());
        list.push_back(image);
        order_.push_back({image.steppedOver == GFD_DELIVERED, image.index});
    }

    bool end(const walk::Value& v) {
        if (v.end == walk::End::kNotGif) return false;
        GfdInfo& info = doc_.info;
        info.end = EndOf(v.end);
        info.endPosition = v.pos;
        if (v.end == walk::End::kAtTrailer) {
            // Counting uses the walk's own input, so it starts from where the walk stopped at the
            // trailer. For any other end the field stays 0.
            info.bytesAfterTrailer = walk::CountToEnd(in_);
        }
        // No image claimed these extensions, as they come after the last one. In a file without
        // images this is all of them.
        info.trailingExtensions = uint32_t(doc_.extensions.size()) - extensionsTaken_;
        Finish();
        return true;
    }

    // The image given last (an image's data follows it at once).
    GfdImage& LastImage() {
        // The image is found by list and index, not through a kept pointer, because a push_back
        // may move the images.
        const auto& [delivered, index] = order_.back();
        return delivered ? doc_.images[index] : doc_.stepped[index];
    }

    // Pointers into the lists, once they no longer move.
    void Finish() {
        GfdInfo& info = doc_.info;
        // Adding an element can move a vector's contents, so the pointers are set only now that
        // the walk is over. From here on the extension, image and stepped-over lists must not
        // grow, or the pointers given out would dangle.
        for (size_t i = 0; i < doc_.extensions.size(); ++i) {
            doc_.extensions[i].data = doc_.extensionData[i].empty() ? nullptr : doc_.extensionData[i].data();
            doc_.extensions[i].size = doc_.extensionData[i].size();
        }
        info.globalTable = doc_.globalTable.empty() ? nullptr : doc_.globalTable.data();
        info.globalTableBytes = uint32_t(doc_.globalTable.size());
        info.imageCount = uint32_t(doc_.images.size());
        info.steppedOverCount = uint32_t(doc_.stepped.size());
        info.extensionCount = uint32_t(doc_.extensions.size());
        // Delays are in hundredths of a second, so delays of 5 and 10 add up to 150 ms. Images
        // stepped over do not count, and the sum is 64-bit.
        for (const GfdImage& image : doc_.images) info.durationMs += uint64_t(image.delay) * 10;
        for (const auto& [delivered, index] : order_) {
            const GfdImage* image = delivered ? &doc_.images[index] : &doc_.stepped[index];
            doc_.byPosition.emplace_back(image->descriptorPos, image);
        }
    }

    GfdDocument& doc_;
    walk::Input& in_;
    uint32_t subBlocks_ = 0;                       // data sub-blocks of the extension under way so far
    GfdExtension control_{};                       // the fields for the next image
    uint32_t extensionsTaken_ = 0;                 // extensions before the last image
    std::vector<std::pair<bool, uint32_t>> order_; // every image in file order: delivered?, index
};

// Walks the whole source. False when it is no GIF.
bool WalkBlocks(GfdDocument& doc, HostStream* stream) {
    std::vector<uint8_t> buffer(kWalkBlock);
    const walk::Source source{stream, &ReadStream, &SeekStream};
    SeekStream(stream, 0);
    // The walker and the builder share this one input. That lets ReadRange work out from its
    // buffer position and length where the walk's next read has to start.
    walk::Input in = walk::InputAt(source, buffer.data(), kWalkBlock, kWalkBlock, 0);
    walk::Walker w = walk::Begin(true);
    Builder builder(doc, in);
    for (;;) {
        const walk::Value v = walk::Next(w, in);
        // The end value has to reach the builder before the loop returns, since taking it sets the
        // end, the counts and the pointers.
        if (!builder.Take(v)) return false;
        if (v.kind == walk::Kind::kEnd) return true;
    }
}

// The stream from its first byte to its end.
void ReadWhole(HostStream* stream, std::vector<uint8_t>& bytes) {
    SeekStream(stream, 0);
    bytes.clear();
    for (;;) {
        const size_t have = bytes.size();
        // Each request is as large as what is already there, so full reads bring the total to
        // 4608, 9216 and 18432 bytes, and copying stays in proportion to the file. The second
        // limit keeps the total within 32 bits.
        const uint32_t want = uint32_t(std::min<size_t>(std::max<size_t>(have, kWalkBlock), UINT32_MAX - have));
        if (want == 0) break; // positions are 32-bit: nothing past 4 GiB is reachable
        bytes.resize(have + want);
        const uint32_t got = ReadStream(stream, bytes.data() + have, want);
        bytes.resize(have + got);
        // Only an empty read ends the loop; a short one just trims the buffer, and reading goes
        // on.
        if (got == 0) break;
    }
    bytes.shrink_to_fit();
}

// The filter's facts: the images it delivered, joined by where their descriptors lie.
GfdStatus Decode(GfdDocument& doc, HostStream* stream, const GfdOptions& options, GfdError* error) {
    doc.filter = options.filter;
    if (doc.filter == nullptr) {
        char reason[256] = {};
        // A filter loaded here is also kept in loadedFilter, which tells it apart from one the
        // caller supplied; that one is stored in doc.filter alone.
        doc.loadedFilter = fhFilterLoad(fhDefaultFilterPath(), GF_INTERFACE_VERSION, reason, sizeof reason);
        if (doc.loadedFilter == nullptr) {
            Fail(error, GFD_ERROR_FILTER, 0, std::string("cannot load the filter: ") + reason);
            return GFD_ERROR_FILTER;
        }
        doc.filter = doc.loadedFilter;
    }
    FhParams params{};
    params.breakPolicy = FH_BREAKS_CONTINUE;
    params.openFlags = options.openFlags;
    // The decode then allocates no pixel memory, but still counts the rows and records palettes,
    // damage and notes, which is what is wanted here.
    params.discardRows = 1;
    FhDocument decoded{};
    SeekStream(stream, 0);
    // The result is not checked, because a refused or aborted decode does not fail the open. The
    // document keeps what the walk found, with openStatus and abortCode telling how the filter
    // fared.
    fhDecode(doc.filter, stream, &params, &decoded);
    doc.decoded = true;
    GfdInfo& info = doc.info;
    info.openStatus = decoded.openStatus;
    info.abortCode = decoded.abortCode;
    doc.notes.assign(decoded.notes, decoded.notes + decoded.noteCount);
    info.noteCount = uint32_t(doc.notes.size());
    info.notes = doc.notes.empty() ? nullptr : doc.notes.data();
    // Every delivered image gets a slot, including those the decode never reaches; they keep an
    // empty palette and decoded 0.
    doc.palettes.resize(doc.images.size());
    doc.sectionRecords.resize(doc.images.size());
    for (uint32_t i = 0; i < decoded.imageCount; ++i) {
        const FhImage& d = decoded.images[i];
        // Images are joined by descriptor position and not by their number, since a decode may
        // stop early or start a section without a header, and counting would then pair the wrong
        // ones.
        const GfdImage* found = gfdImageOf(&doc, &d);
        if (found == nullptr) continue; // a section that stopped before its header, or a record naming no image
        // The lookup gives a const image, so it is fetched again by index. That index is valid for
        // doc.images because gfdImageOf returns only delivered images.
        GfdImage& image = doc.images[found->index];
        image.decoded = 1;
        image.transparent = (d.header.flags & GF_HEADER_TRANSPARENT) != 0;
        image.transparentIndex = image.transparent ? d.header.transparentIndex : 0;
        image.bitsPerPixel = d.header.bitsPerPixel;
        image.paletteEntries = std::min(d.paletteSize, kMaxPaletteEntries);
        std::vector<uint8_t>& palette = doc.palettes[found->index];
        palette.assign(d.palette, d.palette + size_t(image.paletteEntries) * walk::kColourEntrySize);
        image.palette = palette.empty() ? nullptr : palette.data();
        image.damage = d.damage;
        image.rowsDelivered = d.rowsDelivered;
        image.abortCode = d.abortCode;
        std::memcpy(doc.sectionRecords[found->index].data(), d.sectionRecord, GF_SAVE_SIZE);
    }
    // Whatever the document keeps of the decode was copied above, so nothing in it points into the
    // memory freed here.
    fhDocumentFree(&decoded);
    return GFD_OK;
}

GfdStatus Open(HostStream* stream, const GfdOptions* options, GfdDocument** out, GfdError* error) {
    const GfdOptions defaults{};
    const GfdOptions& o = options != nullptr ? *options : defaults;
    try {
        // The document stays owned here until everything has succeeded, so an early return or an
        // exception frees it, and *out is written only at the very end.
        auto doc = std::make_unique<GfdDocument>();
        // A decoded document's images are decoded again later, from a copy of its own.
        std::unique_ptr<HostStream, void (*)(HostStream*)> copy(nullptr, [](HostStream* s) { s->Close(s); });
        if (!o.blocksOnly) {
            ReadWhole(stream, doc->bytes);
            // copy is declared after doc and so is closed first when a failure destroys the
            // document along with these bytes.
            copy.reset(fhStreamFromMemory(doc->bytes.data(), doc->bytes.size()));
            if (copy == nullptr) throw std::bad_alloc();
        }
        // Without blocksOnly the caller's stream is read once, from start to end, and the walk and
        // the decode both seek about in the copy. With it, the walk works on the caller's stream
        // directly and leaves its position wherever it stopped.
        HostStream* source = copy != nullptr ? copy.get() : stream;
        if (!WalkBlocks(*doc, source)) {
            Fail(error, GFD_ERROR_NOT_GIF, 0, "not a GIF file");
            return GFD_ERROR_NOT_GIF;
        }
        if (!o.blocksOnly) {
            // The walk has to come first: Decode sizes its lists by the images found and looks
            // them up by position.
            const GfdStatus status = Decode(*doc, source, o, error);
            if (status != GFD_OK) return status;
        }
        *out = doc.release();
        return GFD_OK;
    } catch (const std::bad_alloc&) {
        Fail(error, GFD_ERROR_MEMORY, ENOMEM, "out of memory");
        return GFD_ERROR_MEMORY;
    }
}

// Every open starts from no document and no error.
bool begin(GfdDocument** out, GfdError* error) { return fh::BeginCall(out, error); }

} // namespace

FH_EXPORT uint32_t gfdVersion(void) { return GFD_VERSION; }

FH_EXPORT int gfdLooksLikeGif(const void* head, size_t size) {
    // The size is compared before it is narrowed, as a cast of 4 GiB to 32 bits would give 0. At
    // most the first three bytes are offered for the test.
    return head != nullptr && walk::HasSignature(static_cast<const uint8_t*>(head), size < 3 ? uint32_t(size) : 3);
}

FH_EXPORT GfdStatus gfdOpenStream(HostStream* stream, const GfdOptions* options, GfdDocument** out, GfdError* error) {
    if (!begin(out, error)) return GFD_ERROR_ARGUMENT;
    if (stream == nullptr) {
        Fail(error, GFD_ERROR_ARGUMENT, 0, "no stream");
        return GFD_ERROR_ARGUMENT;
    }
    // The stream remains the caller's to close, whatever the result. The memory and file variants
    // close the streams they create themselves.
    return Open(stream, options, out, error);
}

FH_EXPORT GfdStatus gfdOpenMemory(const void* data, size_t size, const GfdOptions* options, GfdDocument** out,
                                  GfdError* error) {
    if (!begin(out, error)) return GFD_ERROR_ARGUMENT;
    if (data == nullptr && size != 0) {
        Fail(error, GFD_ERROR_ARGUMENT, 0, "no bytes");
        return GFD_ERROR_ARGUMENT;
    }
    static const uint8_t kNothing = 0;
    // No data with size 0 is allowed and becomes an empty stream. kNothing only supplies a pointer
    // that is not null; its byte lies outside the size given.
    HostStream* stream = fhStreamFromMemory(data != nullptr ? data : &kNothing, size);
    if (stream == nullptr) {
        Fail(error, GFD_ERROR_MEMORY, ENOMEM, "out of memory");
        return GFD_ERROR_MEMORY;
    }
    const GfdStatus status = Open(stream, options, out, error);
    // The document holds its own copies and no reference to this stream, so it can be closed on
    // success as well as on failure.
    stream->Close(stream);
    return status;
}

FH_EXPORT GfdStatus gfdOpenFile(const char* path, const GfdOptions* options, GfdDocument** out, GfdError* error) {
    if (!begin(out, error)) return GFD_ERROR_ARGUMENT;
    if (path == nullptr) {
        Fail(error, GFD_ERROR_ARGUMENT, 0, "no path");
        return GFD_ERROR_ARGUMENT;
    }
    struct stat st {};
    // Opening a directory for reading can succeed on POSIX systems and fail only at the first
    // read, so it is turned away here with a clear cause. If stat itself fails, the open below
    // reports the reason.
    if (stat(path, &st) == 0 && S_ISDIR(st.st_mode)) {
        Fail(error, GFD_ERROR_SYSTEM, EISDIR, std::string("cannot open: ") + std::strerror(EISDIR));
        return GFD_ERROR_SYSTEM;
    }
    // errno keeps its value until something sets it, so it is cleared to keep an older error from
    // being reported. If the open fails without setting it, EIO is used.
    errno = 0;
    HostStream* stream = fhStreamFromFile(path);
    if (stream == nullptr) {
        const int cause = errno != 0 ? errno : EIO;
        Fail(error, GFD_ERROR_SYSTEM, cause, std::string("cannot open: ") + std::strerror(cause));
        return GFD_ERROR_SYSTEM;
    }
    const GfdStatus status = Open(stream, options, out, error);
    stream->Close(stream);
    return status;
}

// This ends the life of every pointer the functions below gave out for the document, along with
// the data those records point to. A null document is fine, as delete ignores it.
FH_EXPORT void gfdFree(GfdDocument* doc) { delete doc; }

FH_EXPORT const GfdInfo* gfdInfo(const GfdDocument* doc) { return doc != nullptr ? &doc->info : nullptr; }

FH_EXPORT const GfdExtension* gfdExtension(const GfdDocument* doc, uint32_t k) {
    return doc != nullptr && k < doc->extensions.size() ? &doc->extensions[k] : nullptr;
}

FH_EXPORT const GfdImage* gfdImage(const GfdDocument* doc, uint32_t k) {
    return doc != nullptr && k < doc->images.size() ? &doc->images[k] : nullptr;
}

FH_EXPORT const GfdImage* gfdSteppedOver(const GfdDocument* doc, uint32_t k) {
    return doc != nullptr && k < doc->stepped.size() ? &doc->stepped[k] : nullptr;
}

FH_EXPORT const GfdImage* gfdImageAt(const GfdDocument* doc, uint32_t descriptorPos) {
    if (doc == nullptr) return nullptr;
    // Descriptors lie in file order, each further on than the one before.
    const auto& list = doc->byPosition;
    // With descriptors at 13, 400 and 900, position 400 finds its entry, while 401 lands on the
    // one at 900 and gives null because the positions differ. Images stepped over are found too.
    const auto at = std::lower_bound(list.begin(), list.end(), descriptorPos,
                                     [](const auto& entry, uint32_t pos) { return entry.first < pos; });
    return at != list.end() && at->first == descriptorPos ? at->second : nullptr;
}

FH_EXPORT const GfdImage* gfdImageOf(const GfdDocument* doc, const FhImage* image) {
    // A header size of 0 marks an image whose section delivered no header, so it has nothing to
    // match.
    if (image == nullptr || image->header.size == 0) return nullptr;
    const GfdImage* found = gfdImageAt(doc, image->descriptorPos);
    // Position alone is not enough: the image must also be one the walk counts as delivered and
    // have the size the filter reported, or the two are not joined.
    return found != nullptr && found->steppedOver == GFD_DELIVERED && found->width == image->header.width &&
            found->height == image->header.height
        ? found
        : nullptr;
}

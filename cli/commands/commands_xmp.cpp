/*
 * Copies one XMP packet out of a GIF, byte for byte. A decode through the filter only tells where
 * the packet lies; RunXmp then reads that range from the input itself, so the decoder never
 * rewrites the bytes. The document of the decode has to stay alive until the range has been read,
 * and the output is written last, once the packet has its full length.
 */
#include "commands/command.h"

#include "commands/command_output.h"
#include "reports/decode_report.h"
#include "reports/describe.h"
#include "inputs/inputs.h"
#include "inputs/owned_document.h"

#include <CLI/CLI.hpp>

#include <new>

namespace {

// The packet as the filter places it: the first embedded object's position and length.
const FhImage* FirstPacket(const FhDocument& doc) {
    // A packet of length zero does not count: with lengths 0 and 40 in images 0 and 1, image 1 is
    // returned. The pointer goes into doc.images, so doc must outlive it.
    for (uint32_t i = 0; i < doc.imageCount; ++i) {
        if (doc.images[i].hasEmbeddedXmp && doc.images[i].xmpLen > 0) {
            return &doc.images[i];
        }
    }
    return nullptr;
}

// The raw bytes of the XMP packet of the first image that carries one, to `outPath` or, when it
// is empty or "-", to stdout.
int RunXmp(const FhFilter* filter, const std::string& file, const std::string& outPath) {
    InputFile input;
    HostStream* stream = OpenSingleInput(file, input);
    if (stream == nullptr) {
        return kExitFileFailed;
    }
    FhParams params{};
    params.breakPolicy = FH_BREAKS_CONTINUE;
    // Fixed here and not left to the user, because FirstPacket finds a packet only through the
    // embedded-object fields of an image.
    params.openFlags = GF_OPEN_XMP_AS_EMBED;
    params.discardRows = 1; // where the packet lies needs no pixels
    OwnedDocument decoded;
    fhDecode(filter, stream, &params, &decoded.doc);
    stream->Close(stream);
    if (const std::string failure = OpenFailure(decoded.doc.openStatus, FileDocument(input)); !failure.empty()) {
        Diagnose(file, failure);
        return kExitFileFailed;
    }
    const FhImage* image = FirstPacket(decoded.doc);
    if (image == nullptr) {
        Diagnose(file, "no XMP packet the filter can give a host");
        return kExitFileFailed;
    }

    const std::string packet = ReadInputBytes(input, image->xmpPos, image->xmpLen);
    // A short read, say 2900 of 3000 bytes, fails the file so that no partial packet is written.
    if (packet.size() != image->xmpLen) {
        Diagnose(file,
                 "cannot read the XMP packet of " + std::to_string(image->xmpLen) + " bytes at " +
                     std::to_string(image->xmpPos));
        return kExitFileFailed;
    }

    return WriteCommandOutput(outPath, file, packet);
}

class XmpCommand : public Command {
public:
    explicit XmpCommand(CLI::App& parent)
        : Command(
              parent.add_subcommand("xmp", "Write the raw bytes of the XMP packet of the first image that has one")) {
        CLI::App* xmp = App();
        xmp->add_option("file", file_, "GIF file")->required()->type_name("FILE");
        xmp->add_option("-o,--output", out_, "Output file (default, or -: standard output)")->type_name("FILE");
    }

    int Run(const FhFilter* filter) override {
        try {
            return RunXmp(filter, file_, out_);
        } catch (const std::bad_alloc&) {
            return FailOutOfMemory(file_);
        }
    }

private:
    std::string file_, out_;
};

} // namespace

std::unique_ptr<Command> MakeXmpCommand(CLI::App& parent) { return std::make_unique<XmpCommand>(parent); }

#include "commands/commands.h"

#include "reports/decode_report.h"
#include "reports/describe.h"
#include "inputs/inputs.h"
#include "inputs/owned_document.h"
#include "outputs/part_files.h"
#include "reports/standard_output.h"

#include <cstdio>
#include <iostream>

namespace {

// The packet as the filter places it: the first embedded object's position and length.
const FhImage* firstPacket(const FhDocument& doc) {
    for (uint32_t i = 0; i < doc.imageCount; ++i) {
        if (doc.images[i].hasEmbeddedXmp && doc.images[i].xmpLen > 0) {
            return &doc.images[i];
        }
    }
    return nullptr;
}

} // namespace

int runXmp(const FhFilter* filter, const std::string& file, const std::string& outPath) {
    InputFile input;
    HostStream* stream = openSingleInput(file, input);
    if (stream == nullptr) {
        return kExitFileFailed;
    }
    FhParams params{};
    params.breakPolicy = FH_BREAKS_CONTINUE;
    params.openFlags = GF_OPEN_XMP_AS_EMBED;
    params.discardRows = 1; // where the packet lies needs no pixels
    OwnedDocument decoded;
    fhDecode(filter, stream, &params, &decoded.doc);
    stream->Close(stream);
    if (const std::string failure = openFailure(decoded.doc.openStatus, FileDocument(input)); !failure.empty()) {
        diagnose(file, failure);
        return kExitFileFailed;
    }
    const FhImage* image = firstPacket(decoded.doc);
    if (image == nullptr) {
        diagnose(file, "no XMP packet the filter can give a host");
        return kExitFileFailed;
    }

    const std::string packet = readInputBytes(input, image->xmpPos, image->xmpLen);
    if (packet.size() != image->xmpLen) {
        diagnose(file,
                 "cannot read the XMP packet of " + std::to_string(image->xmpLen) + " bytes at " +
                     std::to_string(image->xmpPos));
        return kExitFileFailed;
    }

    if (outPath.empty() || outPath == kStandardOutput) {
        std::cout.write(packet.data(), static_cast<std::streamsize>(packet.size()));
        return finishStandardOutput(kExitOk);
    }
    removePartFilesOnSignal();
    std::string error;
    const bool written = writeFileAside(outPath, error, [&](FILE* out, char*) {
        return std::fwrite(packet.data(), 1, packet.size(), out) == packet.size();
    });
    if (!written) {
        diagnose(file, error);
        return kExitFileFailed;
    }
    return kExitOk;
}

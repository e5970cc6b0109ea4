/*
 * Sends each decode to the decoder asked for: ours and Wuffs run on objects that outlive the call,
 * giflib and stb through plain functions.
 */
#include "decoders.h"

#include <cstdio>
#include <memory>

namespace bench {

const char* const kDecoderNames[kDecoders] = {"ours", "giflib", "stb", "Wuffs"};

namespace {

std::unique_ptr<OursHost> gKeptHost;

} // namespace

OursHost& KeptHost(const FhFilter* filter) {
    // Made at first use; a different `filter` passed later has no effect until EndKeptHost has
    // dropped the instance.
    if (!gKeptHost) gKeptHost = std::make_unique<OursHost>(filter);
    return *gKeptHost;
}

void EndKeptHost() { gKeptHost.reset(); }

WuffsGif& KeptWuffs() {
    static WuffsGif wuffs;
    return wuffs;
}

void SayWuffsMissing() {
    if (WuffsGif::Available()) return;
    std::printf("\n*** WUFFS NOT BUILT IN: wuffs-v0.4.c was not found at configure time "
                "(-DGIFFILTER_WUFFS_DIR=DIR); its columns are left out ***\n");
}

DecodeResult Run(Decoder d, const FhFilter* filter, const Input& in) {
    switch (d) {
        case kOurs:
            return KeptHost(filter).Decode(in.bytes.data(), in.bytes.size());
        case kGiflib:
            return DecodeGiflib(in.bytes.data(), in.bytes.size());
        case kWuffs:
            return KeptWuffs().Decode(in.bytes.data(), in.bytes.size());
        // kStb comes here. Animated() is false until Describe has set the image count.
        default:
            return DecodeStb(in.bytes.data(), in.bytes.size(), in.Animated());
    }
}

} // namespace bench

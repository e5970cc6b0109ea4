#include "decoders.h"

#include <cstdio>
#include <memory>

namespace bench {

const char* const kDecoderNames[kDecoders] = {"ours", "giflib", "stb", "Wuffs"};

namespace {

std::unique_ptr<OursHost> gKeptHost;

} // namespace

OursHost& keptHost(const FhFilter* filter) {
    if (!gKeptHost) gKeptHost = std::make_unique<OursHost>(filter);
    return *gKeptHost;
}

void endKeptHost() { gKeptHost.reset(); }

WuffsGif& keptWuffs() {
    static WuffsGif wuffs;
    return wuffs;
}

void sayWuffsMissing() {
    if (WuffsGif::available()) return;
    std::printf("\n*** WUFFS NOT BUILT IN: wuffs-v0.4.c was not found at configure time "
                "(-DGIFFILTER_WUFFS_DIR=DIR); its columns are left out ***\n");
}

DecodeResult run(Decoder d, const FhFilter* filter, const Input& in) {
    switch (d) {
        case kOurs:
            return keptHost(filter).decode(in.bytes.data(), in.bytes.size());
        case kGiflib:
            return decodeGiflib(in.bytes.data(), in.bytes.size());
        case kWuffs:
            return keptWuffs().decode(in.bytes.data(), in.bytes.size());
        default:
            return decodeStb(in.bytes.data(), in.bytes.size(), in.animated());
    }
}

} // namespace bench

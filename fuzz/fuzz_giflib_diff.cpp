// libFuzzer target: every input decoded by ours (through the host layer) and
// by giflib (walked with its own record calls). Each image giflib decodes from
// its own data without an error must be ours with the same indices, through
// the mapping ours applies, and ours' damage record must say that every pixel
// came from the data (GIFFILTER_FUZZ_PIXELS_FROM_DATA_CHECK=0 leaves the
// record unchecked). An image giflib cannot finish, or one with a code that
// names no string before its last pixel (which giflib decodes without an
// error, from table entries never defined), is no reference: giflib lost or
// made up its pixels. A difference prints its kind and ends the process, as a
// crash does.
#include "fuzz/findings.h"
#include "fuzz/ours_images.h"
#include "peers/giflib_images.h"

namespace fz {
namespace {

// Pixels giflib decodes per input, at most: every input stays quick.
constexpr uint64_t kMaxPixels = uint64_t(1) << 22;
constexpr const char* kCheck = "giflib diff";

bool PixelsFromDataChecked() {
    static const bool on = Switch("GIFFILTER_FUZZ_PIXELS_FROM_DATA_CHECK");
    return on;
}

// Ours against one image giflib decoded from its data; false after a finding.
bool SameImage(const giflib_images::Image& g, const Picture& o, const GfDamage* damage, uint32_t image) {
    if (o.width != g.width || o.height != g.height) {
        FindingIf(true, kCheck, "image size differs", image + 1, 0);
        return false;
    }
    for (uint32_t y = 0; y < g.height; ++y) {
        for (uint32_t x = 0; x < g.width; ++x) {
            const uint32_t want = DeliveredIndex(g.indices[size_t(y) * g.width + x], o.bitsPerPixel);
            const uint32_t got = y < o.rows ? o.Index(y, x) : 0;
            if (got == want) continue;
            FindingIf(true, kCheck,
                      got == 0        ? "ours 0 where giflib decoded"
                          : want == 0 ? "ours non-zero where giflib has 0"
                                      : "other index",
                      image + 1, y);
            return false;
        }
    }
    const uint64_t pixels = uint64_t(g.width) * g.height;
    if (damage != nullptr && (damage->pixelsFromData < pixels || damage->endPixel < pixels)) {
        FindingIf(PixelsFromDataChecked(), kCheck, "ours tells pixels missing that giflib decoded", image + 1, 0);
        return false;
    }
    return true;
}

void Check(const uint8_t* gif, size_t size) {
    const giflib_images::Reading theirs = giflib_images::Read(gif, size, kMaxPixels);
    if (theirs.images.empty()) return;
    const Ours ours = ReadOurs(gif, size);
    uint32_t k = 0; // images with pixels: ours steps over those of none
    for (const giflib_images::Image& g : theirs.images) {
        if (g.empty()) continue;
        const uint32_t image = k++;
        if (!g.FromItsData()) continue;
        if (image >= ours.images.size()) {
            if (!ours.over) FindingIf(true, kCheck, "ours has no such image", image + 1, 0);
            return;
        }
        const GfDamage* damage = image < ours.damage.size() ? &ours.damage[image] : nullptr;
        if (!SameImage(g, ours.images[image], damage, image)) return;
    }
}

} // namespace
} // namespace fz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fz::Check(data, size);
    return 0;
}

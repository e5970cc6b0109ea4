// libFuzzer target: every input decoded by ours (through the host layer) and
// by Wuffs (onto an indexed canvas). Each image Wuffs decodes to its end must
// be ours with the same indices; where Wuffs stops at a bad LZW code, ours must
// have the pixels Wuffs wrote and 0 for the rest of the image, and its damage
// record tell an invalid code at the pixel Wuffs stopped at
// (GIFFILTER_FUZZ_INVALID_CODE_CHECK=0 leaves that case unchecked). A
// difference prints its kind and ends the process, as a crash does.
#include <vector>

#include "fuzz/findings.h"
#include "fuzz/ours_images.h"
#include "peers/wuffs_frames.h"

namespace fz {
namespace {

// Canvases past this size are left out: every input stays quick.
constexpr uint64_t kMaxCanvasPixels = uint64_t(1) << 22;

bool InvalidCodeChecked() {
    static const bool on = Switch("GIFFILTER_FUZZ_INVALID_CODE_CHECK");
    return on;
}

void Check(const uint8_t* gif, size_t size) {
    const wuffs_frames::Reading wuffs = wuffs_frames::Read(gif, size, kMaxCanvasPixels);
    const Ours ours = ReadOurs(gif, size);
    uint32_t k = 0; // images with pixels: zero-size frames are none of ours
    for (size_t i = 0; i < wuffs.frames.size(); ++i) {
        const wuffs_frames::Frame& w = wuffs.frames[i];
        if (w.desc.empty()) continue;
        const uint32_t image = k++;
        const bool toItsEnd = w.ToItsEnd();
        if (!toItsEnd && !w.badLzwCode) continue;
        const bool checked = toItsEnd || InvalidCodeChecked();
        const char* check = toItsEnd ? "wuffs diff" : "wuffs diff, bad LZW code";
        if (image >= ours.images.size()) {
            if (!ours.over) FindingIf(checked, check, "ours has no such image", image + 1, 0);
            return;
        }
        const Picture& o = ours.images[image];
        if (o.width != w.desc.width || o.height != w.desc.height) {
            FindingIf(checked, check, "image size differs", image + 1, 0);
            return;
        }
        // Which pixels Wuffs wrote before its bad code: those a second reading,
        // its rectangle filled otherwise, has alike.
        std::vector<uint8_t> other;
        if (!toItsEnd) {
            const wuffs_frames::Reading again = wuffs_frames::Read(gif, size, kMaxCanvasPixels, 0xFF);
            if (i < again.frames.size()) other = again.frames[i].indices;
            if (other.size() != w.indices.size()) return;
        }
        // Wuffs clips at the canvas' right and bottom edges only: what it shows
        // starts at the image's own top left.
        uint32_t written = 0;
        for (uint32_t y = 0; y < w.shown.height; ++y) {
            for (uint32_t x = 0; x < w.shown.width; ++x) {
                const size_t at = size_t(y) * w.shown.width + x;
                const bool wrote = toItsEnd || other[at] == w.indices[at];
                written += wrote ? 1 : 0;
                const uint32_t want = wrote ? DeliveredIndex(w.indices[at], o.bitsPerPixel) : 0;
                const uint32_t got = y < o.rows ? o.Index(y, x) : 0;
                if (got != want) {
                    FindingIf(checked, check,
                              !wrote          ? "ours non-zero past Wuffs' stop"
                                  : got == 0  ? "ours 0 where Wuffs decoded"
                                  : want == 0 ? "ours non-zero where Wuffs has 0"
                                              : "other index",
                              image + 1, y);
                    return;
                }
            }
        }
        // Where Wuffs wrote the whole rectangle's pixels it could, ours tells where it stopped.
        const bool wholeRect = w.shown.width == w.desc.width && w.shown.height == w.desc.height;
        if (!toItsEnd && wholeRect && image < ours.damage.size()) {
            const GfDamage& d = ours.damage[image];
            if (d.end != GF_END_INVALID_CODE)
                FindingIf(checked, check, "ours tells no invalid code", image + 1, 0);
            else if (d.endPixel != written)
                FindingIf(checked, check, "ours tells another pixel", image + 1, 0);
        }
    }
}

} // namespace
} // namespace fz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fz::Check(data, size);
    return 0;
}

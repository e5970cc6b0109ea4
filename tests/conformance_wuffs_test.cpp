// Against Wuffs over the whole corpus, damaged files included: every image
// Wuffs decodes to its end must come out of the filter too, with the same
// colour indices in its rectangle; ours may deliver more (images after damage
// Wuffs stops at). "To its end": the frame finished, or its code stream ended
// (end code or block terminator) before the last pixel, which Wuffs reports
// as an error once every code is decoded; there the rest is 0 in both. Where
// Wuffs stops at a bad LZW code, ours has the pixels Wuffs wrote, 0 after them,
// and its damage record tells an invalid code at the pixel Wuffs stopped. Every
// file of every folder, whatever its name; a table per folder says where the
// two differ and why. One case per corpus folder, so ctest runs them side by side.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "giffilter/filterhost.h"
#include "peers/wuffs_frames.h"
#include "support/corpus_folders.h"
#include "support/filter_fixture.h"

namespace {

namespace fs = std::filesystem;

// Canvases above this many pixels are not decoded by Wuffs here (the corpus
// has 65535x65535 screens); their frames are counted, not compared.
constexpr uint64_t kMaxCanvasPixels = uint64_t(1) << 25;
// Ours keeps the rows of images up to this size; larger ones are counted.
constexpr uint64_t kMaxKeptImageBytes = uint64_t(1) << 26;

using wuffs_frames::FrameEnd;
using WuffsFrame = wuffs_frames::Frame;
using WuffsReading = wuffs_frames::Reading;

WuffsReading DecodeWuffs(const gifw::Bytes& gif, uint8_t fill = 0) {
#ifdef GIFFILTER_HAVE_WUFFS
    return wuffs_frames::Read(gif.data(), gif.size(), kMaxCanvasPixels, fill);
#else
    (void)gif;
    (void)fill;
    return {};
#endif
}

// Ours through the whole host protocol (fhDecode); rows kept by our own
// routine so that huge images are counted without being held.
struct OursImage {
    GifBitmapHeader header{};
    bool kept = false;
    std::vector<uint8_t> rows; // height * rowBytes, display order; rows not delivered stay 0
    uint32_t rowBytes = 0, rowsDelivered = 0;
    uint16_t endBreak = 0;
    uint32_t abortCode = 0;
    GfDamage damage{};
};

struct OursReading {
    int16_t openStatus = 0;
    uint32_t abortCode = 0;
    std::vector<OursImage> images;
};

int16_t KeepRows(void* ctx, const FhCall* call, int16_t policyAnswer) {
    auto* images = static_cast<std::vector<OursImage>*>(ctx);
    if (call->id == SO_IMAGE_HEADER && call->data != nullptr) {
        OursImage im;
        std::memcpy(&im.header, call->data, sizeof im.header);
        im.rowBytes = uint32_t((uint64_t(im.header.width) * im.header.bitsPerPixel + 7) / 8);
        const uint64_t bytes = uint64_t(im.rowBytes) * im.header.height;
        im.kept = bytes <= kMaxKeptImageBytes;
        if (im.kept) im.rows.assign(size_t(bytes), 0);
        images->push_back(std::move(im));
    } else if (call->id == SO_ROW_DATA && !images->empty() && call->data != nullptr) {
        OursImage& im = images->back();
        if (im.kept && im.rowsDelivered < im.header.height)
            std::memcpy(im.rows.data() + size_t(im.rowsDelivered) * im.rowBytes, call->data, im.rowBytes);
        ++im.rowsDelivered;
    }
    return policyAnswer;
}

OursReading DecodeOurs(const gifw::Bytes& gif) {
    OursReading r;
    const FhFilter* filter = fx::Filter();
    if (filter == nullptr) return r;
    FhParams params{};
    params.breakPolicy = FH_BREAKS_CONTINUE;
    params.discardRows = 1;
    params.onCall = KeepRows;
    params.ctx = &r.images;
    FhDocument doc{};
    HostStream* stream = fhStreamFromMemory(gif.data(), gif.size());
    if (stream == nullptr) {
        r.openStatus = GF_OPEN_WRONG_TYPE_OR_NO_MEMORY;
        return r;
    }
    fhDecode(filter, stream, &params, &doc);
    stream->Close(stream);
    r.openStatus = doc.openStatus;
    r.abortCode = doc.abortCode;
    for (uint32_t k = 0; k < doc.imageCount && k < r.images.size(); ++k) {
        r.images[k].endBreak = doc.images[k].endBreak;
        r.images[k].abortCode = doc.images[k].abortCode;
        r.images[k].damage = doc.images[k].damage;
    }
    fhDocumentFree(&doc);
    return r;
}

// ---- one file -------------------------------------------------------------

enum class Verdict { Agree, OursMore, OursFewer, Different };
const char* const kVerdictNames[] = {"agree", "ours more", "ours fewer", "different"};

struct FileResult {
    Verdict verdict = Verdict::Agree;
    bool goalMet = true;      // every image Wuffs decodes to its end is ours too, same indices
    size_t wuffsImages = 0;   // frames with pixels Wuffs started
    size_t wuffsFinished = 0; // of those, decoded to their end
    size_t wuffsEmpty = 0;    // zero-size frames Wuffs delivered
    size_t oursImages = 0;
    size_t badCodeImages = 0;       // frames Wuffs stopped at a bad LZW code
    size_t badCodeAlike = 0;        // of those, ours alike up to the stop, 0 after, told as an invalid code there
    std::string reason;             // where ours is fewer or different
    std::vector<std::string> notes; // clipping, unchecked canvases, indices past a depth
};

std::string ImageName(size_t k) { return "image " + std::to_string(k); }

// Why ours has no image k where Wuffs decoded one to its end.
std::string WhyFewer(const OursReading& ours, const WuffsReading& wuffs, size_t k) {
    // The zero-size frames Wuffs stepped over before its k-th image with pixels.
    size_t withPixels = 0;
    bool emptyBefore = false;
    for (const WuffsFrame& f : wuffs.frames) {
        if (f.desc.empty()) {
            if (withPixels == k) emptyBefore = true;
            continue;
        }
        if (withPixels++ == k) break;
    }
    const bool aborted = ours.abortCode != 0;
    if (ours.openStatus != GF_OPEN_OK) {
        if (emptyBefore) return "zero-size image stops ours (open status " + std::to_string(ours.openStatus) + ")";
        return "ours refuses the file (open status " + std::to_string(ours.openStatus) + ")";
    }
    if (emptyBefore)
        return std::string("zero-size image stops ours") +
            (aborted ? " (abort " + std::to_string(ours.abortCode) + ")" : "");
    const WuffsFrame* w = nullptr;
    for (size_t i = 0, n = 0; i < wuffs.frames.size() && w == nullptr; ++i)
        if (!wuffs.frames[i].desc.empty() && n++ == k) w = &wuffs.frames[i];
    if (aborted && w != nullptr && w->desc.minCodeSize >= 0 && w->desc.minCodeSize < 2)
        return "minimum code size " + std::to_string(w->desc.minCodeSize) + ": Wuffs decodes " + ImageName(k) +
            ", ours aborts (code " + std::to_string(ours.abortCode) + ")";
    if (aborted && w != nullptr && w->desc.interlaced && w->end != FrameEnd::Finished)
        return "ours aborted (code " + std::to_string(ours.abortCode) + ") starting interlaced " + ImageName(k) +
            ", whose data ends early";
    if (aborted) return "ours aborted (code " + std::to_string(ours.abortCode) + ") before " + ImageName(k);
    if (k > 0 && ours.images[k - 1].rowsDelivered < ours.images[k - 1].header.height)
        return ImageName(k - 1) + " ended early in ours (" + std::to_string(ours.images[k - 1].rowsDelivered) + " of " +
            std::to_string(ours.images[k - 1].header.height) + " rows) and took the file with it";
    return "ours ended the file after " + std::to_string(k) + " image(s)";
}

// Why ours has no image k where Wuffs started one and did not finish it.
std::string WhyNoUnfinished(const WuffsFrame& w, size_t k) {
    if (w.desc.minCodeSize < 0)
        return "the file ends before " + ImageName(k) + "'s minimum code size, no image in ours";
    if (w.desc.minCodeSize >= 12)
        return "minimum code size " + std::to_string(w.desc.minCodeSize) + " holds no clear code: ours steps over " +
            ImageName(k) + " with a note";
    return "ours ended the file before " + ImageName(k);
}

// The first difference in image k's shown rectangle, or empty.
std::string CompareImage(const OursImage& o, const WuffsFrame& w, size_t k, std::vector<std::string>& notes) {
    if (o.header.width != w.desc.width || o.header.height != w.desc.height)
        return ImageName(k) + " is " + std::to_string(o.header.width) + "x" + std::to_string(o.header.height) +
            " in ours, " + std::to_string(w.desc.width) + "x" + std::to_string(w.desc.height) + " in Wuffs";
    if (o.abortCode != 0) return ImageName(k) + ": ours aborted (code " + std::to_string(o.abortCode) + ")";
    if (!o.kept) {
        notes.push_back(ImageName(k) + " too big to keep: not compared");
        return {};
    }
    const uint32_t bpp = o.header.bitsPerPixel, depthLimit = bpp >= 8 ? 256 : 1u << bpp;
    // Wuffs clips at the canvas' right and bottom edges only (positions are
    // never negative), so what it shows starts at the image's own top left.
    uint64_t madeUp = 0, lost = 0, other = 0, pastDepth = 0, spilled = 0;
    std::string first;
    for (uint32_t y = 0; y < w.shown.height; ++y) {
        const fx::Indices row = fx::UnpackRow(o.rows.data() + size_t(y) * o.rowBytes, o.header.width, bpp);
        for (uint32_t x = 0; x < w.shown.width; ++x) {
            const uint32_t theirs = w.indices[size_t(y) * w.shown.width + x], mine = row[x];
            if (theirs >= depthLimit) {
                // Ours delivers at the depth of the image's table; an index it cannot carry goes out as 0.
                ++pastDepth;
                if (mine != 0) ++spilled;
                continue;
            }
            if (mine == theirs) continue;
            if (first.empty())
                first = "row " + std::to_string(y) + " column " + std::to_string(x) + ": Wuffs " +
                    std::to_string(theirs) + ", ours " + std::to_string(mine);
            (theirs == 0 ? madeUp : mine == 0 ? lost : other) += 1;
        }
    }
    if (pastDepth > 0)
        notes.push_back(ImageName(k) + ": " + std::to_string(pastDepth) + " indices past its " + std::to_string(bpp) +
                        "-bit depth (Wuffs keeps them, ours 0)");
    if (madeUp + lost + other + spilled == 0) return {};
    std::string kind;
    if (o.rowsDelivered < o.header.height && lost > 0 && madeUp + other == 0)
        kind = "ours ended the image early (" + std::to_string(o.rowsDelivered) + " of " +
            std::to_string(o.header.height) + " rows)";
    else if (madeUp > 0 && lost + other == 0)
        kind = std::string("ours non-zero where Wuffs has 0") +
            (w.end == FrameEnd::CodeStreamEnded ? ", after the image's code stream ended"
                 : w.end == FrameEnd::Cut       ? ", past the cut"
                                                : "") +
            " (" + std::to_string(madeUp) + ")";
    else if (lost > 0 && madeUp + other == 0)
        kind = "ours 0 where Wuffs decoded (" + std::to_string(lost) + ")";
    else if (spilled > 0 && madeUp + lost + other == 0)
        kind = "an index past the depth spills in ours (" + std::to_string(spilled) + ")";
    else
        kind = "different indices (" + std::to_string(madeUp) + " made up, " + std::to_string(lost) + " lost, " +
            std::to_string(other) + " other)";
    return ImageName(k) + (w.desc.interlaced ? " (interlaced)" : "") + ": " + kind +
        (first.empty() ? "" : "; first at " + first);
}

// Image k where Wuffs stopped at a bad LZW code, against ours: the pixels
// Wuffs wrote (alike in `w` and `other`, read with another fill) are a prefix
// in decode order; ours must have them, 0 after them, and tell an invalid code
// at the pixel Wuffs stopped at. Empty when so.
std::string CompareBadCode(const OursImage& o, const WuffsFrame& w, const std::vector<uint8_t>& other, size_t k) {
    const std::string name = ImageName(k) + (w.desc.interlaced ? " (interlaced)" : "") + ", Wuffs' bad LZW code: ";
    if (o.header.width != w.desc.width || o.header.height != w.desc.height)
        return name + "ours is " + std::to_string(o.header.width) + "x" + std::to_string(o.header.height);
    if (!o.kept || other.size() != w.indices.size()) return name + "not compared";
    const uint32_t bpp = o.header.bitsPerPixel, depthLimit = bpp >= 8 ? 256 : 1u << bpp;
    uint64_t written = 0;
    for (uint32_t y = 0; y < w.shown.height; ++y) {
        const fx::Indices row = fx::UnpackRow(o.rows.data() + size_t(y) * o.rowBytes, o.header.width, bpp);
        for (uint32_t x = 0; x < w.shown.width; ++x) {
            const size_t at = size_t(y) * w.shown.width + x;
            const bool wrote = other[at] == w.indices[at];
            written += wrote ? 1 : 0;
            const uint32_t want = wrote && w.indices[at] < depthLimit ? w.indices[at] : 0;
            if (row[x] != want)
                return name + "row " + std::to_string(y) + " column " + std::to_string(x) + ": ours " +
                    std::to_string(row[x]) + ", want " + std::to_string(want) +
                    (wrote ? " (Wuffs decoded it)" : " (past Wuffs' stop)");
        }
    }
    const bool wholeRect = w.shown.width == w.desc.width && w.shown.height == w.desc.height;
    if (o.damage.end != GF_END_INVALID_CODE)
        return name + "ours tells " + gfCodeEndName(int(o.damage.end)) + " at pixel " +
            std::to_string(o.damage.endPixel);
    if (wholeRect && o.damage.endPixel != written)
        return name + "ours tells an invalid code at pixel " + std::to_string(o.damage.endPixel) +
            ", Wuffs stopped at " + std::to_string(written);
    return {};
}

FileResult CompareFile(const gifw::Bytes& gif) {
    const WuffsReading wuffs = DecodeWuffs(gif);
    const OursReading ours = DecodeOurs(gif);
    FileResult r;
    std::vector<const WuffsFrame*> withPixels;
    bool clipped = false, unchecked = false;
    for (const WuffsFrame& f : wuffs.frames) {
        if (f.desc.empty()) {
            ++r.wuffsEmpty;
            continue;
        }
        withPixels.push_back(&f);
        if (f.ToItsEnd()) ++r.wuffsFinished;
        if (!clipped &&
            (f.desc.left + f.desc.width > wuffs.canvasWidth || f.desc.top + f.desc.height > wuffs.canvasHeight)) {
            clipped = true;
            r.notes.push_back(ImageName(withPixels.size() - 1) +
                              " on clipped by Wuffs' canvas: only what both cover compared");
        }
        if (!unchecked && f.end == FrameEnd::NotDecoded) {
            unchecked = true;
            r.notes.push_back("canvas " + std::to_string(wuffs.canvasWidth) + "x" + std::to_string(wuffs.canvasHeight) +
                              " too big for Wuffs here: frames counted only");
        }
    }
    r.wuffsImages = withPixels.size();
    r.oursImages = ours.images.size();
    const bool anyBadCode =
        std::any_of(withPixels.begin(), withPixels.end(), [](const WuffsFrame* f) { return f->badLzwCode; });
    const WuffsReading otherFill = anyBadCode ? DecodeWuffs(gif, 0xFF) : WuffsReading{};
    for (size_t k = 0; k < withPixels.size(); ++k) {
        const WuffsFrame& w = *withPixels[k];
        if (w.badLzwCode) ++r.badCodeImages;
        if (k >= ours.images.size()) {
            if (w.ToItsEnd() || w.badLzwCode) {
                r.goalMet = false;
                r.reason = WhyFewer(ours, wuffs, k);
            } else if (r.reason.empty()) {
                r.reason = "only Wuffs' unfinished " + ImageName(k) + " is missing (" + wuffs.stop +
                    "): " + WhyNoUnfinished(w, k);
            }
            break;
        }
        if (w.badLzwCode) {
            // The frames of both readings stand in the same order: the k-th with pixels.
            const WuffsFrame* again = nullptr;
            for (size_t i = 0, n = 0; i < otherFill.frames.size() && again == nullptr; ++i)
                if (!otherFill.frames[i].desc.empty() && n++ == k) again = &otherFill.frames[i];
            const std::string diff =
                CompareBadCode(ours.images[k], w, again != nullptr ? again->indices : std::vector<uint8_t>{}, k);
            if (diff.empty()) {
                ++r.badCodeAlike;
                continue;
            }
            r.goalMet = false;
            r.verdict = Verdict::Different;
            if (r.reason.empty()) r.reason = diff;
            continue;
        }
        if (w.end == FrameEnd::NotDecoded || w.end == FrameEnd::Rejected) continue;
        const std::string diff = CompareImage(ours.images[k], w, k, r.notes);
        if (!diff.empty() && w.end == FrameEnd::Cut) {
            // Not asserted: where a cut stops each decoder's last code is its own choice.
            r.notes.push_back("Wuffs' cut " + diff);
        } else if (!diff.empty()) {
            r.goalMet = false;
            r.verdict = Verdict::Different;
            if (r.reason.empty()) r.reason = diff;
        }
    }
    if (r.verdict != Verdict::Different) {
        r.verdict = r.oursImages > r.wuffsImages ? Verdict::OursMore
            : r.oursImages < r.wuffsImages       ? Verdict::OursFewer
                                                 : Verdict::Agree;
    }
    if (r.verdict == Verdict::OursMore && !wuffs.stop.empty()) r.reason = "Wuffs stopped: " + wuffs.stop;
    return r;
}

// ---- the corpus -------------------------------------------------------------

gifw::Bytes ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return gifw::Bytes(std::istreambuf_iterator<char>(in), {});
}

class ConformanceWuffs : public ::testing::TestWithParam<std::string> {};

// Files where Wuffs' frame and ours differ and ours is the plain decode of
// the image's own data, with why.
struct Explained {
    const char* file;
    const char* why;
};
const std::vector<Explained> kExplained = {};

bool IsExplained(const std::string& file) {
    for (const auto& e : kExplained)
        if (file == e.file) return true;
    return false;
}

TEST_P(ConformanceWuffs, EveryImageWuffsDecodesToItsEndIsOursWithTheSameIndices) {
    const std::string& folder = GetParam();
    if (folder.empty()) {
        std::printf("\n*** CORPUS NOT FOUND at %s: Wuffs conformance NOT checked ***\n\n", corpus::kDir.c_str());
        GTEST_SKIP() << "corpus not found at " << corpus::kDir;
    }
#ifndef GIFFILTER_HAVE_WUFFS
    std::printf(
        "\n*** WUFFS NOT FOUND (wuffs-v0.4.c, -DGIFFILTER_WUFFS_DIR=DIR): Wuffs conformance NOT checked ***\n\n");
    GTEST_SKIP() << "Wuffs was not found at configure time";
#endif
    ASSERT_NE(fx::Filter(), nullptr);

    size_t counts[4] = {};
    size_t wuffsImages = 0, wuffsFinished = 0, oursImages = 0, files = 0, badCode = 0, badCodeAlike = 0;
    std::vector<std::string> lines, failures;
    for (const fs::path& path : corpus::FilesOf(folder)) {
        const FileResult r = CompareFile(ReadFile(path));
        ++files;
        ++counts[int(r.verdict)];
        wuffsImages += r.wuffsImages;
        wuffsFinished += r.wuffsFinished;
        oursImages += r.oursImages;
        badCode += r.badCodeImages;
        badCodeAlike += r.badCodeAlike;
        const std::string name = fs::relative(path, corpus::kDir).string();
        if (!r.goalMet && !IsExplained(name)) failures.push_back(name);
        if (r.verdict == Verdict::Agree && r.reason.empty() && r.notes.empty()) continue;
        char counted[64];
        std::snprintf(counted, sizeof counted, "%3zu/%-3zu %3zu", r.wuffsFinished, r.wuffsImages, r.oursImages);
        std::string line = std::string(r.goalMet ? "  " : "! ") + kVerdictNames[int(r.verdict)];
        line.resize(13, ' ');
        line += std::string(counted) + "  " + name;
        if (!r.reason.empty()) line += "  -- " + r.reason;
        for (const std::string& n : r.notes) line += "  [" + n + "]";
        lines.push_back(line);
    }

    std::printf("\nWuffs conformance %s: %zu files; Wuffs %zu images (%zu to their end), ours %zu\n", folder.c_str(),
                files, wuffsImages, wuffsFinished, oursImages);
    std::printf("  agree %zu, ours more %zu, ours fewer %zu, different %zu\n", counts[0], counts[1], counts[2],
                counts[3]);
    std::printf("  bad LZW code in Wuffs: %zu images, ours alike up to its stop and told there: %zu\n", badCode,
                badCodeAlike);
    if (!lines.empty()) std::printf("  verdict    Wuffs end/all ours  file  -- reason  [notes]; ! the goal not met\n");
    for (const std::string& line : lines) std::printf("%s\n", line.c_str());
    std::printf("\n");
    EXPECT_TRUE(failures.empty()) << failures.size()
                                  << " file(s) where ours lacks an image Wuffs finishes or differs in its indices; "
                                     "see the table above";
}

INSTANTIATE_TEST_SUITE_P(Corpus, ConformanceWuffs, ::testing::ValuesIn(corpus::Folders()), corpus::CaseName);

} // namespace

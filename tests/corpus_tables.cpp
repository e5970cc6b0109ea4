// corpus-tables: for every corpus file, one tab-separated line of what each
// decoder says of it, for scripts/corpus_tables.sh:
//   file  wuffs-error  wuffs  giflib-error  giflib  open-status  abort-code  fatal-cause  images  cause-name
//   damaged  damage  notes
// wuffs: each frame's decode_frame status ("ok" or its message), then why it
// stopped; giflib: DGifOpen's or DGifSlurp's error, "ok" when it read the
// whole file; ours through the host layer: the open status, the first abort's
// code and fatal cause, the images it started, how many of them have a
// damage record that tells anything (an end other than the end code after
// the last pixel, codes or data following it, indices beyond the table) and
// what, and the walk's notes by kind.
#include <gif_lib.h>

#include <algorithm>
#include <cstdio>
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

constexpr uint64_t kMaxCanvasPixels = uint64_t(1) << 25; // as the conformance test
constexpr uint32_t kMaxSections = 4096;

std::string WuffsSays(const gifw::Bytes& gif, bool& error) {
    const wuffs_frames::Reading r = wuffs_frames::Read(gif.data(), gif.size(), kMaxCanvasPixels);
    std::string text;
    error = !r.stop.empty();
    for (const wuffs_frames::Frame& f : r.frames) {
        text += text.empty() ? "" : "; ";
        text += f.end == wuffs_frames::FrameEnd::NotDecoded ? "not decoded" : f.status.empty() ? "ok" : f.status;
        if (!f.status.empty()) error = true;
    }
    if (!r.stop.empty()) text += (text.empty() ? "stop: " : "; stop: ") + r.stop;
    return text.empty() ? "no frame" : text;
}

// giflib names most of its errors; DGifSlurp fails some files without setting one.
std::string GiflibError(int code) {
    const char* name = GifErrorString(code);
    return name != nullptr ? name : "error " + std::to_string(code);
}

std::string GiflibSays(const fs::path& path, bool& error) {
    int code = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &code);
    if (gif == nullptr) {
        error = true;
        return "open: " + GiflibError(code);
    }
    const bool whole = DGifSlurp(gif) == GIF_OK;
    const std::string text = whole ? "ok" : "slurp: " + GiflibError(gif->Error);
    int closing = 0;
    DGifCloseFile(gif, &closing);
    error = !whole;
    return text;
}

struct OursSays {
    int16_t openStatus = -1;
    uint32_t abortCode = 0, fatalCause = 0, images = 0;
    uint32_t damaged = 0;
    std::string damage, notes;
};

// What an image's damage record tells, empty for a whole image ended by its end code.
std::string DamageTold(const GfDamage& d) {
    std::string text;
    if (d.end != GF_END_CODE) text = std::string(gfCodeEndName(int(d.end))) + " at pixel " + std::to_string(d.endPixel);
    auto add = [&](const std::string& what) { text += (text.empty() ? "" : ", ") + what; };
    if (d.flags & GF_DAMAGE_CODES_FOLLOW) add("codes follow");
    if (d.flags & GF_DAMAGE_DATA_FOLLOWS) add("data follows");
    if (d.beyondTable > 0) add(std::to_string(d.beyondTable) + " beyond the table");
    return text;
}

void KeepDamage(OursSays& ours, const GfDamage& d) {
    const std::string told = DamageTold(d);
    if (told.empty()) return;
    if (ours.damaged++ == 0) ours.damage = "image " + std::to_string(ours.images - 1) + ": " + told;
}

std::string NotesTold(const FhSession* s) {
    uint32_t count = 0;
    const GfNote* notes = fhSessionNotes(s, &count);
    std::string text;
    for (uint32_t i = 0; i < count; ++i)
        text += (text.empty() ? "" : ", ") + std::string(gfNoteKindName(int(notes[i].kind))) + " at " +
            std::to_string(notes[i].position);
    return text;
}

int16_t CountImages(void* ctx, const FhCall* call, int16_t policyAnswer) {
    if (call->id == SO_IMAGE_HEADER) ++static_cast<OursSays*>(ctx)->images;
    return policyAnswer;
}

OursSays ReadOurs(const gifw::Bytes& gif) {
    OursSays ours;
    FhParams params{};
    params.breakPolicy = FH_BREAKS_CONTINUE;
    params.onCall = CountImages;
    params.ctx = &ours;
    HostStream* stream = fhStreamFromMemory(gif.data(), gif.size());
    FhSession* s = stream != nullptr ? fhSessionBegin(fx::Filter(), &params) : nullptr;
    if (s == nullptr) {
        if (stream != nullptr) stream->Close(stream);
        return ours;
    }
    auto aborted = [&](int result) {
        if (result == FH_CALL_OK && fhSessionAbortCode(s) == 0) return false;
        ours.abortCode = fhSessionAbortCode(s);
        ours.fatalCause = fhSessionFatalCause(s);
        return true;
    };
    if (!aborted(fhSessionOpen(s, stream, GF_FILTER_ID, &ours.openStatus)) && ours.openStatus == GF_OPEN_OK) {
        for (uint32_t section = 0; section < kMaxSections; ++section) {
            if (aborted(fhSessionSection(s))) break;
            uint16_t end = fhSessionLastBreak(s) == GF_BREAK_END_OF_FILE ? GF_BREAK_END_OF_FILE : 0;
            bool stop = false;
            while (end == 0) {
                if (aborted(fhSessionRead(s))) {
                    stop = true;
                    break;
                }
                const uint16_t last = fhSessionLastBreak(s);
                if (last == GF_BREAK_NEXT_IMAGE || last == GF_BREAK_END_OF_FILE)
                    end = last;
                else if (last == 0)
                    break; // a read that did nothing
            }
            if (end != 0 && ours.images > 0) KeepDamage(ours, fhSessionDamage(s));
            if (stop || end != GF_BREAK_NEXT_IMAGE) break;
        }
    }
    ours.notes = NotesTold(s);
    fhSessionEnd(s);
    stream->Close(stream);
    return ours;
}

std::vector<fs::path> EveryFile(const fs::path& dir) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        if (entry.is_regular_file()) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

std::string OneLine(std::string text) {
    for (char& c : text)
        if (c == '\t' || c == '\n') c = ' ';
    return text;
}

} // namespace

int main(int argc, char** argv) {
    const fs::path dir = argc > 1 ? fs::path(argv[1]) : corpus::kDir;
    if (!fs::is_directory(dir)) {
        std::fprintf(stderr, "corpus-tables: no corpus at %s\n", dir.c_str());
        return 1;
    }
    if (fx::Filter() == nullptr) return 1;
    for (const fs::path& path : EveryFile(dir)) {
        std::ifstream in(path, std::ios::binary);
        const gifw::Bytes gif{std::istreambuf_iterator<char>(in), {}};
        bool wuffsError = false, giflibError = false;
        const std::string wuffs = WuffsSays(gif, wuffsError);
        const std::string giflib = GiflibSays(path, giflibError);
        const OursSays ours = ReadOurs(gif);
        std::printf("%s\t%d\t%s\t%d\t%s\t%d\t%u\t%u\t%u\t%s\t%u\t%s\t%s\n",
                    OneLine(fs::relative(path, dir).string()).c_str(), wuffsError, OneLine(wuffs).c_str(), giflibError,
                    OneLine(giflib).c_str(), ours.openStatus, ours.abortCode, ours.fatalCause, ours.images,
                    gfFatalCauseName(int(ours.fatalCause)), ours.damaged, OneLine(ours.damage).c_str(),
                    OneLine(ours.notes).c_str());
    }
    return 0;
}

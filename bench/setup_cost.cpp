// Per-stream set-up: whole decodes of a tiny file, where the fixed cost of an
// instance and a stream outweighs the pixels.
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "decoders.h"
#include "inputs.h"
#include "sections.h"
#include "synthetic.h"
#include "table_text.h"
#include "timing.h"

namespace bench {
// The fixed seed gives the same pixels on each call, so separate runs time the same image.
GifImage SetupImage() { return MakePhoto(32, 32, false, 5); }

void SetupCost(const Options& o, const FhFilter* filter) {
    const GifImage img = SetupImage();
    const Bytes tiny = EncodeGif(img);
    // Checked before any timing: with a wrongly written file the figures below would not be about
    // the image made above.
    if (!VerifyMade(img, tiny)) {
        std::fprintf(stderr, "error: the GIF writer wrote the tiny file wrongly\n");
        std::exit(2);
    }
    const bool haveWuffs = WuffsGif::Available();
    std::printf("\n== Per-stream set-up, %s: a %zu-byte 32x32 GIF (256-colour table), whole decodes\n"
                "   per second (%s round), in a fresh process\n",
                HeapModeTitle(o.heap), tiny.size(), PickName(o));
    // The ratios below pick entries by number: 0 is the whole session, 1 giflib, 2 stb, 4 the kept
    // instance. A new entry has to leave these places alone, and labels must follow the same
    // order.
    std::vector<std::function<uint64_t()>> fns = {
        [&] { return DecodeOurs(filter, tiny.data(), tiny.size()).touch; },
        [&] { return DecodeGiflib(tiny.data(), tiny.size()).touch; },
        [&] { return DecodeStb(tiny.data(), tiny.size(), false).touch; },
        // Ours without a stream: VwAllocProc, VwLocalUp, the routine registrations, VwSetUser, then down and free.
        [&] { return DecodeOurs(filter, nullptr, 0).touch + 1; },
        [&] { return KeptHost(filter).Decode(tiny.data(), tiny.size()).touch; },
    };
    std::vector<std::string> labels = {"ours (instance up .. down, whole stream)", "giflib (DGifOpen .. DGifCloseFile)",
                                       "stb (stbi_load_from_memory)", "ours: instance up + down alone, no stream",
                                       "ours: one stream on a kept instance"};
    // Appended last, so these take places 5 and 6 and the fixed indices hold with or without
    // Wuffs.
    if (haveWuffs) {
        fns.push_back([&] { return KeptWuffs().Decode(tiny.data(), tiny.size()).touch; });
        labels.push_back("Wuffs: initialize + decode, memory kept");
        // The decoder object is local to the lambda, so making and destroying it falls inside the
        // timed call.
        fns.push_back([&] {
            WuffsGif fresh;
            return fresh.Decode(tiny.data(), tiny.size()).touch;
        });
        labels.push_back("Wuffs: its memory allocated per decode too");
    }
    const std::vector<Timing> t = Measure(fns, o.rounds, o.minTime);
    Rule(72);
    std::printf("%-44s %12s %12s\n", "", "decodes/s", "us each");
    Rule(72);
    for (size_t i = 0; i < fns.size(); ++i)
        std::printf("%-44s %12.0f %12.2f\n", labels[i].c_str(), 1 / Pick(o, t[i]), 1e6 * Pick(o, t[i]));
    Rule(72);
    // Pick gives seconds per decode, so the peer's time goes on top: 30 us for giflib over 20 us
    // for ours prints 1.50x.
    std::printf("ours/giflib: %.2fx   ours/stb: %.2fx   (decodes per second, above 1: ours faster)\n",
                Pick(o, t[1]) / Pick(o, t[0]), Pick(o, t[2]) / Pick(o, t[0]));
    std::printf("with a kept instance, as the speed table runs ours: ours/giflib %.2fx   ours/stb %.2fx\n",
                Pick(o, t[1]) / Pick(o, t[4]), Pick(o, t[2]) / Pick(o, t[4]));
    // Entries 5 and 6 exist just when Wuffs is available; reading them otherwise would run past
    // the end of t.
    if (haveWuffs)
        std::printf("ours/Wuffs: kept instance against kept memory %.2fx; whole session against fresh memory %.2fx\n",
                    Pick(o, t[5]) / Pick(o, t[4]), Pick(o, t[6]) / Pick(o, t[0]));
    else
        SayWuffsMissing();
}

} // namespace bench

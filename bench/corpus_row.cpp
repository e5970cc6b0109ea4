#include "corpus_row.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "decoders.h"
#include "inputs.h"
#include "row.h"
#include "timing.h"

namespace bench {

namespace {

constexpr Decoder kWholeCorpusDecoders[] = {kOurs, kGiflib, kWuffs};

// Longer than any decode of a corpus file takes; a decoder caught in a loop is left out as aborted.
constexpr unsigned kScreenSeconds = 20;

// What the screening found: bit d set when decoder d fails the file; kAborted plus d when it
// crashed or hung on it.
constexpr int kAborted = 1 << kDecoders;

// The decoder a screening process runs now, for the signal handler to report.
volatile sig_atomic_t gScreening = 0;

void OnFatalSignal(int) { _exit(kAborted + gScreening); }

// A decoder reads the file when it ends well with every image's rows (giflib's count), as in the file rows.
int Failures(const FhFilter* filter, Input& in) {
    gScreening = kGiflib;
    if (!Describe(in)) return 1 << kGiflib;
    int failed = 0;
    for (const Decoder d : kWholeCorpusDecoders) {
        if (d == kGiflib) continue;
        gScreening = d;
        const DecodeResult r = Run(d, filter, in);
        if (!r.ok || r.pixels != in.pixels) failed |= 1 << d;
    }
    return failed;
}

// In a forked process, so that a decoder that crashes or hangs on a broken file leaves the bench
// running and this process's heap untouched.
int Screen(const FhFilter* filter, const Input& in) {
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        for (const int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGALRM}) std::signal(s, OnFatalSignal);
        alarm(kScreenSeconds);
        Input copy = in;
        _exit(Failures(filter, copy));
    }
    int ws = 0;
    if (pid < 0 || waitpid(pid, &ws, 0) != pid || !WIFEXITED(ws)) return kAborted + kDecoders;
    return WEXITSTATUS(ws);
}

} // namespace

int CorpusRowChild(const Options& o, const FhFilter* filter) {
    const std::string folder = WholeCorpusFolder(o.corpus);
    std::error_code ec;
    if (folder.empty() || !std::filesystem::is_directory(folder, ec)) {
        std::printf("note no corpus folder '%s'\n", folder.c_str());
        return 0;
    }
    std::vector<std::filesystem::path> paths;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        if (it->is_regular_file(ec)) paths.push_back(it->path());
    std::sort(paths.begin(), paths.end());

    std::vector<Input> inputs;
    inputs.reserve(paths.size());
    size_t fails[kDecoders] = {}, aborts[kDecoders + 1] = {}, left = 0;
    for (const auto& p : paths) {
        Input in{p.string(), "corpus", ReadFile(p)};
        const int s = Screen(filter, in);
        if (s != 0) ++left;
        if (s & kAborted) {
            ++aborts[s - kAborted];
            std::fprintf(stderr, "  %s crashed or hung on %s\n",
                         s - kAborted < kDecoders ? kDecoderNames[s - kAborted] : "a decoder", in.name.c_str());
        } else
            for (int d = 0; d < kDecoders; ++d) fails[d] += (s >> d) & 1;
        if (s != 0) continue;
        Describe(in);
        inputs.push_back(std::move(in));
    }
    Input whole{"whole corpus", "all", {}};
    for (const Input& in : inputs) {
        whole.pixels += in.pixels;
        whole.size += in.size;
        whole.images += in.images;
    }
    std::printf("input %zu %llu %llu\n", inputs.size(), static_cast<unsigned long long>(whole.size),
                static_cast<unsigned long long>(whole.pixels));
    std::printf("note whole corpus: %zu of the %zu files under %s, those ours, giflib and Wuffs all read whole\n",
                inputs.size(), paths.size(), folder.c_str());
    std::printf("note   left out: %zu; failed or short by ours %zu, giflib %zu, Wuffs %zu (giflib first: a file it "
                "fails is not tried further); crashed or hung: ours %zu, giflib %zu, Wuffs %zu, unknown %zu\n",
                left, fails[kOurs], fails[kGiflib], fails[kWuffs], aborts[kOurs], aborts[kGiflib], aborts[kWuffs],
                aborts[kDecoders]);

    Row row;
    row.in = &whole;
    DecoderSet set;
    std::vector<std::function<uint64_t()>> fns;
    for (const Decoder d : kWholeCorpusDecoders) {
        set.has[d] = true;
        row.ok[d] = !inputs.empty();
        row.heap[d] = -1;
        if (!row.ok[d]) row.why[d] = "no file";
        fns.push_back([&, d] {
            uint64_t touch = 0;
            for (const Input& in : inputs) touch += Run(d, filter, in).touch;
            return touch;
        });
    }
    if (!inputs.empty()) {
        const std::vector<Timing> t = Measure(fns, o.rounds, o.minTime);
        for (size_t i = 0; i < t.size(); ++i) SetSpeed(o, whole.pixels, kWholeCorpusDecoders[i], t[i], row);
    }
    std::fputs(RowText(row, set).c_str(), stdout);
    return 0;
}

} // namespace bench

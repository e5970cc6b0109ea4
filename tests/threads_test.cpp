// Instances are independent: different files decoded on several threads at
// once, each with its own session, give exactly what one thread gives alone.
// scripts/sanitize.sh also runs this under ThreadSanitizer.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "support/filter_fixture.h"

namespace {

namespace fs = std::filesystem;
using fx::Bytes;

// Interlaced, animated, XMP, local tables: the paths that keep the most state.
const char* const kFiles[] = {
    "giflib/pic/treescap-interlaced.gif",
    "giflib/pic/x-trans.gif",
    "giflib/pic/porsche.gif",
    "pygif-test-suite/xmp-data.gif",
    "pillow/dispose_bgnd.gif",
    "gdk-pixbuf/test-animation.gif",
    "wuffs/hippopotamus.interlaced.gif",
    "image-rs/images/gif/anim/mixed-disposal.gif",
};

struct Input {
    std::string name;
    Bytes bytes;
};

std::vector<Input> Files() {
    std::vector<Input> out;
    for (const char* rel : kFiles) {
        const fs::path path = fs::path(GIFFILTER_CORPUS_DIR) / rel;
        if (!fs::exists(path)) {
            std::fprintf(stderr, "threads_test: corpus file %s absent, skipped\n", path.c_str());
            continue;
        }
        std::ifstream in(path, std::ios::binary);
        out.push_back({rel, Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>())});
    }
    return out;
}

// Every call with its data, rows included, as one string per call.
std::vector<std::string> DecodeCalls(const Bytes& gif, const FhParams& base) {
    fx::CallLog log;
    const fx::Decoded decoded(gif, log.Params(base));
    std::vector<std::string> out;
    for (const fx::Call& c : log.calls) {
        std::string s = c.Str();
        s.append(c.data.begin(), c.data.end());
        out.push_back(std::move(s));
    }
    out.push_back("result " + std::to_string(decoded.result));
    return out;
}

TEST(Threads, InstancesOnSeveralThreadsDeliverWhatOneThreadDelivers) {
    const std::vector<Input> inputs = Files();
    ASSERT_FALSE(inputs.empty()) << "no corpus files at " << GIFFILTER_CORPUS_DIR;
    ASSERT_NE(fx::Filter(), nullptr); // loaded once, before any thread starts

    // Each input once with rows straight through, once stopped at every row with XMP as properties.
    FhParams modes[2] = {};
    modes[1].breakPolicy = FH_BREAKS_STOP_EACH;
    modes[1].openFlags = GF_OPEN_XMP_AS_PROPS;
    struct Job {
        size_t input;
        int mode;
    };
    std::vector<Job> jobs;
    for (size_t i = 0; i < inputs.size(); ++i)
        for (int m = 0; m < 2; ++m) jobs.push_back({i, m});

    std::vector<std::vector<std::string>> alone;
    for (const Job& j : jobs) alone.push_back(DecodeCalls(inputs[j.input].bytes, modes[j.mode]));

    constexpr int kRounds = 3; // each thread goes through every job, starting at a different one
    const size_t threads = jobs.size();
    std::vector<std::vector<std::vector<std::string>>> together(threads);
    std::vector<std::thread> pool;
    for (size_t t = 0; t < threads; ++t) {
        pool.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round)
                for (size_t k = 0; k < jobs.size(); ++k) {
                    const Job& j = jobs[(t + k) % jobs.size()];
                    together[t].push_back(DecodeCalls(inputs[j.input].bytes, modes[j.mode]));
                }
        });
    }
    for (std::thread& th : pool) th.join();

    for (size_t t = 0; t < threads; ++t)
        for (size_t n = 0; n < together[t].size(); ++n) {
            const size_t job = (t + n % jobs.size()) % jobs.size();
            EXPECT_EQ(together[t][n], alone[job])
                << "thread " << t << ", input " << inputs[jobs[job].input].name << ", mode " << jobs[job].mode;
        }
}

} // namespace

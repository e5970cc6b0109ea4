// Profiling mode: one decoder on one input for a while, for perf or callgrind.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "decoders.h"
#include "inputs.h"
#include "sections.h"
#include "timing.h"

namespace bench {

namespace {

// perf record started with --delay=-1 --control=fifo:CTL,ACK samples only
// between our "enable" and "disable", so making the input stays out of the profile.
class PerfControl {
public:
    explicit PerfControl(const std::string& fifos) {
        if (fifos.empty()) return;
        const size_t comma = fifos.find(',');
        ctl_.open(fifos.substr(0, comma));
        if (comma != std::string::npos) ack_.open(fifos.substr(comma + 1));
    }
    void Send(const char* command) {
        if (!ctl_.is_open()) return;
        ctl_ << command << std::endl;
        std::string reply;
        if (ack_.is_open()) std::getline(ack_, reply); // perf answers "ack" once it has done it
    }

private:
    std::ofstream ctl_;
    std::ifstream ack_;
};

} // namespace

int Profile(const Options& o, const FhFilter* filter) {
    Options only = o;
    only.only = o.profile;
    std::vector<Input> inputs;
    if (o.profile == kSetupName) {
        inputs.push_back({kSetupName, "made", EncodeGif(SetupImage())});
        Describe(inputs.back());
    } else {
        inputs = LoadInputs(only, false);
    }
    if (inputs.empty()) {
        std::fprintf(stderr, "no input named like '%s'\n", o.profile.c_str());
        return 2;
    }
    // A name that matches exactly wins over one that only contains it.
    const auto exact = std::find_if(inputs.begin(), inputs.end(), [&](const Input& i) { return i.name == o.profile; });
    const Input& in = exact != inputs.end() ? *exact : inputs.front();
    if (o.profileWuffs && !WuffsGif::Available()) {
        SayWuffsMissing();
        return 2;
    }
    const char* who = o.profileWuffs ? "Wuffs" : "ours";
    if (o.profileDecodes > 0)
        std::fprintf(stderr, "profiling %s on %s for %llu decodes\n", who, in.name.c_str(),
                     static_cast<unsigned long long>(o.profileDecodes));
    else
        std::fprintf(stderr, "profiling %s on %s for %.1f s\n", who, in.name.c_str(), o.profileSeconds);
    // One decode before sampling, so that first-use set-up (the kept instance, buffers) stays out.
    auto once = [&] {
        return o.profileWuffs ? KeptWuffs().Decode(in.bytes.data(), in.bytes.size())
                              : KeptHost(filter).Decode(in.bytes.data(), in.bytes.size());
    };
    gTouch = gTouch + once().touch;
    PerfControl perf(o.perfControl);
    perf.Send("enable");
    const auto start = Clock::now();
    uint64_t n = 0;
    while (o.profileDecodes > 0 ? n < o.profileDecodes : SecondsSince(start) < o.profileSeconds) {
        gTouch = gTouch + once().touch;
        ++n;
    }
    const double s = SecondsSince(start);
    perf.Send("disable");
    std::fprintf(stderr, "%llu decodes, %.1f MB/s\n", static_cast<unsigned long long>(n),
                 double(in.pixels) * double(n) / s / 1e6);
    return 0;
}

} // namespace bench

/*
 * The returned Host's lambdas capture nothing and read static atomics on each call, so a value a
 * test stores later reaches a Host made earlier. Reported sample counts add up in one shared
 * total.
 */
#include "audio/tests/support/manual_host.h"

namespace vorn::audio::test {

Host ManualHost::host() {
    return Host{
        [] { return guest_ns.load(); },
        [] { return steady_ns.load(); },
        [] { return paused.load(); },
        [] { return field.load(); },
        [](uint64_t count) { samples.fetch_add(count); },
    };
}

void ManualHost::advance_ns(int64_t ns) {
    guest_ns += ns;
    steady_ns += ns;
}

std::vector<int16_t> guest_frames(size_t frames, int16_t left, int16_t right) {
    std::vector<int16_t> samples(2 * frames);
    for (size_t k = 0; k < frames; ++k) {
        samples[2 * k] = right;
        samples[2 * k + 1] = left;
    }
    return samples;
}

}  // namespace vorn::audio::test

// A host whose clocks, pause flag and video field the test sets by hand.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "audio/host.h"

namespace vorn::audio::test {

struct ManualHost {
    static inline std::atomic<int64_t> guest_ns{1'000'000'000};
    static inline std::atomic<int64_t> steady_ns{5'000'000'000};
    static inline std::atomic<bool> paused{false};
    static inline std::atomic<uint64_t> field{0};
    static inline std::atomic<uint64_t> samples{0};

    static Host host();
    // Moves both clocks on by the same time.
    static void advance_ns(int64_t ns);
};

// Interleaved 16-bit samples in guest order for `frames` frames of one
// left and one right value (frame k: s[2k + 1] = left, s[2k] = right).
std::vector<int16_t> guest_frames(size_t frames, int16_t left, int16_t right);

}  // namespace vorn::audio::test

// The time a burst of requests took. A test that checks how a period folds a
// burst (a save thread's collecting window, a quiet period) can say nothing
// when a busy machine held the burst up for longer than that period: it skips
// instead of failing.
#pragma once

#include <chrono>

namespace vorn::testing {

template <typename Burst>
std::chrono::steady_clock::duration burst_time(Burst&& burst) {
    const auto start = std::chrono::steady_clock::now();
    burst();
    return std::chrono::steady_clock::now() - start;
}

}  // namespace vorn::testing

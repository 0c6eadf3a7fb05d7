// Time budget of the randomized property tests: about a second per test by
// default, longer through VORN_FUZZ_SECONDS. Each round draws from its own
// seed, so a failing round names the seed that reproduces it.
#pragma once

#include <chrono>
#include <cstdint>

namespace vorn::input::testing {

class FuzzBudget {
public:
    explicit FuzzBudget(double default_seconds = 1.0);
    // True while time is left; always true for the first round.
    bool next_round();
    uint64_t seed() const { return rounds_; }

private:
    std::chrono::steady_clock::time_point end_;
    uint64_t rounds_ = 0;
    bool started_ = false;
};

}  // namespace vorn::input::testing

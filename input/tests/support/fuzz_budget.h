// Time budget of the randomized property tests: about a second per test by
// default, longer through VORN_FUZZ_SECONDS. Each round draws from its own
// seed, so a failing round names the seed that reproduces it; VORN_FUZZ_SEED
// starts the rounds at that seed.
#pragma once

#include <chrono>
#include <cstdint>

namespace vorn::input::test_support {

class FuzzBudget {
public:
    explicit FuzzBudget(double default_seconds = 1.0);
    // True while time is left; always true for the first round.
    bool next_round();
    uint64_t seed() const { return first_seed_ + rounds_; }

private:
    uint64_t first_seed_ = 0;
    std::chrono::steady_clock::time_point end_;
    uint64_t rounds_ = 0;
    bool started_ = false;
};

}  // namespace vorn::input::test_support

// Polls a condition until it holds or a time limit passes; for tests that
// wait on another thread.
#pragma once

#include <chrono>
#include <thread>

namespace vorn::testing {

template <typename Condition>
bool wait_until(Condition&& condition, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

}  // namespace vorn::testing

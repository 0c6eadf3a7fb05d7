// Seeded, time-bounded fuzz loops for tests. A loop runs for
// VORN_FUZZ_SECONDS (default 1 s) from the seed VORN_FUZZ_SEED (default:
// random); the seed is printed first, so a crash can be repeated, and every
// failed expectation names the iteration's own seed.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

namespace vorn::testing {

inline double fuzz_seconds() {
    const char* text = std::getenv("VORN_FUZZ_SECONDS");
    const double seconds = text != nullptr ? std::atof(text) : 0.0;
    return seconds > 0.0 ? seconds : 1.0;
}

inline uint64_t fuzz_seed() {
    if (const char* text = std::getenv("VORN_FUZZ_SEED")) {
        return std::strtoull(text, nullptr, 10);
    }
    return std::random_device{}();
}

// Calls body(rng) with a fresh generator per iteration until the time is
// up; returns the number of iterations.
template <typename Body>
uint64_t run_fuzz(const char* name, Body body) {
    const uint64_t seed = fuzz_seed();
    std::fprintf(stderr, "%s: fuzz seed %llu (VORN_FUZZ_SEED repeats it)\n", name,
                 static_cast<unsigned long long>(seed));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(fuzz_seconds());
    uint64_t iteration = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        const uint64_t iteration_seed = seed + iteration++;
        SCOPED_TRACE(::testing::Message() << name << " iteration seed " << iteration_seed);
        std::mt19937_64 rng(iteration_seed);
        body(rng);
        if (::testing::Test::HasFailure()) {
            break;
        }
    }
    return iteration;
}

// A copy of bytes with a few random edits: bytes overwritten, inserted or
// removed, a run duplicated, the end cut off.
inline std::vector<uint8_t> mutate_bytes(std::vector<uint8_t> bytes, std::mt19937_64& rng) {
    const int edits = 1 + static_cast<int>(rng() % 4);
    for (int edit = 0; edit < edits; ++edit) {
        const size_t at = bytes.empty() ? 0 : rng() % bytes.size();
        switch (rng() % 5) {
            case 0:
                if (!bytes.empty()) {
                    bytes[at] = static_cast<uint8_t>(rng());
                }
                break;
            case 1:
                bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), static_cast<uint8_t>(rng()));
                break;
            case 2:
                if (!bytes.empty()) {
                    bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(at));
                }
                break;
            case 3: {
                const size_t length = std::min<size_t>(bytes.size() - at, 1 + rng() % 16);
                const std::vector<uint8_t> run(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                               bytes.begin() + static_cast<std::ptrdiff_t>(at + length));
                bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), run.begin(), run.end());
                break;
            }
            default:
                bytes.resize(at);
                break;
        }
    }
    return bytes;
}

}  // namespace vorn::testing

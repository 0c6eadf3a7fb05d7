// How long a benchmark that measures over the real clock runs: the seconds in
// VORN_BENCH_SECONDS when set (CTest sets a short run, which only checks that
// the benchmark works), its own full length otherwise.
#pragma once

#include <cstdlib>

namespace vorn::bench {

// True when CTest runs the benchmark only to check that it works.
inline bool short_run() { return std::getenv("VORN_BENCH_SECONDS") != nullptr; }

inline double run_seconds(double full) {
    const char* text = std::getenv("VORN_BENCH_SECONDS");
    const double seconds = text != nullptr ? std::atof(text) : 0.0;
    return seconds > 0.0 ? seconds : full;
}

}  // namespace vorn::bench

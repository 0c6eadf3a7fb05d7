// Notices long gaps between two frames of the main loop and describes the
// frame before the gap by its measured phases, so that a stall can be told
// apart from slow work. Main thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vorn::shell {

struct LoopGapMonitor {
    double threshold_ms = 200.0;       // a gap must be longer than this to count
    double repeat_window_ms = 1000.0;  // after a warning, gaps within this time are only counted
    // Phase durations of the frame before the current observe.
    uint64_t tick_ns = 0;
    uint64_t scripts_ns = 0;
    uint64_t draw_ns = 0;
    uint64_t present_ns = 0;
    uint64_t stamp_ns = 0;  // running stamp: observe sets it, the loop advances it after each phase
    uint64_t previous_ns = 0;
    bool has_previous = false;
    uint64_t last_warning_ns = 0;
    bool warned = false;
    uint32_t suppressed = 0;  // gaps counted since the last warning

    // Called first thing in every frame with the monotonic time and the
    // window state ("occluded", "unfocused", both joined by a comma, or
    // empty); returns the warning line for a gap, or nothing.
    std::optional<std::string> observe(uint64_t now_ns, const std::string& state);
};

}  // namespace vorn::shell

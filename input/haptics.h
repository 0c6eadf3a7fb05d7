// The short haptic pulse played when a pointer-driven press of B, A or START
// begins, at most one every 0.06 s.
#pragma once

#include <cstdint>
#include <limits>
#include <span>

namespace vorn::input {

struct HapticCue {
    uint32_t buttons = 0;
    uint32_t duration = 0;  // milliseconds
    uint32_t strength = 0;
};

// B, A, START, in priority order.
std::span<const HapticCue> haptic_cues();

struct HapticPulse {
    uint32_t duration = 0;
    uint32_t strength = 0;
    bool valid = false;
};

// The caller keeps this between calls.
struct HapticTracker {
    int32_t buttons = 0;  // the buttons of the previous call
    double last_pulse = -std::numeric_limits<double>::infinity();  // seconds
};

HapticPulse select_haptic(HapticTracker& tracker, int32_t buttons, bool pointer_driven, double now_seconds);

}  // namespace vorn::input

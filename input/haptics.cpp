/*
 * Compares the buttons with those of the previous call and returns the first cue whose button has
 * just gone down, so table order decides: A and B together play B's cue.
 */
#include "input/haptics.h"

#include <array>

#include "input/n64_buttons.h"

namespace vorn::input {

namespace {

constexpr std::array<HapticCue, 3> cues = {{
    {button_b, 22, 170},
    {button_a, 12, 90},
    {button_start, 12, 90},
}};

constexpr double pulse_spacing_seconds = 0.06;

}  // namespace

std::span<const HapticCue> haptic_cues() { return cues; }

HapticPulse select_haptic(HapticTracker& tracker, int32_t buttons, bool pointer_driven, double now_seconds) {
    const int32_t previous = tracker.buttons;
    // Stored before the checks, so a press that comes too soon after a pulse is dropped, not
    // played late.
    tracker.buttons = buttons;
    const auto pressed_now = static_cast<uint32_t>(buttons & ~previous);
    if (!pointer_driven || pressed_now == 0 || now_seconds - tracker.last_pulse < pulse_spacing_seconds) {
        return {};
    }
    for (const HapticCue& cue : cues) {
        if ((pressed_now & cue.buttons) != 0) {
            tracker.last_pulse = now_seconds;
            return {cue.duration, cue.strength, true};
        }
    }
    return {};
}

}  // namespace vorn::input

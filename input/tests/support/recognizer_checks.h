// Checks on a gesture recognizer's state shared by the recognizer tests.
#pragma once

#include <cmath>

#include "input/gestures/gesture_recognizer.h"

namespace vorn::input::test_support {

// Nothing pending: what reset leaves behind.
inline bool idle(const GestureRecognizer& r) {
    return r.actions.empty() && r.contacts.empty() && !r.steer_target && !r.current && !r.panel_open &&
           !r.last_target && !r.drag && !r.pending_press && r.cooldown_until == 0 && !r.settled && !r.two_finger &&
           !r.nudge && r.rest_until == 0 && !r.moved_at && !r.pan_request && !r.pan_hold && !r.menu_click &&
           !r.menu_hover && !r.motion && !r.minimap && !r.minimap_jump.valid && !r.element_press &&
           !r.element_hover && !r.double_tap_candidate && !r.sequence;
}

// The buttons the recognizer may give player 1 from pointer gestures.
inline bool gesture_buttons(int32_t buttons) {
    return buttons == 0 || buttons == static_cast<int32_t>(button_a) || buttons == static_cast<int32_t>(button_b) ||
           buttons == static_cast<int32_t>(button_r) || buttons == static_cast<int32_t>(button_a | button_r);
}

inline bool bounded_stick(const ControllerState& state) {
    return std::isfinite(state.stick_x) && std::isfinite(state.stick_y) &&
           std::hypot(state.stick_x, state.stick_y) <= 1 + 1e-9;
}

}  // namespace vorn::input::test_support

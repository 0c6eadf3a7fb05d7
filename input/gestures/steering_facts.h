// What the input controller reads of the gesture recognizer each frame to
// decide whether the session may place the guest cursor directly, or pick
// what lies under a pan: a plain snapshot, so the controller's rules never
// reach into the recognizer's shared records.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "input/gestures/gesture_recognizer.h"
#include "input/point.h"

namespace vorn::input {

struct SteeringFacts {
    // Anything that owns the cursor by itself: a menu click, a pan by
    // pointer, a two-finger gesture, the open controller panel, a sequence.
    bool menu_click = false;
    // The menu click still has work to do (a held pointer, a step being
    // pressed, an item to walk to, a message to confirm, a game point).
    bool menu_click_active = false;
    bool pan_active = false;
    bool two_finger = false;
    bool panel_open = false;
    bool sequence = false;

    bool pending_press = false;
    // A mouse B press holds back placements for the last target until this field.
    std::optional<double> pending_order_until;
    double cooldown_until = 0;

    // The action being played and its target.
    std::optional<Point> current_target;
    // Source of the action the cursor is steered to, when it follows one.
    std::optional<uint8_t> steered_source;
    bool drag = false;
    bool drag_holding = false;  // A is held along the drag
    uint8_t drag_source = 0;
    std::vector<uint8_t> queued_sources;
    bool contacts_empty = true;

    std::optional<Point> last_target;
    uint8_t last_target_source = 0;

    // The pointer point of a pan whose camera target is fixed, and the same
    // for a two-finger gesture.
    std::optional<Point> pan_target;
    std::optional<Point> two_finger_target;
};

SteeringFacts steering_facts(const GestureRecognizer& gestures, double now);

// The recognizer holds a menu click that still has work to do at field now.
bool menu_click_active(const GestureRecognizer& gestures, double now);

}  // namespace vorn::input

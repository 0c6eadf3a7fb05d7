/*
 * Keeps the recognizer's queue of cursor commands and its return to idle. A queued action is
 * shared: the queue, current, the last target and the double-tap candidate may point at the same
 * object, so remove_action clears each of those that matches. Timed presses and step sequences do
 * not join the queue; they reset the recognizer first and then install their own record with an
 * end field.
 */
#include "input/gestures/gesture_recognizer.h"

#include <algorithm>
#include <utility>

#include "input/gestures/game_image.h"

namespace vorn::input {

namespace {

// Timed presses (controller panel buttons) last this many fields.
constexpr double press_fields = 8;

}  // namespace

bool GestureRecognizer::queue_action(double x, double y, uint32_t buttons, bool drag_start, bool select,
                                     uint8_t source) {
    // A full queue (8 waiting) or a point such as x = 320 is refused before any state but the
    // notice changes.
    if (actions.size() >= max_actions || !inside_game_image(x, y)) {
        notice = "Input queue full or point outside image";
        return false;
    }
    auto action = std::make_shared<Action>();
    // The target shares the action, so remove_action can drop both; it is set before the move
    // below empties the local pointer.
    last_target = LastTarget{x, y, source, action};
    action->x = x;
    action->y = y;
    action->buttons = buttons;
    action->drag = drag_start ? 1 : 0;
    action->select = select ? 1 : 0;
    action->source = source;
    actions.push_back(std::move(action));
    return true;
}

bool GestureRecognizer::set_last_target(double x, double y, uint8_t source) {
    if (!inside_game_image(x, y)) {
        return false;
    }
    last_target = LastTarget{x, y, source};
    return true;
}

void GestureRecognizer::remove_action(const std::shared_ptr<Action>& action) {
    // The argument may be one of the members cleared below.
    const std::shared_ptr<Action> removed = action;
    if (!removed) {
        return;
    }
    std::erase(actions, removed);
    if (current == removed) {
        current.reset();
        steer_target.reset();
        settled = false;
        nudge.reset();
        motion.reset();
    }
    if (double_tap_candidate == removed) {
        double_tap_candidate.reset();
    }
    // A target from set_last_target has no action and therefore survives, since removed is not
    // null here.
    if (last_target && last_target->action == removed) {
        last_target.reset();
    }
}

bool GestureRecognizer::handle_pointer(const std::string& pointer, int32_t phase, double x, double y,
                                       const GameView& view, bool order, bool is_touch) {
    return minimap_pointer(pointer, phase, x, y, view, order, is_touch) ||
           screen_pointer(pointer, phase, x, y, view, order, is_touch);
}

void GestureRecognizer::reset() {
    actions.clear();
    contacts.clear();
    steer_target.reset();
    current.reset();
    panel_open = false;
    last_target.reset();
    drag.reset();
    pending_press.reset();
    cooldown_until = 0;
    settled = false;
    two_finger.reset();
    nudge.reset();
    rest_until = 0;
    moved_at.reset();
    pan_request.reset();
    pan_hold.reset();
    menu_click.reset();
    menu_bounds.valid = false;
    menu_hover.reset();
    motion.reset();
    minimap.reset();
    minimap_jump.valid = false;
    element_press.reset();
    element_hover.reset();
    double_tap_candidate.reset();
    sequence.reset();
}

void GestureRecognizer::press_buttons(uint32_t buttons, double now) {
    // The reset comes first because it would otherwise erase the new press.
    reset();
    pending_press = PendingPress{buttons, now + press_fields, std::nullopt};
}

void GestureRecognizer::play_sequence(std::vector<SequenceStep> steps, double now) {
    reset();
    if (steps.empty()) {
        return;
    }
    // Read before steps is moved into the sequence, after which its front step can no longer be
    // relied on.
    const double first_end = now + steps.front().duration;
    sequence = StepSequence{std::move(steps), 0, first_end};
}

}  // namespace vorn::input

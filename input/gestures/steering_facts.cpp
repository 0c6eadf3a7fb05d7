/*
 * Copies the recognizer's state at one field into plain values, so later changes to the recognizer
 * leave a snapshot as it was. Records that may be absent become flags or empty optionals. The test
 * for a busy menu click can also be called alone, and the snapshot uses the same one.
 */
#include "input/gestures/steering_facts.h"

namespace vorn::input {

namespace {

bool menu_click_has_work(const UiState& click, double now) {
    // With nothing else pending, a click stays busy until release_until: at 100, field 99 counts
    // and field 100 does not.
    return click.pointer.has_value() || click.navigating || click.message_wait || click.game_point ||
           now < click.release_until;
}

// steer_pan sets both camera coordinates on its first frame with a valid camera; until then there
// is no target.
std::optional<Point> fixed_target(const PanAnchor& anchor, double x, double y) {
    if (!anchor.camera_x || !anchor.camera_y) return std::nullopt;
    return Point{x, y};
}

}  // namespace

bool menu_click_active(const GestureRecognizer& gestures, double now) {
    return gestures.menu_click && menu_click_has_work(*gestures.menu_click, now);
}

SteeringFacts steering_facts(const GestureRecognizer& gestures, double now) {
    SteeringFacts facts;
    facts.menu_click = gestures.menu_click != nullptr;
    facts.menu_click_active = menu_click_active(gestures, now);
    facts.pan_active = gestures.pan_request.has_value();
    facts.two_finger = gestures.two_finger.has_value();
    facts.panel_open = gestures.panel_open;
    facts.sequence = gestures.sequence.has_value();
    if (gestures.pending_press) {
        facts.pending_press = true;
        facts.pending_order_until = gestures.pending_press->order_until;
    }
    facts.cooldown_until = gestures.cooldown_until;
    if (gestures.current) facts.current_target = Point{gestures.current->x, gestures.current->y};
    if (const auto& action = gestures.steer_target.action()) facts.steered_source = action->source;
    if (gestures.drag) {
        facts.drag = true;
        facts.drag_holding = gestures.drag->holding != 0;
        facts.drag_source = gestures.drag->source;
    }
    for (const auto& action : gestures.actions) facts.queued_sources.push_back(action->source);
    facts.contacts_empty = gestures.contacts.empty();
    if (gestures.last_target) {
        facts.last_target = Point{gestures.last_target->x, gestures.last_target->y};
        facts.last_target_source = gestures.last_target->last_target_source;
    }
    if (gestures.pan_request) {
        facts.pan_target = fixed_target(gestures.pan_request->anchor, gestures.pan_request->x, gestures.pan_request->y);
    }
    if (gestures.two_finger) {
        const PanAnchor& anchor = gestures.two_finger->anchor;
        // Takes the point of the last steering frame, whereas the pan above reports its latest
        // pointer point.
        facts.two_finger_target = fixed_target(anchor, anchor.last_x, anchor.last_y);
    }
    return facts;
}

}  // namespace vorn::input

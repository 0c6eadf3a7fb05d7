// Player 1's direct cursor: when nothing else drives the guest's cursor,
// the session places it at the gesture's point instead of the stick steering
// it there, and a camera pan asks the guest to pick what lies under it. Also
// the minimap jump, which the session plays instead of any controller input.
#include <optional>

#include "input/gestures/edge_direction.h"
#include "input/gestures/gesture_recognizer.h"
#include "input/gestures/steering_facts.h"
#include "input/n64_buttons.h"
#include "shell/input_frame.h"
#include "input/game_view_json.h"
#include "shell/telemetry_text.h"

namespace vorn::shell {

namespace {

// A place for the guest's cursor; hover marks a resting point taken from the last target, not one
// a gesture is acting on.
struct DirectPoint {
    input::Point point;
    bool hover = false;
};

// Each source has its own switch, and a source other than mouse or touch is refused.
bool allows(uint8_t source, bool direct_mouse, bool direct_touch) {
    return (source == input::source_mouse && direct_mouse) || (source == input::source_touch && direct_touch);
}

bool on_edge(const input::Point& point) {
    const auto [ex, ey] = input::edge_direction(point.x, point.y);
    return ex != 0 || ey != 0;
}

}  // namespace

// Works from one snapshot of the gesture facts: chooses a point, offers it to the session, and on
// acceptance clears the stick so that the two do not both move the cursor. The camera pick is then
// handled separately.
void InputController::steer_cursor_directly(const Frame& frame, PlayerFrame& merge, input::ControllerState& state) {
    const input::SteeringFacts facts = input::steering_facts(model->gestures, frame.now);
    const auto allowed = [&](uint8_t source) { return allows(source, direct_mouse, direct_touch); };
    const bool other_input = frame.blocked || merge.device_active || merge.pad_active || merge.recipe_active;

    // The action point, else the hover point on the last target.
    const auto choose = [&]() -> std::optional<DirectPoint> {
        if (other_input) return std::nullopt;
        // These gestures own the cursor or the screen themselves, so neither an action point nor a
        // hover point is offered.
        if (facts.menu_click || facts.pan_active || facts.two_finger || facts.panel_open || facts.sequence) {
            return std::nullopt;
        }
        if (!facts.pending_press && frame.now >= facts.cooldown_until && facts.current_target) {
            const bool holding_drag = facts.drag && facts.drag_holding;
            const bool steered_allows = facts.steered_source && allowed(*facts.steered_source);
            // Either the steered source or a holding drag's source is enough; when neither is
            // allowed, control falls through to the hover rules below.
            if (steered_allows || (holding_drag && allowed(facts.drag_source))) {
                // A holding drag on an edge gives no point at all, not even a hover, which leaves
                // the stick as the caller set it.
                if (holding_drag && on_edge(*facts.current_target)) return std::nullopt;
                return DirectPoint{*facts.current_target, false};
            }
        }
        if (!facts.last_target || !allowed(facts.last_target_source)) return std::nullopt;
        // With no drag or steering under way, a queued action from a source that is not allowed
        // also rules out hovering.
        if (!facts.drag && !facts.steered_source) {
            for (const uint8_t source : facts.queued_sources) {
                if (!allowed(source)) return std::nullopt;
            }
        }
        // While contacts are down, only a target that came from touch may be hovered.
        if (!facts.contacts_empty && facts.last_target_source != input::source_touch) return std::nullopt;
        // A pending press holds hovering back until its deadline passes; without a deadline it
        // holds it back for as long as it is pending.
        if (facts.pending_press && (!facts.pending_order_until || frame.now < *facts.pending_order_until)) {
            return std::nullopt;
        }
        return DirectPoint{*facts.last_target, true};
    };
    const std::optional<DirectPoint> chosen = choose();

    std::optional<Point> request;
    if (chosen) request = Point{chosen->point.x, chosen->point.y};
    // The request is made even when empty, so the session learns that no point is wanted this
    // frame. It must stay the first operand, or the check on chosen would skip that call.
    if (native->request_direct_cursor(request, frame.now) && chosen) {
        state.stick_x = 0;
        state.stick_y = 0;
        // The motion state belongs to stick steering, which the direct placement has just
        // replaced.
        model->gestures.motion.reset();
        if (model->gestures.drag) model->gestures.drag->submitted = 1;
        merge.direct = true;
        if (chosen->hover && facts.last_target_source == input::source_mouse && !facts.pending_press &&
            frame.now >= facts.cooldown_until && state.buttons == 0) {
            // A mouse resting on an image edge pushes the camera.
            const auto [ex, ey] = input::edge_direction(chosen->point.x, chosen->point.y);
            // Half deflection along the edge direction, with y negated: an edge of (1, 0) gives a
            // stick of (0.5, 0) with Z held. The earlier test for no buttons keeps Z from joining
            // another press.
            state.stick_x = ex * 0.5;
            state.stick_y = -ey * 0.5;
            if (ex != 0 || ey != 0) state.buttons = static_cast<int32_t>(input::button_z);
        }
    }

    std::optional<Point> pick;
    bool pick_allowed = false;
    // A pan target wins over a two-finger one. The first depends on the mouse switch, the second
    // on the touch switch.
    if (facts.pan_target) {
        pick = Point{facts.pan_target->x, facts.pan_target->y};
        pick_allowed = direct_mouse;
    } else if (facts.two_finger_target) {
        pick = Point{facts.two_finger_target->x, facts.two_finger_target->y};
        pick_allowed = direct_touch;
    }
    if (pick && !other_input && pick_allowed) {
        if (native->request_cursor_pick(pick, frame.now)) {
            model->gestures.pan_hold.reset();
            merge.direct = true;
        }
    } else {
        // Reached without a target and also when one exists but may not be used, so an empty
        // request replaces the pick in both cases.
        native->request_cursor_pick(std::nullopt, frame.now);
    }
}

// A jump takes the whole frame: once it is handed over, the controller state is cleared whether or
// not the session accepted it.
void InputController::hand_over_minimap_jump(const Frame& frame, PlayerFrame& merge, input::ControllerState& state) {
    if (frame.blocked) state = {};
    // Taken before the checks below, so the recognizer is asked even on frames where other input
    // prevents the jump.
    const input::MinimapJump jump = model->gestures.take_minimap_jump(frame.view);
    if (!jump.valid || frame.blocked || merge.device_active || merge.recipe_active || merge.pad_active) return;
    const bool accepted = native->request_minimap_jump(jump.x, jump.y, jump.context.value_or(-1), jump.cursor_field);
    if (debug_input()) {
        const input::GameView& view = frame.view;
        log_line("minimap", {{"field", json_number(frame.now)},
                             {"source_field", json_number(jump.cursor_field)},
                             {"x", json_number(jump.x)},
                             {"y", json_number(jump.y)},
                             {"accepted", accepted},
                             {"cursor_x", json_number(view.cursor_x)},
                             {"cursor_y", json_number(view.cursor_y)},
                             {"camera_x", json_number(view.camera_x)},
                             {"camera_y", json_number(view.camera_y)}});
        // Remembers the frame and the jump count from before this jump, as a baseline to compare
        // later views with.
        if (accepted) minimap_probe = MinimapProbe{frame.now, view.minimap_jumps};
    }
    state = {};
    merge.recipe_active = false;
}

}  // namespace vorn::shell

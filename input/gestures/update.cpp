// Once per frame: plays whatever the recognizer holds (a menu click, a timed
// press, a button sequence, a pan, and above all the queued actions) as
// player 1's controller state, steering the game cursor to each action's
// point and pressing its buttons once the cursor has settled there.
#include <cmath>
#include <utility>

#include "input/gestures/game_image.h"
#include "input/gestures/gesture_recognizer.h"

namespace vorn::input {

namespace {

// A press that starts in field f is held from f to f + 7, because its end is f + 8 and the test is
// now < end. The cooldown then runs up to f + 16.
constexpr double press_fields = 8;
constexpr double cooldown_fields = 8;
constexpr double long_press_fields = 30;
// An action is cancelled above this age, a released drag as soon as it reaches its own limit:
// counted from field 100, the action ends at 461 and the drag at 460.
constexpr double action_timeout_fields = 360;
constexpr double drag_timeout_fields = 360;
// The cursor has arrived within this many units on each axis.
constexpr double arrival_tolerance = 1.5;
constexpr double nudge_push_fields = 4;
constexpr double nudge_rest_fields = 8;
// After a mouse B, no direct cursor placement for this many fields.
constexpr double order_fields = 6;

ControllerState pressing(uint32_t buttons) { return {static_cast<int32_t>(buttons), 0, 0}; }
ControllerState steering(uint32_t buttons, Stick stick) { return {static_cast<int32_t>(buttons), stick.x, stick.y}; }

// The bound is inclusive, and a NaN on either side counts as not near.
bool near(double a, double b) { return std::fabs(a - b) <= arrival_tolerance; }

}  // namespace

// The returns are an order of priority: a stage that has something to play, or a reason to wait,
// keeps the later ones from running in that call. The action queue moves on when none of them
// returns first.
ControllerState GestureRecognizer::update(const GameView& view, bool blocked) {
    const double now = view.fields;
    if (blocked || !enabled) {
        reset();
        return {};
    }
    // A minimap press or a waiting jump holds everything else back.
    if (minimap || minimap_jump.valid) {
        // A waiting jump is given up once the game mode or the minimap is gone; a minimap press is
        // left alone. This call stays neutral even if it has just dropped the jump.
        if (view.ui_mode != "game" || !view.minimap) {
            minimap_jump.valid = false;
        }
        return {};
    }
    if (const std::optional<ControllerState> menu = advance_menu(view)) {
        return *menu;
    }
    if (pending_press) {
        if (now < pending_press->until) {
            return pressing(pending_press->buttons);
        }
        // With no sequence running, control falls through to the cooldown test below, so the
        // buttons go up in this same call.
        pending_press.reset();
        cooldown_until = now + cooldown_fields;
    }
    if (sequence) {
        return advance_sequence(view);
    }
    if (now < cooldown_until) {
        return {};
    }
    if (view.shows_other_ui()) {
        drop_for_other_ui();
        return {};
    }
    if (view.width && !(*view.width == game_image_width && view.height == game_image_height)) {
        leave_for_other_screen(now);
        return {};
    }
    if (pan_request || (two_finger && two_finger->moved)) {
        return steer_pans(view);
    }
    // Two fingers that have not moved may still turn into a pan, so queued actions wait.
    if (two_finger) {
        return {};
    }
    return steer_actions(view);
}

ControllerState GestureRecognizer::advance_sequence(const GameView& view) {
    const double now = view.fields;
    // A stale mode report does not interrupt the sequence. The cooldown and the notice are set
    // after reset(), so they stand whatever it clears.
    if (view.ui_mode != "game" && ui_fresh(view)) {
        reset();
        cooldown_until = now + cooldown_fields;
        notice = "Same-type selection interrupted";
        return {};
    }
    while (!(now < sequence->step_end)) {
        // Steps of no duration are skipped.
        if (++sequence->index >= sequence->steps.size()) {
            sequence.reset();
            cooldown_until = now + cooldown_fields;
            return {};
        }
        // Counted from now, not from the old end, so a late call delays the remaining steps
        // instead of cutting them short. Steps of 4, 8 and 6 fields begun at f cover f to f + 3, f
        // + 4 to f + 11 and f + 12 to f + 17.
        sequence->step_end = now + sequence->steps[sequence->index].duration;
    }
    return pressing(sequence->steps[sequence->index].buttons);
}

// Contacts are dropped too, so a finger already down cannot grow into a long press here;
// leave_for_other_screen keeps them for exactly that purpose.
void GestureRecognizer::drop_for_other_ui() {
    actions.clear();
    steer_target.reset();
    current.reset();
    drag.reset();
    last_target.reset();
    pan_request.reset();
    two_finger.reset();
    nudge.reset();
    contacts.clear();
    double_tap_candidate.reset();
}

void GestureRecognizer::leave_for_other_screen(double now) {
    // Tested before the clearing below, which would otherwise hide that a gesture was under way.
    if (!actions.empty() || current || drag || last_target || two_finger || pan_request) {
        notice = "Map gestures need the one-player screen; long-press for controller commands";
    }
    actions.clear();
    current.reset();
    steer_target.reset();
    last_target.reset();
    drag.reset();
    two_finger.reset();
    pan_request.reset();
    nudge.reset();
    pan_hold.reset();
    double_tap_candidate.reset();
    motion.reset();
    open_panel_for_long_presses(now);
}

// Returns true for as long as a contact is old enough, even if the panel was open already; the
// flags change just on the call that opens it. A finger down since field 3 counts from field 33.
bool GestureRecognizer::open_panel_for_long_presses(double now) {
    bool long_press = false;
    for (const auto& [pointer, contact] : contacts) {
        if (now - contact->start_field >= long_press_fields) {
            long_press = true;
            if (!panel_open) {
                panel_open = true;
                panel_press_held = true;
            }
        }
    }
    return long_press;
}

ControllerState GestureRecognizer::steer_pans(const GameView& view) {
    if (!cursor_fresh(view)) {
        pan_hold.reset();
        return {};
    }
    if (pan_request) {
        return steer_pan(pan_request->anchor, pan_request->x, pan_request->y, view);
    }
    if (contacts.size() != 2) {
        return {};
    }
    // The pan follows the midpoint of the two contacts: x of 100 and 150 gives 125.
    double x = 0;
    double y = 0;
    for (const auto& [pointer, contact] : contacts) {
        x += contact->x / 2;
        y += contact->y / 2;
    }
    return steer_pan(two_finger->anchor, x, y, view);
}

ControllerState GestureRecognizer::steer_actions(const GameView& view) {
    const double now = view.fields;
    const double cf = view.cursor_field.value_or(0);
    // A drag keeps a resting finger from opening the panel. Dropping last_target stops the cursor
    // from steering back to it later.
    if (!contacts.empty() && !drag && open_panel_for_long_presses(now)) {
        last_target.reset();
    }
    if (panel_open) {
        return {};
    }
    if (drag && drag->released && now - drag->released_at >= drag_timeout_fields) {
        reset();
        cooldown_until = now + cooldown_fields;
        notice = "Cursor did not reach point; selection cancelled";
        return {};
    }
    const bool holding = drag && drag->holding;
    // A new action waits until the current one is done and no drag holds A. Clearing settled makes
    // it prove its own arrival instead of inheriting the last one's.
    if (!current && !holding && !actions.empty()) {
        current = std::move(actions.front());
        actions.pop_front();
        current->started_at = now;
        settled = false;
        steer_target.follow(current);
    }
    if (current && !action_still_valid(current, view)) {
        return {};
    }
    if (holding && steer_target.drag() != drag) {
        steer_target.follow(drag);
    }
    // Carried into the steering and waiting returns below, since letting go of A for one field
    // would end the selection early.
    const uint32_t held = holding ? button_a : 0;
    Point target;
    if (steer_target) {
        target = steer_target.point();
    } else if (last_target) {
        target = {last_target->x, last_target->y};
    } else {
        return pressing(held);
    }
    // Tested before the freshness check, so an action also times out while cursor reports are
    // missing.
    if (current && now - current->started_at.value_or(now) > action_timeout_fields) {
        reset();
        notice = "Cursor did not reach point; action cancelled";
        return {};
    }
    if (!cursor_fresh(view)) {
        if (holding) {
            reset();
            notice = "Cursor feedback lost; selection cancelled";
        }
        return {};
    }
    // A submitted drag ends on a late enough cursor sample alone, without arrival, because the
    // game may no longer follow the stick.
    if (holding && drag->released && drag->submitted && cf > drag->released_at + settle_fields) {
        finish_drag(now);
        return {};
    }
    // With nothing to press, the cursor just keeps following the last target. Leftover nudge state
    // is cleared so it cannot delay the next action.
    if (!drag && !current && last_target) {
        nudge.reset();
        rest_until = 0;
        const bool mouse = last_target->last_target_source == source_mouse;
        return steering(0, mouse ? steer_cursor(view, target.x, target.y, mouse_speed_cap, mouse_lead,
                                                mouse_lead_per_field)
                                 : steer_cursor(view, target.x, target.y, speed_cap, lead, lead_per_field));
    }
    const std::optional<double>& divisor = view.cursor_divisor;
    if (divisor && std::isfinite(*divisor) && *divisor > 0) {
        // Speed mode: a new stick every field.
        nudge.reset();
        rest_until = 0;
        const Stick stick = steer_cursor(view, target.x, target.y, speed_cap, lead, lead_per_field);
        // Outside the tolerance the call ends here, so in speed mode arrive() is reached with the
        // cursor already on the point. A zero stick leaves moved_at as it was.
        if (!near(target.x, view.cursor_x) || !near(target.y, view.cursor_y)) {
            settled = false;
            if (stick != Stick{}) {
                moved_at = now;
            }
            return steering(held, stick);
        }
    } else {
        // Nudge mode: pushes and rests.
        motion.reset();
        // A push begun at f lasts to f + 3, then rest_until becomes f + 12 and arrive() waits
        // until that field before it judges the position again.
        if (nudge) {
            if (now < nudge->until) {
                return {static_cast<int32_t>(held), nudge->stick_x, nudge->stick_y};
            }
            nudge.reset();
            rest_until = now + nudge_rest_fields;
        }
    }
    return arrive(view, target, held);
}

ControllerState GestureRecognizer::arrive(const GameView& view, Point target, uint32_t held) {
    const double now = view.fields;
    const double cf = view.cursor_field.value_or(0);
    if (now < rest_until) {
        return pressing(held);
    }
    const double ex = target.x - view.cursor_x;
    const double ey = target.y - view.cursor_y;
    if (!near(target.x, view.cursor_x) || !near(target.y, view.cursor_y)) {
        settled = false;
        // Stick y is negated because a target at a larger y lies further down the image. The cap
        // below keeps the direction: (0.8, 0.8) has length 1.13 and becomes about (0.71, 0.71).
        Stick push{stick_for_distance(ex), -stick_for_distance(ey)};
        const double length = std::hypot(push.x, push.y);
        if (length > 1) {
            push = {push.x / length, push.y / length};
        }
        nudge = StickHold{push.x, push.y, now + nudge_push_fields};
        return steering(held, push);
    }
    // Press only once a sample newer than the arrival, and newer than the
    // last stick movement by more than settle_fields, shows the cursor there.
    if (!settled) {
        settled = true;
        settled_field = cf;
        return pressing(held);
    }
    // One report can be seen in several calls, so a later sample is required. If settle_fields is
    // 2 and the stick last moved at 30, cf 32 still waits and cf 33 may pass.
    if (settled_field >= cf || (moved_at && cf <= *moved_at + settle_fields)) {
        return pressing(held);
    }
    if (drag && drag->holding) {
        if (drag->released) {
            finish_drag(now);
            return {};
        }
        return pressing(button_a);  // the end point is held until the finger lifts
    }
    if (!current) {
        return pressing(held);
    }
    // Readiness comes first because the pick check may rewrite the action's buttons or steps.
    // While either refuses, the action stays current and its timeout goes on.
    if (!action_ready(current, now, view) || !pick_allows_press(*current, view)) {
        return {};
    }
    return complete(now, held);
}

// The game may want a cursor pick before a selection: the pick at the
// action's point tells which button the game takes for what is under it.
bool GestureRecognizer::pick_allows_press(Action& action, const GameView& view) const {
    if (!(action.select || action.same_type) || !view.pick_required) {
        return true;
    }
    const std::optional<CursorPick>& pick = view.cursor_pick;
    // The pick must be fresh, from the current context, within 1.5 units of the action and exactly
    // A or exactly B; anything else makes the action wait.
    const bool usable = view.ui_mode == "game" && ui_fresh(view) && pick && view.ui_context &&
                        *view.ui_context == pick->context && std::isfinite(pick->x) && std::isfinite(pick->y) &&
                        near(pick->x, action.x) && near(pick->y, action.y) &&
                        (pick->buttons == button_a || pick->buttons == button_b);
    if (!usable) {
        return false;
    }
    if (action.select) {
        action.buttons = static_cast<uint32_t>(pick->buttons);
    } else if (pick->target_selected) {
        action.buttons = 0;
        action.steps = std::vector<SequenceStep>{{button_r, 4}, {button_a | button_r, 8}, {button_r, 6}};
    }
    return true;
}

ControllerState GestureRecognizer::complete(double now, uint32_t held) {
    // Kept here: play_sequence resets the recognizer.
    const std::shared_ptr<Action> action = std::move(current);
    current.reset();
    steer_target.reset();
    // Steps win over a drag, and a drag over plain buttons. An empty step list falls through to
    // those.
    if (action->steps && !action->steps->empty()) {
        const uint32_t first = action->steps->front().buttons;
        play_sequence(*action->steps, now);
        return pressing(first);
    }
    if (action->drag && drag) {
        // A goes down at the start point; from the next call the steering heads for the drag's own
        // point with A held.
        drag->holding = 1;
        steer_target.follow(drag);
        return pressing(button_a);
    }
    // An action without buttons is done on arrival, with no press and no cooldown.
    if (action->buttons == 0) {
        return pressing(held);
    }
    std::optional<double> order_until;
    if (action->source == source_mouse && action->buttons == button_b) {
        order_until = now + order_fields;
    }
    pending_press = PendingPress{action->buttons, now + press_fields, order_until};
    return pressing(action->buttons);
}

void GestureRecognizer::finish_drag(double now) {
    // last_target goes as well, so the cursor is not steered back to it after the cooldown.
    drag.reset();
    steer_target.reset();
    last_target.reset();
    cooldown_until = now + cooldown_fields;
}

}  // namespace vorn::input

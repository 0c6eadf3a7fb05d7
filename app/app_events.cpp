/*
 * Routes platform events through one switch to small handlers that update the shared AppState and
 * build shell actions. Keys, buttons and axes are mapped to action names, and pointer positions
 * are converted before they are sent. These actions meet in offer, which settles the controller
 * that handles them. A gamepad must first be added and given a slot before its buttons and axes
 * have any effect. Window changes bypass offer and go straight to the input controller and, for
 * focus and minimise changes, to the native side.
 */
#include "app/app_events.h"

#include <string_view>

#include "app/input_tables.h"
#include "app/pointer_position.h"
#include "platform/display.h"
#include "platform/log.h"

namespace vorn::app {
namespace {

using platform::AppResult;
using platform::Event;
using platform::EventType;

// Offers the event to the touch controller, then (when declined and allowed)
// to the input controller.
void offer(AppState& state, shell::ActionEvent& event, bool input_may_see) {
    if (state.touch_controller->handle_action(event)) {
        return;
    }
    if (input_may_see) {
        state.input_controller->handle_action(event);
    }
}

// The kinds are 0 focus lost, 1 focus gained, 2 minimized, 3 restored and 4 pixel size changed, as
// passed by handle_event. A size change is no lifecycle event, and only minimizing and restoring
// stamp the time.
void window_change(AppState& state, int kind, bool lifecycle, bool stamp) {
    state.input_controller->window_event(kind);
    if (lifecycle) {
        state.native->lifecycle_event(kind);
    }
    if (stamp) {
        state.lifecycle_stamp.store(platform::ticks_ns());
    }
}

void mouse_leave(AppState& state) {
    state.input.hover.reset();
    auto& target = state.input.gestures.last_target;
    // A target set by another source, such as a finger, must survive the mouse leaving the window.
    if (target && target->last_target_source == input::source_mouse) {
        target.reset();
    }
}

void key_event(AppState& state, const platform::KeyEvent& key) {
    // Dropping repeats makes a held key give one press and, when let go, one release.
    if (key.repeat) {
        return;
    }
    for (const KeyRow& row : key_table()) {
        if (row.scancode == key.scancode) {
            // The loop goes on after a match, so a scancode listed in several rows triggers all of
            // their actions.
            dispatch_action(state, std::string(row.action), key.down, std::nullopt, std::nullopt);
        }
    }
}

PointerPosition mouse_at(AppState& state, const platform::MouseEvent& mouse) {
    const auto [width, height] = state.presentation.output_size();
    return mouse_position(mouse.x, mouse.y, state.window->pixel_density(), width, height);
}

void position_event(AppState& state, const PointerPosition& at, std::optional<std::string> action, bool pressed,
                    bool released) {
    shell::ActionEvent event;
    event.action = std::move(action);
    event.pressed = pressed;
    event.released = released;
    event.x = at.x;
    event.y = at.y;
    event.pixel_x = at.pixel_x;
    event.pixel_y = at.pixel_y;
    // Plain mouse motion carries no action name, so it stops at the touch controller even when
    // that declines it.
    const bool named = event.action.has_value();
    offer(state, event, named);
}

void mouse_button(AppState& state, const platform::MouseEvent& mouse) {
    std::string action;
    switch (mouse.button) {
        case platform::mouse_button_left: action = "touch_mouse"; break;
        case platform::mouse_button_middle: action = "pointer_pan"; break;
        case platform::mouse_button_right: action = "pointer_order"; break;
        default: return;
    }
    position_event(state, mouse_at(state, mouse), action, mouse.down, !mouse.down);
}

void finger_event(AppState& state, const Event& event) {
    int width = 0;
    int height = 0;
    state.window->size(width, height);
    const auto [output_width, output_height] = state.presentation.output_size();
    const PointerPosition at = finger_position(event.finger.x, event.finger.y, width, height,
                                               state.window->pixel_density(), output_width, output_height);
    shell::TouchPoint point;
    point.id = std::to_string(event.finger.finger_id);
    // Motion sets neither began nor ended; a canceled finger ends like a lifted one, so its touch
    // does not stay open.
    point.began = event.type == EventType::finger_down;
    point.ended = event.type == EventType::finger_up || event.type == EventType::finger_canceled;
    point.x = at.x;
    point.y = at.y;
    point.pixel_x = at.pixel_x;
    point.pixel_y = at.pixel_y;
    shell::ActionEvent action;
    action.action = "touch_multi";
    action.touches.push_back(std::move(point));
    offer(state, action, true);
}

void gamepad_added(AppState& state, uint32_t id) {
    // A second added event for an open pad must not take another slot.
    if (state.gamepads.contains(id)) {
        return;
    }
    bool taken[2] = {false, false};
    for (const auto& [other, pad] : state.gamepads) {
        taken[pad.slot] = true;
    }
    // Takes the lowest free slot: with pads in 0 and 1, removing the first lets the next pad
    // become 0 again, while the other keeps 1.
    const int32_t slot = !taken[0] ? 0 : !taken[1] ? 1 : -1;
    if (slot < 0) {
        return;  // at most two players
    }
    std::unique_ptr<platform::Gamepad> pad = platform::Gamepad::open(id);
    if (!pad) {
        return;
    }
    // Stored before the action is sent, so the pad is already in the map when a controller handles
    // "connected".
    state.gamepads[id] = OpenGamepad{slot, std::move(pad)};
    dispatch_action(state, "connected", true, slot, std::nullopt);
}

void gamepad_removed(AppState& state, uint32_t id) {
    const auto found = state.gamepads.find(id);
    if (found == state.gamepads.end()) {
        return;
    }
    // Copied first, because erasing the entry invalidates found.
    const int32_t slot = found->second.slot;
    state.gamepads.erase(found);  // closes the pad
    // Forgets the slot's axis values so that the next pad in it starts from 0. A leftover 0.9
    // would make that pad's first push past 0.5 look like an update instead of a press.
    std::erase_if(state.held_axes, [slot](const auto& entry) { return entry.first.first == slot; });
    dispatch_action(state, "disconnected", true, slot, std::nullopt);
}

const OpenGamepad* open_gamepad(const AppState& state, uint32_t id) {
    const auto found = state.gamepads.find(id);
    return found == state.gamepads.end() ? nullptr : &found->second;
}

void gamepad_button(AppState& state, const platform::GamepadEvent& gamepad) {
    const OpenGamepad* pad = open_gamepad(state, gamepad.which);
    const auto action = gamepad_button_action(gamepad.button);
    // Buttons without an action are ignored, and so are pads that were never opened, such as a
    // third one.
    if (pad != nullptr && action) {
        dispatch_action(state, std::string(*action), gamepad.down, pad->slot, std::nullopt);
    }
}

void gamepad_axis(AppState& state, const platform::GamepadEvent& gamepad) {
    const OpenGamepad* pad = open_gamepad(state, gamepad.which);
    if (pad == nullptr) {
        return;
    }
    const int32_t slot = pad->slot;
    // A raw value of -32768 gives slightly less than -1, hence the clamp below.
    double v = gamepad.value / 32767.0;
    if (v < -1.0) {
        v = -1.0;
    }
    for (const AxisRow& row : axis_table()) {
        if (row.axis != gamepad.axis) {
            continue;
        }
        // Both directions of the axis are reported on each event. A value of -0.6 sends 0.6 to the
        // negative action and 0.0 to the positive one, so a stick that jumps from one side to the
        // other still releases the side it left. Rows without a negative action report just the
        // positive one.
        if (v < 0) {
            if (row.negative) {
                dispatch_axis_action(state, slot, std::string(*row.negative), -v);
            }
            dispatch_axis_action(state, slot, std::string(row.positive), 0.0);
        } else {
            if (row.negative) {
                dispatch_axis_action(state, slot, std::string(*row.negative), 0.0);
            }
            dispatch_axis_action(state, slot, std::string(row.positive), v);
        }
    }
}

// The display went away under the program: it ends as when its window is
// closed (the game stopped in order, its save kept), with exit code 1.
AppResult display_lost() {
    const std::string name = platform::display_name();
    const std::string display = name.empty() ? "the display" : "the X display \"" + name + "\"";
    log::error("Display lost: %s went away (its server ended or the desktop session closed); vorn-app stops the game, "
               "keeps its save and ends.",
               display.c_str());
    return AppResult::failure;
}

// Another program destroyed the window (a window manager that misbehaves, a
// tool): the program ends as when the display is lost.
AppResult window_destroyed() {
    log::error("Window lost: another program destroyed the window of vorn-app; vorn-app stops the game, keeps its "
               "save and ends.");
    return AppResult::failure;
}

}  // namespace

void dispatch_action(AppState& state, const std::string& action, bool pressed, std::optional<int32_t> gamepad,
                     std::optional<double> value) {
    shell::ActionEvent event;
    event.action = action;
    event.pressed = pressed;
    event.released = !pressed;
    event.value = value;
    event.gamepad = gamepad;
    offer(state, event, true);
}

void dispatch_axis_action(AppState& state, int32_t slot, const std::string& action, double value) {
    // The value is kept per slot and action; a missing entry is created as 0.0, which counts as
    // released.
    double& held = state.held_axes[{slot, action}];
    const double previous = held;
    shell::ActionEvent event;
    event.action = action;
    event.gamepad = slot;
    // The sequence 0.3, 0.7, 0.9, 0.0 gives an update, a press, an update and a release. Falling
    // back to 0.3 does not release, but rising past 0.5 again from there sends another press. A
    // second 0.0 is an update with value 0, not a second release.
    if (previous <= 0.5 && value > 0.5) {
        event.pressed = true;
        event.value = value;
    } else if (value == 0.0 && previous != 0.0) {
        event.released = true;
    } else {
        event.value = value;
    }
    // Stored before the offer, so the next event compares with the right value even if a
    // controller throws.
    held = value;
    offer(state, event, true);
}

// Cases that end the program return at once; the others break out to the common continue result.
// Unknown event types are ignored.
AppResult handle_event(AppState& state, const Event& event) {
    switch (event.type) {
        case EventType::quit:
        case EventType::terminating: return AppResult::success;
        case EventType::window_focus_lost: window_change(state, 0, true, false); break;
        case EventType::window_focus_gained: window_change(state, 1, true, false); break;
        case EventType::window_minimized: window_change(state, 2, true, true); break;
        case EventType::window_restored: window_change(state, 3, true, true); break;
        case EventType::window_pixel_size_changed: window_change(state, 4, false, false); break;
        case EventType::window_mouse_leave: mouse_leave(state); break;
        case EventType::key_down:
        case EventType::key_up: key_event(state, event.key); break;
        case EventType::mouse_motion: {
            const PointerPosition at = mouse_at(state, event.mouse);
            // Hover is set before the motion is offered, so the touch controller runs with the new
            // position already in place.
            state.input.hover = input::Point{at.x, at.y};
            position_event(state, at, std::nullopt, false, false);
            break;
        }
        case EventType::mouse_button_down:
        case EventType::mouse_button_up: mouse_button(state, event.mouse); break;
        case EventType::gamepad_added: gamepad_added(state, event.gamepad.which); break;
        case EventType::gamepad_removed: gamepad_removed(state, event.gamepad.which); break;
        case EventType::gamepad_button_down:
        case EventType::gamepad_button_up: gamepad_button(state, event.gamepad); break;
        case EventType::gamepad_axis_motion: gamepad_axis(state, event.gamepad); break;
        case EventType::finger_down:
        case EventType::finger_up:
        case EventType::finger_motion:
        case EventType::finger_canceled: finger_event(state, event); break;
        // Just leaves a mark in the state; no rendering work is done while the event is handled.
        case EventType::render_device_reset: state.render_reset_pending = true; break;
        case EventType::display_lost: return display_lost();
        case EventType::window_destroyed: return window_destroyed();
        default: break;
    }
    return AppResult::continue_running;
}

}  // namespace vorn::app

// The touch controller as the first receiver of input events: the on-screen
// controller's command keys, then fingers and the mouse, to the on-screen
// controller while it is shown and to the game image otherwise. Once a
// finger has been seen, the mouse is left to the input controller, so that
// a touchscreen's synthesized mouse events never double a touch.
#include <array>
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "input/game_view_json.h"
#include "input/pointer_phase.h"
#include "shell/setting_table.h"
#include "shell/touch_controller.h"
#include "shell/touch_surface.h"

namespace vorn::shell {

namespace {

// The editing keys that change the selected control's size and opacity.
struct LayoutAdjustment {
    std::string_view action;
    double size;
    double opacity;
};

constexpr std::array<LayoutAdjustment, 4> layout_adjustments = {{
    {"touch_larger", 0.01, 0},
    {"touch_smaller", -0.01, 0},
    {"touch_opacity_up", 0, 0.05},
    {"touch_opacity_down", 0, -0.05},
}};

const char* phase_name(int32_t phase) {
    switch (phase) {
        case input::phase_down:
            return "down";
        case input::phase_up:
            return "up";
        default:
            return "move";
    }
}

// One finger of a "touch_multi" event as an event of its own.
ActionEvent finger_event(const TouchPoint& point) {
    ActionEvent event;
    event.pressed = point.began;
    event.released = point.ended;
    event.x = point.x;
    event.y = point.y;
    event.pixel_x = point.pixel_x;
    event.pixel_y = point.pixel_y;
    return event;
}

bool is_mouse_button(const std::string& action) {
    return action == "touch_mouse" || action == "pointer_order" || action == "pointer_pan";
}

}  // namespace

int32_t event_phase(const ActionEvent& event) {
    if (event.released) return input::phase_up;
    return event.pressed ? input::phase_down : input::phase_move;
}

bool TouchController::handle_action(const ActionEvent& event) {
    if (event.pressed && event.action && play_command(*event.action)) return true;
    const input::GameView view = native->game_view();
    const bool blocked = view.paused || !view.running || !view.input_active.value_or(true);
    model->pad.set_suspended(blocked);
    if (model->pad.active()) return pad_pointer(event, view);
    if (blocked) {
        model->gestures.reset();
        return false;
    }
    return game_pointer(event, view);
}

bool TouchController::play_command(const std::string& action) {
    input::TouchPad& pad = model->pad;
    if (action == "touch_toggle") {
        pad.visible = !pad.visible;
        pad.release_all();
        model->gestures.reset();
        return true;
    }
    if (action == "touch_edit") {
        if (!pad.active()) return false;
        // A layout that could not be saved keeps the user in editing, so
        // that nothing of the edit is lost silently.
        if (pad.editing && !save_layout()) return true;
        pad.set_editing(!pad.editing);
        return true;
    }
    if (action == "touch_player") {
        pad.player = 3 - pad.player;
        pad.release_all();
        return true;
    }
    if (!pad.editing) return false;
    for (const LayoutAdjustment& adjustment : layout_adjustments) {
        if (action == adjustment.action) {
            pad.adjust_selected(adjustment.size, adjustment.opacity);
            return true;
        }
    }
    if (action == "touch_reset") {
        pad.layout = input::make_touch_layout(nullptr);
        pad.release_all();
        return true;
    }
    return false;
}

bool TouchController::pad_pointer(const ActionEvent& event, const input::GameView& view) {
    input::TouchPad& pad = model->pad;
    if (!event.action || *event.action == "touch_mouse") {
        return !pad.touch_seen && pad_touch("mouse", event, view);
    }
    if (*event.action != "touch_multi") return false;
    if (!pad.touch_seen) {
        pad.touch_seen = true;
        pad.release_all();
    }
    bool consumed = false;
    for (const TouchPoint& point : event.touches) {
        const bool took = pad_touch(point.id, finger_event(point), view);
        consumed = consumed || took;
    }
    return consumed;
}

bool TouchController::game_pointer(const ActionEvent& event, const input::GameView& view) {
    input::GestureRecognizer& gestures = model->gestures;
    if (!event.action || is_mouse_button(*event.action)) {
        return !model->pad.touch_seen && route_pointer(event.action, "mouse", event, false, view);
    }
    if (*event.action == "pointer_commands") {
        if (!event.pressed) return false;
        // A key press has no release for the panel to swallow. The panel is
        // drawn and hit-tested at fixed places, so the pointer's last target
        // needs no keeping as its position.
        gestures.reset();
        gestures.panel_press_held = false;
        gestures.panel_open = true;
        return true;
    }
    if (*event.action != "touch_multi") return false;
    if (!model->pad.touch_seen) {
        model->pad.touch_seen = true;
        gestures.reset();
    }
    bool consumed = false;
    for (const TouchPoint& point : event.touches) {
        const bool took = route_pointer(event.action, point.id, finger_event(point), true, view);
        consumed = consumed || took;
    }
    return consumed;
}

bool TouchController::pad_touch(const std::string& pointer, const ActionEvent& event, const input::GameView& view) {
    if (!event.x || !event.y) return false;
    input::TouchPad& pad = model->pad;
    const int32_t phase = event_phase(event);
    const TouchSurface surface = touch_surface(*settings);
    const input::Point point = surface.from_reference(*event.x, *event.y);
    const bool handled = pad.handle_touch(pointer, phase, point.x, point.y, view.fields, surface.width, surface.height);
    if (handled && read_on_off(*settings, Setting::debug_input) && native->debug_logging()) {
        const input::ControllerState state = pad.controller_state(view.fields, surface.width, surface.height);
        const nlohmann::json line = {{"id", pointer},
                                     {"phase", phase_name(phase)},
                                     {"buttons", static_cast<uint32_t>(state.buttons)},
                                     {"x", json_number(state.stick_x)},
                                     {"y", json_number(state.stick_y)},
                                     {"player", pad.player}};
        native->log_debug("VORN touch " + line.dump());
    }
    return handled;
}

}  // namespace vorn::shell

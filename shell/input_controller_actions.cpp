// Actions that the touch controller did not consume: gamepads, the input
// telemetry line, the device mapping, the user pause and, while no game
// runs, the launcher's keys and buttons that open the file dialogs.
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "shell/input_controller.h"
#include "shell/telemetry_text.h"

namespace vorn::shell {

namespace {

constexpr int32_t rom_button = 0;
constexpr int32_t module_button = 1;
constexpr auto error_kind = static_cast<int32_t>(NoticeKind::error);

// Fields that are false or absent are left out; the first assignment turns the null value into an
// object.
nlohmann::json action_json(const ActionEvent& event) {
    nlohmann::json object;  // stays null when nothing applies
    if (event.pressed) object["pressed"] = true;
    if (event.released) object["released"] = true;
    if (event.value) object["value"] = *event.value;
    if (event.gamepad) object["gamepad"] = *event.gamepad;
    return object;
}

// The first launcher button (in vector order) under a point; edges count.
std::optional<int32_t> launcher_hit(const input::InputModel& model, double x, double y) {
    for (const LauncherButton& button : model.launcher_buttons) {
        if (button.contains(x, y)) return button.button;
    }
    return std::nullopt;
}

}  // namespace

void InputController::handle_action(const std::string& action, const ActionEvent& event) {
    // The connection is recorded whether or not a game runs or takes input, because it comes
    // before those tests.
    if (event.gamepad && (action == "connected" || action == "disconnected")) {
        model->pad.set_gamepad_connected(*event.gamepad, action == "connected");
    }
    if (debug_input()) native->log_debug(telemetry_line("input " + action, action_json(event)));

    const input::GameView view = native->game_view();
    // An unset input_active counts as active. Only the device mapping depends on it; pause and the
    // launcher below do not.
    if (view.input_active.value_or(true)) {
        const input::DeviceEvent device_event{event.pressed, event.released, event.value, event.gamepad};
        devices.apply(action, device_event, view.fields, &view);
    }
    // The toggle starts from the last value given to set_paused, and without a running game the
    // action does nothing.
    if (action == "pause" && event.pressed && view.running) set_paused(!paused_by_key);

    // Only the pointer that made the choice can release it: after a press by touch "3", the end of
    // touch "4" changes nothing. Choices made by key start out released and skip this block.
    if (model->launcher_choice && !model->choice_released) {
        if (action == "touch_mouse" && event.released && model->choice_pointer == "mouse") {
            model->choice_released = true;
        } else if (action == "touch_multi") {
            for (const TouchPoint& touch : event.touches) {
                if (touch.ended && touch.id == model->choice_pointer) model->choice_released = true;
            }
        }
    }
    // Past this point only the launcher is served. The release tracking above has to come first so
    // that it still works once a game is running.
    if (view.running) return;

    if (action == "open_rom") {
        if (event.pressed) request_launcher_dialog(rom_button, "", true);
    } else if (action == "open_module") {
        // Readiness is asked for only on a press, and the key does nothing while module import is
        // not offered.
        if (event.pressed && native->launch_readiness().module_import_offered) {
            request_launcher_dialog(module_button, "", true);
        }
    } else if (action == "touch_mouse") {
        if (!event.pressed || !event.x || !event.y) return;
        if (const std::optional<int32_t> button = launcher_hit(*model, *event.x, *event.y)) {
            request_launcher_dialog(*button, "mouse", false);
        }
    } else if (action == "touch_multi") {
        // The first new touch that hits a button wins, and returning there keeps one event from
        // opening two dialogs.
        for (const TouchPoint& touch : event.touches) {
            if (!touch.began) continue;
            if (const std::optional<int32_t> button = launcher_hit(*model, touch.x, touch.y)) {
                request_launcher_dialog(*button, touch.id, false);
                return;
            }
        }
    }
}

// Records which button and pointer made the choice, and when on the controller's clock, before
// asking the native side for a file dialog. Keys pass an empty pointer and released as true, while
// pointer presses pass false and wait for handle_action to see the release.
void InputController::request_launcher_dialog(int32_t button, const std::string& pointer, bool released) {
    model->launcher_choice = button;
    model->choice_pointer = pointer;
    model->choice_released = released;
    model->choice_time = clock;
    // A returned text means failure: it becomes the error status and the choice is withdrawn. The
    // pointer and release fields keep their values, which handle_action ignores without a choice.
    const std::optional<std::string> error =
        button == rom_button ? native->choose_rom_file() : native->choose_module_file();
    if (error) {
        set_status(error_kind, *error);
        model->launcher_choice.reset();
    }
}

}  // namespace vorn::shell

/*
 * Keeps the pause state, the status line and the held inputs consistent when the window or the
 * game changes. set_paused writes one value to the controller, the model and the native side
 * together, so callers should not set those separately.
 */
#include "shell/input_controller.h"

#include <utility>

#include "shell/setting_table.h"

namespace vorn::shell {

InputController::InputController(input::InputModel* model, NativeApi* native, Settings* settings)
    : model(model), native(native), settings(settings) {}

bool InputController::debug_input() const { return read_on_off(*settings, Setting::debug_input); }

void InputController::set_paused(bool paused) {
    paused_by_key = paused;
    model->paused = paused;
    native->set_paused(paused);
}

void InputController::set_status(int32_t kind, std::string text) {
    model->status_kind = kind;
    model->status_text = std::move(text);
}

void InputController::window_event(int32_t kind) {
    constexpr int32_t focus_lost = 0;
    constexpr int32_t minimized = 2;
    constexpr int32_t resized = 4;
    if (kind != focus_lost && kind != minimized && kind != resized) return;
    // A resize keeps a pending launcher choice; losing focus or minimizing drops it. All three
    // release the held inputs.
    if (kind != resized) model->launcher_choice.reset();
    devices.clear();
    model->pad.release_all();
    model->gestures.reset();
}

void InputController::stop() {
    native->set_game_image_rect(input::GameImageRect{});
    model->pad.release_all();
    model->gestures.reset();
}

}  // namespace vorn::shell

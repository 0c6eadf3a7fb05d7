// Shut-down: every step is skipped when its object does not exist, so a
// partly built state from a failed start-up is torn down the same way.
#include <memory>

#include "app/app_callbacks.h"
#include "app/app_state.h"
#include "desktop/platform_services.h"

namespace vorn::app {

void app_quit(void* userdata, platform::AppResult) {
    std::unique_ptr<AppState> state(static_cast<AppState*>(userdata));
    if (!state) {
        return;
    }
    // The state is destroyed (members in reverse order) also when a step throws.
    platform::remove_event_watch(lifecycle_watch, state.get());
    if (state->touch_controller) {
        state->touch_controller->stop();
    }
    if (state->input_controller) {
        state->input_controller->stop();
    }
    if (state->native) {
        state->native->shutdown();
    }
    while (!state->gamepads.empty()) {
        state->gamepads.erase(state->gamepads.begin());  // closed in joystick-id order
    }
    desktop::set_dialog_parent(nullptr);
    state->presentation.shutdown();
    state->window.reset();
}

}  // namespace vorn::app

/*
 * Fills one fixed, centred text item from the current game view: the constructor sets its layout
 * once, and each update replaces only the text.
 */
#include "shell/pause_overlay.h"

#include "shell/reference_space.h"

namespace vorn::shell {

PauseOverlay::PauseOverlay(input::InputModel* model, NativeApi* native) : model(model), native(native) {
    banner.kind = desktop::overlay_text;
    banner.visible = true;
    banner.x = reference_width / 2;
    banner.y = reference_height / 2;
    banner.width = 840;
    banner.height = 600;
    banner.rotation = 0;
    banner.text_size = 1;
    banner.color = {1, 1, 1, 1};
    banner.wrap = true;
}

void PauseOverlay::update() {
    const input::GameView view = native->game_view();
    if (!(view.presented > 0)) {
        banner.text.clear();
    } else if (!view.error.empty()) {
        // A failure outranks a pause, so its message shows even while the session is paused.
        banner.text = view.error;
    } else if (view.running && view.paused) {
        // The key hint appears only for a pause the model itself reports.
        banner.text = model->paused ? "Paused \u2014 press P to resume" : "Paused";
    } else {
        banner.text.clear();
    }
}

}  // namespace vorn::shell

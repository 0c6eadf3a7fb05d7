// The pause banner: one wrapped text in the middle of the screen, drawn by
// the presentation above the other overlay layers, that tells the user why
// the game stands still (the session's failure, or a pause and how to end
// it). Empty, and so not drawn, before the game's first frame and while it
// runs. Main thread only.
#pragma once

#include "gfx/presentation/overlay_item.h"
#include "input/input_model.h"
#include "shell/native_api.h"

namespace vorn::shell {

class PauseOverlay {
public:
    // The two pointers are not owned and must outlive the overlay.
    PauseOverlay(input::InputModel* model, NativeApi* native);

    // Sets the banner's text from this frame's game view.
    void update();

    desktop::OverlayItem banner;
    input::InputModel* model;
    NativeApi* native;
};

}  // namespace vorn::shell

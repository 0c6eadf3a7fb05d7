// The full-window screen shown from start-up until the game presents its
// first frame: what the application still needs, the status and error texts
// of loading, building and importing, and the buttons that open the file
// dialogs. The panel never acts on clicks itself: it publishes its buttons'
// hit areas in the input model, where the input controller tests clicks
// against them, and only shows which button is hovered or pressed. Once the
// game has presented a frame the panel empties itself for good. Main thread
// only.
#pragma once

#include <vector>

#include "gfx/presentation/overlay_item.h"
#include "input/input_model.h"
#include "shell/native_api.h"

namespace vorn::shell {

class LauncherPanel {
public:
    LauncherPanel(input::InputModel* model, NativeApi* native, bool has_icon)
        : model(model), native(native), has_icon(has_icon) {}

    // Rebuilds the items and the model's launcher buttons from this frame's
    // status, readiness, window size, hover and pending click; once per frame,
    // after the input, touch and pause controllers.
    void update();

    std::vector<desktop::OverlayItem> items;  // the panel layer the presentation draws
    input::InputModel* model;                 // not owned
    NativeApi* native;                        // not owned
    bool has_icon;                            // the presentation loaded the launcher icon
    bool dismissed = false;                   // set after the first presented frame, never cleared
};

}  // namespace vorn::shell

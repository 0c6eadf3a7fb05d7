// The input controller over the real input model with a recording
// NativeApi: the settings come from "key=value" text, the on-screen
// controller is hidden (as it is without "vorn.touch_pad") and each frame
// runs the update on the view the test gives.
#pragma once

#include <string>

#include "input/input_model.h"
#include "shell/input_controller.h"
#include "shell/settings.h"
#include "shell/tests/support/recording_native.h"

namespace vorn::shell::testing {

inline constexpr double frame_seconds = 1.0 / 60;

struct InputRig {
    explicit InputRig(const std::string& settings_text = "") {
        settings.parse_text(settings_text);
        model.pad.visible = false;
    }

    void frame(const input::GameView& view, double dt = frame_seconds) {
        native.view = view;
        controller.update(dt);
    }

    input::InputModel model;
    RecordingNative native;
    Settings settings;
    InputController controller{&model, &native, &settings};
};

}  // namespace vorn::shell::testing

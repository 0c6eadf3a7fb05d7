// What one frame of the input controller's update works with, shared by the
// files that make up the update.
#pragma once

#include "input/game_view.h"
#include "shell/input_controller.h"

namespace vorn::shell {

struct InputController::Frame {
    input::GameView view;
    double now = 0;  // the view's field count
    // Nothing reaches the guest: the view is paused, not running, or input is off.
    bool blocked = false;
};

// Which sources made one player's state this frame.
struct InputController::PlayerFrame {
    bool device_active = false;
    bool pad_active = false;
    bool gesture_used = false;
    bool recipe_active = false;
    bool direct = false;
};

// The view's state in which nothing may reach the guest.
inline bool input_blocked(const input::GameView& view) {
    return view.paused || !view.running || !view.input_active.value_or(true);
}

}  // namespace vorn::shell

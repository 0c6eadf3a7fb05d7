// The one object through which the application's input code shares state:
// the gesture recognizer, the on-screen controller and the status fields that the shell's controllers
// write and the launcher, the HUD and the pause overlay read. It is built
// once in place and reached through plain pointers, so it is never copied or
// moved. Main thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "input/gestures/gesture_recognizer.h"
#include "input/launcher_button.h"
#include "input/point.h"
#include "input/touch_pad.h"

namespace vorn::input {

struct InputModel {
    GestureRecognizer gestures;
    TouchPad pad;
    int32_t status_kind = 0;  // 0 a plain message, 1 a status, 2 an error
    std::string status_text;
    // An error of the game for the touch HUD's notice line, handed over once
    // frames are shown (the launcher is gone); the touch controller takes it.
    std::string notice;
    std::vector<vorn::shell::LauncherButton> launcher_buttons;
    std::optional<Point> hover;  // mouse in the 960 x 720 reference space
    std::optional<int32_t> launcher_choice;  // the launcher button being pressed
    bool choice_released = false;
    std::string choice_pointer;  // "mouse" or the finger id
    double choice_time = 0;      // input controller clock, seconds
    bool paused = false;         // the user pause

    InputModel() = default;
    InputModel(const InputModel&) = delete;
    InputModel& operator=(const InputModel&) = delete;
};

}  // namespace vorn::input

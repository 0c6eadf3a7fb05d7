// One input event as the application host builds it from a platform event:
// offered to the touch controller first and, when not consumed, to the input
// controller. Pointer positions are in the 960 x 720 reference space with the
// origin at the bottom left, and in window pixels.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vorn::shell {

// One finger of a "touch_multi" event.
struct TouchPoint {
    std::string id;  // the finger's id as decimal text
    bool began = false;
    bool ended = false;  // up or cancelled
    double x = 0;
    double y = 0;
    std::optional<double> pixel_x;
    std::optional<double> pixel_y;
};

struct ActionEvent {
    std::optional<std::string> action;  // "a", "pause", "open_rom", "touch_mouse", "touch_multi", "connected", ...
    bool pressed = false;
    bool released = false;
    std::optional<double> value;     // analog value of an axis action
    std::optional<int32_t> gamepad;  // the host's gamepad slot (0 or 1); absent for keyboard, mouse and touch
    std::optional<double> x;
    std::optional<double> y;
    std::optional<double> pixel_x;
    std::optional<double> pixel_y;
    std::vector<TouchPoint> touches;  // the fingers of a "touch_multi" event
};

}  // namespace vorn::shell

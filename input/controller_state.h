// One player's N64 controller as the game reads it: the button mask and the
// stick, each stick axis in [-1, 1] with y pointing up.
#pragma once

#include <cstdint>

#include "input/n64_buttons.h"

namespace vorn::input {

struct ControllerState {
    int32_t buttons = 0;
    double stick_x = 0;
    double stick_y = 0;

    bool operator==(const ControllerState&) const = default;
};

}  // namespace vorn::input

// The controller panel: six buttons that press N64 buttons for the player
// when pointer gestures cannot reach a guest menu (continue, back and the
// four menu directions). It opens on a long press or the "pointer_commands"
// key; the touch controller hit-tests a release against it and the touch HUD
// draws it, both at the fixed places below in the 960 x 720 reference space
// (origin bottom left).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "input/n64_buttons.h"
#include "input/point.h"

namespace vorn::shell {

struct CommandButton {
    const char* label;
    uint32_t buttons;  // N64 mask
};

// In panel order: three columns (left to right) of two rows (upper first).
inline constexpr std::array<CommandButton, 6> command_buttons = {{
    {"Continue (A)", input::button_a},
    {"Menu up", input::button_dpad_up},
    {"Back (B)", input::button_b},
    {"Menu left", input::button_dpad_left},
    {"Menu down", input::button_dpad_down},
    {"Menu right", input::button_dpad_right},
}};

// A button's drawn size, which is also its hit box.
inline constexpr double command_button_width = 120;
inline constexpr double command_button_height = 46;

// The centre of button i: columns 126 apart and rows 52 apart around the
// middle of the screen.
input::Point command_button_centre(size_t index);

// The button whose box holds the point, edges included: the column first
// (left to right), then the row (upper first); nothing on a miss.
std::optional<size_t> command_button_at(double x, double y);

}  // namespace vorn::shell

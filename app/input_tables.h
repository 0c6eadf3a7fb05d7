// The fixed tables that name platform inputs as shell actions: keyboard
// scancodes, gamepad buttons and gamepad axes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "platform/events.h"

namespace vorn::app {

struct KeyRow {
    uint32_t scancode;
    std::string_view action;
};

struct AxisRow {
    platform::GamepadAxis axis;
    std::optional<std::string_view> negative;  // none for a trigger
    std::string_view positive;
};

// Scanned in order; a key may match several rows. The last row is R.
std::span<const KeyRow> key_table();
// The action of a gamepad button; nothing for buttons the game has no use for.
std::optional<std::string_view> gamepad_button_action(platform::GamepadButton button);
std::span<const AxisRow> axis_table();

}  // namespace vorn::app

// The named device actions that press N64 buttons. The stick names "left",
// "right", "up" and "down" are not buttons and are not in the table.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace vorn::input {

struct ButtonName {
    std::string_view name;
    uint64_t buttons = 0;
};

// The 16 rows, in their fixed order.
std::span<const ButtonName> button_names();

// The row of a name, or null for a name outside the table.
const ButtonName* find_button_name(std::string_view name);

}  // namespace vorn::input

/*
 * Maps action names to N64 button masks through one constant table, which is handed out whole for
 * scanning or searched by name.
 */
#include "input/button_names.h"

#include <array>

#include "input/n64_buttons.h"

namespace vorn::input {

namespace {

// Names are distinct, so a lookup has at most one match, but three names share button_b.
constexpr std::array<ButtonName, 16> table = {{
    {"a", button_a},
    {"b", button_b},
    {"escape_back", button_b},
    {"android_back", button_b},
    {"start", button_start},
    {"z", button_z},
    {"l", button_l},
    {"r", button_r},
    {"cup", button_c_up},
    {"cdown", button_c_down},
    {"cleft", button_c_left},
    {"cright", button_c_right},
    {"dup", button_dpad_up},
    {"ddown", button_dpad_down},
    {"dleft", button_dpad_left},
    {"dright", button_dpad_right},
}};

}  // namespace

// The table has static storage, so this span and the row pointers below stay valid for the whole
// run.
std::span<const ButtonName> button_names() { return table; }

const ButtonName* find_button_name(std::string_view name) {
    for (const ButtonName& row : table) {
        if (row.name == name) {
            return &row;
        }
    }
    return nullptr;
}

}  // namespace vorn::input

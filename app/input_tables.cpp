/*
 * Maps keys, gamepad buttons and axes to the shell's action names, so that different devices end
 * in the same action: the D key and the left stick pushed right both give "right". The tables are
 * constant and the lookups keep no state.
 */
#include "app/input_tables.h"

namespace vorn::app {
namespace {

// Keyboard scancodes (USB usage numbers; AC Back from the platform layer,
// since its number differs between SDL versions).
namespace key {
// Letters count up in alphabetical order from a = 4, so z is 4 + 25 = 29.
constexpr uint32_t a = 4, c = 6, d = 7, e = 8, i = 12, j = 13, k = 14, l = 15, m = 16, o = 18, p = 19, q = 20,
                   r = 21, s = 22, w = 26, x = 27, z = 29;
constexpr uint32_t enter = 40, escape = 41, tab = 43, minus = 45, equals = 46, left_bracket = 47,
                   right_bracket = 48;
constexpr uint32_t f3 = 60, f4 = 61, f6 = 63;
constexpr uint32_t right = 79, left = 80, down = 81, up = 82;
constexpr uint32_t keypad_plus = 87, keypad_enter = 88;
constexpr uint32_t ac_back = platform::scancode_ac_back;
}  // namespace key

// The left column names the physical key, the right one the action, and the two often differ:
// key::a steers "left", while the action "a" sits on key::x. Two keys may share an action, as both
// Enter keys do with "start".
constexpr KeyRow keys[] = {
    {key::x, "a"},
    {key::c, "b"},
    {key::escape, "escape_back"},
    {key::ac_back, "android_back"},
    {key::enter, "start"},
    {key::keypad_enter, "start"},
    {key::z, "z"},
    {key::q, "l"},
    {key::e, "r"},
    {key::i, "cup"},
    {key::k, "cdown"},
    {key::j, "cleft"},
    {key::l, "cright"},
    {key::left, "dleft"},
    {key::keypad_plus, "touch_larger"},
    {key::left_bracket, "touch_opacity_down"},
    {key::tab, "pointer_commands"},
    {key::right, "dright"},
    {key::up, "dup"},
    {key::down, "ddown"},
    {key::a, "left"},
    {key::d, "right"},
    {key::w, "up"},
    {key::s, "down"},
    {key::p, "pause"},
    {key::o, "open_rom"},
    {key::m, "open_module"},
    {key::f3, "touch_toggle"},
    {key::f4, "touch_edit"},
    {key::f6, "touch_player"},
    {key::equals, "touch_larger"},
    {key::minus, "touch_smaller"},
    {key::right_bracket, "touch_opacity_up"},
    {key::r, "touch_reset"},
};

using platform::GamepadAxis;
// Each row gives the action for negative deflection, then for positive. Vertical axes grow
// downwards, so a stick pushed up reads negative and gives "up" or "cup". A trigger rests at zero
// and only goes positive.
constexpr AxisRow axes[] = {
    {GamepadAxis::left_x, "left", "right"},
    {GamepadAxis::left_y, "up", "down"},
    {GamepadAxis::right_x, "cleft", "cright"},
    {GamepadAxis::right_y, "cup", "cdown"},
    {GamepadAxis::left_trigger, std::nullopt, "z"},
};

}  // namespace

// The span views an array with static storage, so it stays valid for the whole run.
std::span<const KeyRow> key_table() { return keys; }

std::span<const AxisRow> axis_table() { return axes; }

// "z" has no button here: on a gamepad it comes from the left trigger's axis row.
std::optional<std::string_view> gamepad_button_action(platform::GamepadButton button) {
    using platform::GamepadButton;
    switch (button) {
        case GamepadButton::south: return "a";
        case GamepadButton::east: return "b";
        case GamepadButton::start: return "start";
        case GamepadButton::left_shoulder: return "l";
        case GamepadButton::right_shoulder: return "r";
        case GamepadButton::dpad_up: return "dup";
        case GamepadButton::dpad_down: return "ddown";
        case GamepadButton::dpad_left: return "dleft";
        case GamepadButton::dpad_right: return "dright";
        default: return std::nullopt;
    }
}

}  // namespace vorn::app

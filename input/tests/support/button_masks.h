// The controller buttons as the signed masks that the tests' scripts and
// expected button states are written with.
#pragma once

#include <cstdint>

#include "input/n64_buttons.h"

namespace vorn::input::test_support {

inline constexpr auto A = static_cast<int32_t>(button_a);
inline constexpr auto B = static_cast<int32_t>(button_b);
inline constexpr auto R = static_cast<int32_t>(button_r);
inline constexpr auto Z = static_cast<int32_t>(button_z);
inline constexpr auto START = static_cast<int32_t>(button_start);
inline constexpr auto UP = static_cast<int32_t>(button_dpad_up);
inline constexpr auto DOWN = static_cast<int32_t>(button_dpad_down);
inline constexpr auto LEFT = static_cast<int32_t>(button_dpad_left);
inline constexpr auto RIGHT = static_cast<int32_t>(button_dpad_right);

}  // namespace vorn::input::test_support

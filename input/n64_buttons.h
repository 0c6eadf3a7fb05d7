// The N64 controller's button bits, as every input component writes them.
#pragma once

#include <cstdint>

namespace vorn::input {

// Each constant is a single bit, so buttons combine with |: A and R together are 0x8010.
inline constexpr uint32_t button_a = 0x8000;
inline constexpr uint32_t button_b = 0x4000;
inline constexpr uint32_t button_z = 0x2000;
inline constexpr uint32_t button_start = 0x1000;
inline constexpr uint32_t button_dpad_up = 0x0800;
inline constexpr uint32_t button_dpad_down = 0x0400;
inline constexpr uint32_t button_dpad_left = 0x0200;
inline constexpr uint32_t button_dpad_right = 0x0100;
// Bits 0x0080 and 0x0040 have no constant here, hence the jump from 0x0100 to 0x0020.
inline constexpr uint32_t button_l = 0x0020;
inline constexpr uint32_t button_r = 0x0010;
inline constexpr uint32_t button_c_up = 0x0008;
inline constexpr uint32_t button_c_down = 0x0004;
inline constexpr uint32_t button_c_left = 0x0002;
inline constexpr uint32_t button_c_right = 0x0001;

}  // namespace vorn::input

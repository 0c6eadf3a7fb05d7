// The phases of a pointer event as every input component receives them.
#pragma once

#include <cstdint>

namespace vorn::input {

inline constexpr int32_t phase_down = 0;
inline constexpr int32_t phase_move = 1;
inline constexpr int32_t phase_up = 2;
inline constexpr int32_t phase_cancel = 3;

}  // namespace vorn::input

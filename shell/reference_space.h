// The 960 x 720 reference space in which input events, the on-screen
// controller and the overlay layers are laid out (origin at the bottom left,
// y up); the presentation scales it to the window.
#pragma once

namespace vorn::shell {

inline constexpr double reference_width = 960;
inline constexpr double reference_height = 720;

}  // namespace vorn::shell

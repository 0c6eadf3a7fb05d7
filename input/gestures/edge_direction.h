// Which edges of the 320 x 240 game image a point touches: the direction in
// which the map would scroll for a pointer held there.
#pragma once

#include <cstdint>
#include <utility>

namespace vorn::input {

// dx is -1 within 2 units of the left edge, +1 from 318 on, else 0; dy
// likewise for the top and bottom edges.
std::pair<int32_t, int32_t> edge_direction(double x, double y);

}  // namespace vorn::input

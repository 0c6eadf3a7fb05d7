// Where the game image lies in the window, as fractions of the window size
// with the origin at the bottom left, while the game screen is shown and
// nothing covers it; the platform cursor is hidden over it.
#pragma once

#include "input/game_view.h"

namespace vorn::input {

struct GameImageRect {
    double x0 = 0;
    double y0 = 0;
    double x1 = 0;
    double y1 = 0;
    bool valid = false;  // invalid means all zero
};

// covered: something lies over the image (the on-screen controller is active
// or the controller panel is open).
GameImageRect game_image_rect(const GameView& view, double window_width, double window_height, bool covered);

}  // namespace vorn::input

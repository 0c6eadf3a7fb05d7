// Window points (pixels, origin bottom left, y up) to guest image pixels
// (origin top left, y down). A coordinate k stands for the centre of pixel k
// on both sides.
#pragma once

#include "input/viewport.h"

namespace vorn::input {

struct ImagePoint {
    double x = 0;  // may be fractional
    double y = 0;
    bool valid = false;  // an invalid point has x = y = 0
};

// No bounds check. Invalid for an invalid viewport or one of zero width or
// height.
ImagePoint window_to_image(const Viewport& viewport, double wx, double wy);

// Invalid outside the viewport (its left and bottom edges are inside, its
// right and top edges outside); the result lies in [0, source size).
ImagePoint window_to_image_inside(const Viewport& viewport, double wx, double wy);

// The image point for the nearest window point inside the viewport.
ImagePoint window_to_image_clamped(const Viewport& viewport, double wx, double wy);

}  // namespace vorn::input

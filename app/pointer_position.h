// Pointer positions as the shell takes them: in render pixels and in the
// 960 x 720 reference space, both with the origin at the bottom left.
#pragma once

namespace vorn::app {

struct PointerPosition {
    double x = 0;  // reference space
    double y = 0;
    double pixel_x = 0;  // render pixels
    double pixel_y = 0;
};

// A mouse position in window points; density is pixels per point and
// output_width/height the render output size (0 leaves that reference axis at 0).
PointerPosition mouse_position(float x, float y, double density, double output_width, double output_height);

// A finger position normalised 0 to 1 over a window of window_width x
// window_height points.
PointerPosition finger_position(float x, float y, int window_width, int window_height, float density,
                                double output_width, double output_height);

}  // namespace vorn::app

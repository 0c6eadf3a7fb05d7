// Fitting the guest image into the window: the largest whole-pixel rectangle
// of the image's aspect, centred, in window pixels with the origin at the
// bottom left.
#pragma once

namespace vorn::input {

struct Viewport {
    double x = 0;  // offset from the window's left and bottom edge
    double y = 0;
    double width = 0;
    double height = 0;
    double source_width = 0;  // the image size that was fitted
    double source_height = 0;
    bool valid = false;  // false (and everything 0) when a size was not positive
};

Viewport fit_viewport(double window_width, double window_height, double image_width, double image_height);

}  // namespace vorn::input

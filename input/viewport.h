// Fitting the guest image into the window: the largest rectangle of the
// image's aspect ratio, in whole pixels, centred, with its offsets counted
// from the window's left and bottom edges.
#pragma once

namespace vorn::input {

struct Viewport {
    double x = 0;  // offset from the window's left edge, whole pixels
    double y = 0;  // offset from the window's bottom edge, whole pixels
    double width = 0;
    double height = 0;
    double source_width = 0;  // the image size that was fitted
    double source_height = 0;
    bool valid = false;  // false when any size was not positive (all else 0)
};

Viewport fit_viewport(double window_width, double window_height, double image_width, double image_height);

}  // namespace vorn::input

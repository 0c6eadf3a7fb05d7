#include "input/viewport.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace vorn::input {

namespace {

// Sizes are whole pixels; anything larger than this is clamped to it, so that
// the products below stay exact in 64 bits.
constexpr int64_t largest_size = int64_t{1} << 30;

// The whole pixels of a window side.
int64_t window_pixels(double size) {
    return static_cast<int64_t>(std::min(std::floor(size), static_cast<double>(largest_size)));
}

// An image side rounded to whole pixels, at least one.
int64_t image_pixels(double size) {
    return size >= static_cast<double>(largest_size) ? largest_size : std::max<int64_t>(1, std::llround(size));
}

}  // namespace

Viewport fit_viewport(double window_width, double window_height, double image_width, double image_height) {
    // Written as "not above zero" so that NaN sizes are refused as well.
    if (!(window_width > 0) || !(window_height > 0) || !(image_width > 0) || !(image_height > 0)) {
        return {};
    }
    // The largest rectangle of the image's aspect ratio, in integers: a
    // floating-point scale such as 965 / 240 can land just below a whole row.
    const int64_t ww = window_pixels(window_width);
    const int64_t wh = window_pixels(window_height);
    const int64_t iw = image_pixels(image_width);
    const int64_t ih = image_pixels(image_height);
    int64_t width = ww;
    int64_t height = wh;
    if (ww * ih <= wh * iw) {
        height = ww * ih / iw;  // as wide as the window
    } else {
        width = wh * iw / ih;  // as high as the window
    }
    Viewport viewport;
    viewport.width = static_cast<double>(width);
    viewport.height = static_cast<double>(height);
    viewport.x = static_cast<double>((ww - width) / 2);
    viewport.y = static_cast<double>((wh - height) / 2);
    viewport.source_width = image_width;
    viewport.source_height = image_height;
    viewport.valid = true;
    return viewport;
}

}  // namespace vorn::input

#include "input/viewport.h"

#include <algorithm>
#include <cmath>

namespace vorn::input {

Viewport fit_viewport(double window_width, double window_height, double image_width, double image_height) {
    if (window_width <= 0 || window_height <= 0 || image_width <= 0 || image_height <= 0) {
        return {};
    }
    const double scale = std::min(window_height / image_height, window_width / image_width);
    Viewport viewport;
    viewport.width = std::floor(image_width * scale);
    viewport.height = std::floor(image_height * scale);
    viewport.x = std::floor((window_width - viewport.width) / 2);
    viewport.y = std::floor((window_height - viewport.height) / 2);
    viewport.source_width = image_width;
    viewport.source_height = image_height;
    viewport.valid = true;
    return viewport;
}

}  // namespace vorn::input

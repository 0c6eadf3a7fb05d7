/*
 * Scales window points to source pixels and flips y. One variant refuses points off the viewport,
 * the other first pulls them to its edge; both share one mapping and clamp its result.
 */
#include "input/image_mapping.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vorn::input {

namespace {

// The largest double under value, which keeps the upper bound exclusive after a clamp.
double below(double value) { return std::nextafter(value, -std::numeric_limits<double>::infinity()); }

bool inside(const Viewport& viewport, double wx, double wy) {
    return wx >= viewport.x && wy >= viewport.y && wx < viewport.x + viewport.width &&
           wy < viewport.y + viewport.height;
}

// The mapping, each coordinate then clamped to [0, source size).
ImagePoint clamped_into_image(const Viewport& viewport, double wx, double wy) {
    ImagePoint point = window_to_image(viewport, wx, wy);
    if (point.valid) {
        point.x = std::min(std::max(0.0, point.x), below(viewport.source_width));
        point.y = std::min(std::max(0.0, point.y), below(viewport.source_height));
    }
    return point;
}

}  // namespace

ImagePoint window_to_image(const Viewport& viewport, double wx, double wy) {
    // A viewport of zero width or height (a window one pixel high) has no
    // scale to map with.
    if (!viewport.valid || !(viewport.width > 0) || !(viewport.height > 0)) {
        return {};
    }
    // The half shifts go from pixel centre to edge and back. Drawing 320 pixels 640 wide, wx 0 at
    // viewport x 0 gives 0.5 * 320 / 640 - 0.5 = -0.25, which the clamping variants raise to 0.
    const double x = (wx - viewport.x + 0.5) * viewport.source_width / viewport.width - 0.5;
    const double y =
        viewport.source_height - 0.5 - (wy - viewport.y + 0.5) * viewport.source_height / viewport.height;
    return {x, y, true};
}

ImagePoint window_to_image_inside(const Viewport& viewport, double wx, double wy) {
    if (!viewport.valid || !inside(viewport, wx, wy)) {
        return {};
    }
    return clamped_into_image(viewport, wx, wy);
}

ImagePoint window_to_image_clamped(const Viewport& viewport, double wx, double wy) {
    if (!viewport.valid) {
        return {};
    }
    const double x = std::min(std::max(viewport.x, wx), below(viewport.x + viewport.width));
    const double y = std::min(std::max(viewport.y, wy), below(viewport.y + viewport.height));
    // In a viewport of zero size the clamp lands just below its edge, so this test rejects it.
    if (!inside(viewport, x, y)) {
        return {};
    }
    return clamped_into_image(viewport, x, y);
}

}  // namespace vorn::input

/*
 * Classifies each coordinate separately against its own image dimension, so a corner gives two
 * non-zero components and points beyond the image count as edges.
 */
#include "input/gestures/edge_direction.h"

#include "input/gestures/game_image.h"

namespace vorn::input {

namespace {

constexpr double edge_band = 2;

int32_t edge(double position, double size) {
    if (position < edge_band) {
        return -1;
    }
    return position >= size - edge_band ? 1 : 0;
}

}  // namespace

std::pair<int32_t, int32_t> edge_direction(double x, double y) {
    return {edge(x, game_image_width), edge(y, game_image_height)};
}

}  // namespace vorn::input

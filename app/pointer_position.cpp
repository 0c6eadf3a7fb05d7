/*
 * Turns mouse and finger positions, which count down from the top, into bottom-left ones: scaled
 * to render pixels, flipped, then rescaled to the reference space.
 */
#include "app/pointer_position.h"

namespace vorn::app {
namespace {

PointerPosition from_pixels(double pixel_x, double pixel_y, double output_width, double output_height) {
    PointerPosition position;
    position.pixel_x = pixel_x;
    position.pixel_y = pixel_y;
    // The check avoids a division by zero; the pixel fields keep their values even then.
    position.x = output_width <= 0 ? 0.0 : pixel_x * 960.0 / output_width;
    position.y = output_height <= 0 ? 0.0 : pixel_y * 720.0 / output_height;
    return position;
}

}  // namespace

PointerPosition mouse_position(float x, float y, double density, double output_width, double output_height) {
    // At density 2 and output height 1440, y = 100 is pixel 1440 - 200 = 1240, or 620 in reference
    // space.
    return from_pixels(x * density, output_height - y * density, output_width, output_height);
}

PointerPosition finger_position(float x, float y, int window_width, int window_height, float density,
                                double output_width, double output_height) {
    // Single precision, as the platform reports fingers.
    const float pixel_x = x * static_cast<float>(window_width) * density;
    const float pixel_y = y * static_cast<float>(window_height) * density;
    return from_pixels(pixel_x, output_height - pixel_y, output_width, output_height);
}

}  // namespace vorn::app

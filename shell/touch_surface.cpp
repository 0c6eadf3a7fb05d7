/*
 * Scales points between the reference space and the touch surface, each axis on its own, with the
 * surface's size read from the settings.
 */
#include "shell/touch_surface.h"

#include "shell/reference_space.h"
#include "shell/setting_table.h"

namespace vorn::shell {

input::Point TouchSurface::from_reference(double x, double y) const {
    return {x * width / reference_width, y * height / reference_height};
}

// Divides by the surface's size, so neither side may be zero.
input::Point TouchSurface::to_reference(double x, double y) const {
    return {x * reference_width / width, y * reference_height / height};
}

TouchSurface touch_surface(const Settings& settings) {
    return {read_number(settings, Setting::display_width), read_number(settings, Setting::display_height)};
}

}  // namespace vorn::shell

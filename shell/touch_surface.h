// The surface the on-screen controller lives on: its controls are placed,
// hit and read there, so that a finger and the stick it deflects are
// measured in one space. Its size is the "display.width" x "display.height"
// setting; pointer events arrive in the reference space and are scaled onto
// it, and the HUD scales the controls back to draw them.
#pragma once

#include "input/point.h"
#include "shell/settings.h"

namespace vorn::shell {

struct TouchSurface {
    double width = 0;
    double height = 0;

    // A point of the reference space on this surface, and back.
    input::Point from_reference(double x, double y) const;
    input::Point to_reference(double x, double y) const;
};

TouchSurface touch_surface(const Settings& settings);

}  // namespace vorn::shell

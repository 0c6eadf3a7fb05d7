// The game's camera and minimap for the closed-loop guest. While Z is held
// the camera moves each field by the raw stick deflection times a gain (stick
// y up = image y down), clamped to its limits; the view reports it with the
// cursor, from the same frame. The minimap is a fixed rectangle with a region
// context that tests may change in the view.
#pragma once

#include "closed_loop_guest.h"
#include "input/game_view.h"

namespace vorn::input::test_support {

struct CameraSettings {
    double x = 160;
    double y = 120;
    double min_x = 0;
    double max_x = 400;
    double min_y = 0;
    double max_y = 300;
    double divisor = 3;
    // Camera units per field per unit of raw deflection. At 0.4 a pulse for
    // an error of up to 24 units moves the camera 6 units with divisor 3,
    // less than the 8-unit band it aims for, so pans settle.
    double gain = 0.4;
    UiRect minimap{2, 180, 62, 238, 77};
};

// Gives the guest the camera and the minimap, with which its view is on the
// game screen.
void add_camera(ClosedLoopGuest& guest, const CameraSettings& settings = {});

}  // namespace vorn::input::test_support

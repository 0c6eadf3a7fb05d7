// Camera pans by pointer (the pan mode and recorded pans): the request lives
// from the down to the up or cancel, and update steers the camera after it.
#include <cmath>

#include "input/gestures/gesture_recognizer.h"
#include "input/pointer_phase.h"

namespace vorn::input {

void GestureRecognizer::pan(int32_t phase, double x, double y) {
    // A point that is not a number ends the pan and starts none: it would
    // carry into the camera target and the stick.
    if (!std::isfinite(x) || !std::isfinite(y)) {
        reset();
        return;
    }
    if (phase == phase_down) {
        reset();
        pan_request = PanRequest{PanAnchor{x, y, std::nullopt, std::nullopt, 0, 0}, x, y};
    } else if (phase == phase_up || phase == phase_cancel) {
        reset();
    } else if (pan_request) {
        pan_request->x = x;
        pan_request->y = y;
    }
}

}  // namespace vorn::input

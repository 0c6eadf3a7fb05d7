// The camera steering of a pan or a moving two-finger gesture. The game moves
// its camera only while Z is held with the stick, so the camera position the
// pointer asks for (the map grabbed and dragged) is reached in pulses: Z and a
// stick for 2 fields, then a rest until 8 fields after the pulse began and
// until a cursor report newer than the pulse shows where the camera went.
#include <algorithm>
#include <cmath>

#include "input/gestures/gesture_recognizer.h"

namespace vorn::input {

namespace {

constexpr double pulse_fields = 2;
constexpr double pulse_period_fields = 8;
// The camera is where the pointer wants it within this many units per axis.
constexpr double camera_tolerance = 4;
// Errors up to this many units get the gentle deflection.
constexpr double near_error = 24;
constexpr double near_gain = 2;
constexpr double far_gain = 4;
// The smallest deflection that moves the camera at all.
constexpr double camera_stick_threshold = 1.5;

// The raw deflection for an error of e units on one axis, with the camera's
// divisor.
double camera_deflection(double e, double divisor) {
    const double size = std::fabs(e);
    if (size <= camera_tolerance) {
        return 0;
    }
    const double gain = size <= near_error ? near_gain : far_gain;
    return std::copysign(gain * divisor + camera_stick_threshold, e);
}

}  // namespace

ControllerState GestureRecognizer::steer_pan(PanAnchor& anchor, double x, double y, const GameView& view) {
    const double now = view.fields;
    const double cf = view.cursor_field.value_or(0);
    const std::optional<double>& divisor = view.camera_divisor;
    if (!view.camera_valid || !divisor || !std::isfinite(*divisor) || *divisor < 1) {
        pan_hold.reset();
        return {};
    }
    if (!anchor.camera_x || !anchor.camera_y) {
        anchor.camera_x = view.camera_x;
        anchor.camera_y = view.camera_y;
        anchor.last_x = anchor.start_x;
        anchor.last_y = anchor.start_y;
    }
    // The map follows the pointer, so the camera moves against it.
    const double tx =
        std::max(std::min(*anchor.camera_x + anchor.last_x - x, view.camera_max_x), view.camera_min_x);
    const double ty =
        std::max(std::min(*anchor.camera_y + anchor.last_y - y, view.camera_max_y), view.camera_min_y);
    anchor.camera_x = tx;
    anchor.camera_y = ty;
    anchor.last_x = x;
    anchor.last_y = y;

    if (pan_hold) {
        if (now < pan_hold->pulse_until) {
            return {static_cast<int32_t>(button_z), pan_hold->stick_x, pan_hold->stick_y};
        }
        if (now < pan_hold->rest_until || pan_hold->pulse_until >= cf) {
            return {};
        }
        pan_hold.reset();
    }
    // Stick y points up, image y down.
    const double raw_x = camera_deflection(tx - view.camera_x, *divisor);
    const double raw_y = -camera_deflection(ty - view.camera_y, *divisor);
    const Stick stick = octagon_stick(raw_x, raw_y);
    if (stick == Stick{}) {
        return {};
    }
    pan_hold = PanHold{stick.x, stick.y, now + pulse_fields, now + pulse_period_fields};
    return {static_cast<int32_t>(button_z), stick.x, stick.y};
}

}  // namespace vorn::input

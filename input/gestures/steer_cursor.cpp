// The stick that moves the game cursor towards a point: the cursor's velocity
// from its recent samples predicts where it will be when the stick takes
// effect, the error over a lead time is the speed asked for, and the game's
// square-root speed law with its divisor turns that speed into a deflection.
#include <cmath>

#include "input/gestures/gesture_recognizer.h"

namespace vorn::input {

namespace {

// Samples further apart than this give no velocity.
constexpr double velocity_window_fields = 12;
// Errors below this many units ask for no motion on that axis.
constexpr double error_dead_band = 0.5;
// The smallest deflection that moves the game cursor at all.
constexpr double cursor_stick_threshold = 1.5;

double raw_deflection(double speed, double divisor) {
    if (speed == 0) {
        return 0;
    }
    return std::copysign(std::sqrt(2 * divisor * std::fabs(speed)) + cursor_stick_threshold, speed);
}

}  // namespace

Stick GestureRecognizer::steer_cursor(const GameView& view, double tx, double ty, double cap, double base_lead,
                                      double lead_per_age) {
    const double cf = view.cursor_field.value_or(0);
    double vx = 0;
    double vy = 0;
    if (motion && cf >= motion->field) {
        const double span = cf - motion->field;
        if (span == 0) {
            vx = motion->vx;
            vy = motion->vy;
        } else if (span <= velocity_window_fields) {
            const double per_field = 1 / span;
            vx = (view.cursor_x - motion->x) * per_field;
            vy = (view.cursor_y - motion->y) * per_field;
        }
    }
    motion = CursorMotion{cf, view.cursor_x, view.cursor_y, vx, vy};

    const double age = view.fields - cf;
    const double per_lead_field = 1 / (age * lead_per_age + base_lead);
    // The cursor's predicted position when the stick takes effect.
    const double ex = tx - view.cursor_x - vx * (age + 1);
    const double ey = ty - view.cursor_y - vy * (age + 1);
    double ux = std::fabs(ex) < error_dead_band ? 0 : ex * per_lead_field;
    double uy = std::fabs(ey) < error_dead_band ? 0 : -ey * per_lead_field;  // stick y points up, image y down
    const double speed2 = ux * ux + uy * uy;
    if (speed2 > cap * cap) {
        const double scale = cap / std::sqrt(speed2);
        ux *= scale;
        uy *= scale;
    }
    const std::optional<double>& divisor = view.cursor_divisor;
    if (!divisor || !std::isfinite(*divisor) || *divisor <= 0) {
        return {};
    }
    const double raw_x = raw_deflection(ux, *divisor);
    const double raw_y = raw_deflection(uy, *divisor);
    if (raw_x == 0 && raw_y == 0) {
        return {};
    }
    return octagon_stick(raw_x, raw_y);
}

}  // namespace vorn::input

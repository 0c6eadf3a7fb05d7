// The arithmetic of cursor steering: the tunables, the nudge law, and the
// division by the N64 stick's octagonal gate.
#pragma once

#include <algorithm>
#include <cmath>

namespace vorn::input {

struct Stick {
    double x = 0;
    double y = 0;

    bool operator==(const Stick&) const = default;
};

// Highest cursor speed asked for (units per field) while following a mouse,
// and for every other following and all actions.
inline constexpr double mouse_speed_cap = 16;
inline constexpr double speed_cap = 16;
// Base lead time (fields), mouse and otherwise.
inline constexpr double mouse_lead = 3;
inline constexpr double lead = 1;
// Lead time added per field of cursor-sample age, mouse and otherwise.
inline constexpr double mouse_lead_per_field = 1;
inline constexpr double lead_per_field = 1.5;
// A cursor sample counts as settled only when it is more than this many
// fields newer than the last stick movement or the drag release.
inline constexpr double settle_fields = 2;

// The nudge deflection for an error of d units on one axis.
double stick_for_distance(double d);

namespace octagon_gate {

// The gate's edge: its distance from the centre and its angle against the axis.
inline constexpr double edge_distance = 80.72390099648783;
inline constexpr double edge_angle = 1.39414574;
inline const double near_weight = std::cos(edge_angle) / edge_distance;
inline const double far_weight = std::sin(edge_angle) / edge_distance;

}  // namespace octagon_gate

// A raw deflection divided by the gate's radius in its direction, so that the
// game's octagon mapping turns it back into the deflection asked for; at
// most 1 long. (0, 0) and non-finite deflections give (0, 0). Inline: the
// steering's chain of roots and divisions ends here every frame.
inline Stick octagon_stick(double sx, double sy) {
    const double m = std::sqrt(sx * sx + sy * sy);
    if (m == 0 || !std::isfinite(m)) {
        return {};
    }
    // The gate's radius in the stick's direction is the edge distance over
    // sin(pi - a - edge angle), a being the angle to the nearest axis. With
    // sin(a) = near / m and cos(a) = far / m (the smaller and the larger
    // component) that is edge distance * m / (near cos(edge angle) +
    // far sin(edge angle)), which needs no trigonometry per call.
    const double far = std::max(std::fabs(sx), std::fabs(sy));
    const double near = std::min(std::fabs(sx), std::fabs(sy));
    const double reach = near * octagon_gate::near_weight + far * octagon_gate::far_weight;
    const double scale = std::min(reach, 1.0) / m;
    return {sx * scale, sy * scale};
}

}  // namespace vorn::input

#include "input/gestures/steering_law.h"

#include <algorithm>
#include <cmath>

namespace vorn::input {

namespace {

// The gate's edge: its distance from the centre and its angle against the axis.
constexpr double gate_edge_distance = 80.72390099648783;
constexpr double gate_edge_angle = 1.39414574;

}  // namespace

double stick_for_distance(double d) {
    if (std::fabs(d) < 1) {
        return 0;
    }
    return std::copysign(std::min(0.12 * std::sqrt(std::fabs(d)) + 0.015, 0.85), d);
}

Stick octagon_stick(double sx, double sy) {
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
    static const double near_weight = std::cos(gate_edge_angle) / gate_edge_distance;
    static const double far_weight = std::sin(gate_edge_angle) / gate_edge_distance;
    const double reach = near * near_weight + far * far_weight;
    const double scale = std::min(reach, 1.0) / m;
    return {sx * scale, sy * scale};
}

}  // namespace vorn::input

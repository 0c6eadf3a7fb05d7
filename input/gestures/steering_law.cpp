/*
 * Turns an axis error into a signed square-root deflection, level at 0.85 from about 48.4 units.
 */
#include "input/gestures/steering_law.h"

#include <algorithm>
#include <cmath>

namespace vorn::input {

double stick_for_distance(double d) {
    if (std::fabs(d) < 1) {
        return 0;
    }
    return std::copysign(std::min(0.12 * std::sqrt(std::fabs(d)) + 0.015, 0.85), d);
}

}  // namespace vorn::input

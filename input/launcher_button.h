// One launcher button's hit area, as the launcher panel lays it out in the
// 960 x 720 reference space (origin at the bottom left).
#pragma once

#include <cmath>
#include <cstdint>
#include <string>

namespace vorn::shell {

struct LauncherButton {
    int32_t button = 0;  // 0 choose the ROM, 1 choose the game module
    std::string label;
    double x = 0;  // centre
    double y = 0;
    double width = 0;
    double height = 0;

    bool contains(double px, double py) const {
        return std::fabs(px - x) <= width / 2 && std::fabs(py - y) <= height / 2;
    }
};

}  // namespace vorn::shell

/*
 * Places the panel's buttons on a grid and hit-tests points against the same centres, so both
 * follow one set of constants.
 */
#include "shell/command_buttons.h"

#include <cmath>

namespace vorn::shell {

namespace {

constexpr double panel_centre_x = 480;
constexpr double panel_centre_y = 360;
constexpr double column_spacing = 126;
constexpr double row_spacing = 52;
constexpr size_t columns = 3;

}  // namespace

input::Point command_button_centre(size_t index) {
    const double column = static_cast<double>(index % columns);
    const double row = static_cast<double>(index / columns);
    // The y axis points up, so the upper row adds: index 4 is column 1, row 1, centred at (480,
    // 334).
    return {panel_centre_x + column_spacing * (column - 1), panel_centre_y + row_spacing * (0.5 - row)};
}

std::optional<size_t> command_button_at(double x, double y) {
    for (size_t column = 0; column < columns; ++column) {
        // The negated comparison also makes a NaN coordinate miss.
        if (!(std::fabs(x - command_button_centre(column).x) <= command_button_width / 2)) continue;
        for (size_t index = column; index < command_buttons.size(); index += columns) {
            if (std::fabs(y - command_button_centre(index).y) <= command_button_height / 2) return index;
        }
        // Columns are 126 apart and boxes 120 wide, so no other column can match.
        return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace vorn::shell

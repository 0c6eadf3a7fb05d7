/*
 * Holds the built-in table of on-screen controls and builds an editable layout from it.
 * make_touch_layout walks the table rather than the overrides, so each control gets an entry and
 * names outside the table have no effect. Each value passes through pick, which decides between
 * the clamped override and the default.
 */
#include "input/touch_layout.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "input/n64_buttons.h"

namespace vorn::input {

namespace {

// Row order decides which control wins where two overlap. The array size must match the number of
// rows: with too few, the remaining entries would be controls with empty names.
constexpr std::array<TouchControl, 15> table = {{
    {"stick", "STICK", 0, 0.15, 0.22, 0.22},
    {"a", "A", button_a, 0.90, 0.22, 0},
    {"b", "B", button_b, 0.80, 0.14, 0},
    {"z", "Z", button_z, 0.80, 0.30, 0},
    {"start", "START", button_start, 0.50, 0.10, 0},
    {"l", "L", button_l, 0.10, 0.87, 0},
    {"r", "R", button_r, 0.90, 0.87, 0},
    {"cup", "C UP", button_c_up, 0.88, 0.62, 0},
    {"cdown", "C DN", button_c_down, 0.88, 0.42, 0},
    {"cleft", "C LT", button_c_left, 0.80, 0.52, 0},
    {"cright", "C RT", button_c_right, 0.96, 0.52, 0},
    {"dup", "UP", button_dpad_up, 0.12, 0.62, 0},
    {"ddown", "DOWN", button_dpad_down, 0.12, 0.42, 0},
    {"dleft", "LEFT", button_dpad_left, 0.04, 0.52, 0},
    {"dright", "RIGHT", button_dpad_right, 0.20, 0.52, 0},
}};

// The override's value clamped when it is finite, else the fallback.
double pick(const std::optional<double>& value, double lower, double upper, double fallback) {
    // The finite check must come before the clamp, because NaN would pass through min and max
    // unchanged. With limits 0.02 and 0.98, 1.5 gives 0.98 but infinity gives the fallback.
    if (value && std::isfinite(*value)) {
        return clamp_placement(*value, lower, upper);
    }
    return fallback;
}

}  // namespace

// The span refers to static storage, so it stays valid for the whole run.
std::span<const TouchControl> touch_controls() { return table; }

double clamp_placement(double value, double lower, double upper) {
    return std::max(std::min(value, upper), lower);
}

TouchLayout make_touch_layout(const PlacementOverrides* overrides) {
    TouchLayout layout;
    for (const TouchControl& control : table) {
        PlacementOverride given;
        if (overrides != nullptr) {
            if (const auto found = overrides->find(control.name); found != overrides->end()) {
                given = found->second;
            }
        }
        const double size = control.size > 0 ? control.size : default_size;
        layout.emplace(std::string(control.name),
                       ControlPlacement{pick(given.x, placement_min, placement_max, control.x),
                                        pick(given.y, placement_min, placement_max, control.y),
                                        pick(given.size, size_min, size_max, size),
                                        pick(given.opacity, opacity_min, opacity_max, default_opacity)});
    }
    return layout;
}

}  // namespace vorn::input

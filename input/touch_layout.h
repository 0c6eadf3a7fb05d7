// The on-screen N64 controller's fixed table of controls and the layout the
// user edits: each control's centre, size and opacity, as fractions of a
// surface with the origin at the bottom left.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vorn::input {

struct TouchControl {
    std::string_view name;
    std::string_view label;
    uint64_t buttons = 0;  // 0 for the stick
    double x = 0;          // default centre, fractions of the surface
    double y = 0;
    double size = 0;  // default diameter as a fraction of min(W, H); 0 means 0.085
};

// The 15 controls; their order is also the hit-test priority.
std::span<const TouchControl> touch_controls();

struct ControlPlacement {
    double x = 0;  // centre, fractions of W and H, in [0.02, 0.98]
    double y = 0;
    double size = 0;  // diameter, fraction of min(W, H), in [0.04, 0.3]
    double opacity = 0;  // in [0.1, 0.9]

    bool operator==(const ControlPlacement&) const = default;
};

inline constexpr double placement_min = 0.02;
inline constexpr double placement_max = 0.98;
inline constexpr double size_min = 0.04;
inline constexpr double size_max = 0.3;
inline constexpr double opacity_min = 0.1;
inline constexpr double opacity_max = 0.9;
inline constexpr double default_size = 0.085;
inline constexpr double default_opacity = 0.45;

using TouchLayout = std::map<std::string, ControlPlacement, std::less<>>;

// The partial values a layout file gives for one control.
struct PlacementOverride {
    std::optional<double> x;
    std::optional<double> y;
    std::optional<double> size;
    std::optional<double> opacity;
};

using PlacementOverrides = std::map<std::string, PlacementOverride, std::less<>>;

// A layout with all 15 controls: finite override values clamped to their
// limits, everything else from the table. Unknown names are ignored.
TouchLayout make_touch_layout(const PlacementOverrides* overrides);

// min(value, upper) followed by max(result, lower).
double clamp_placement(double value, double lower, double upper);

}  // namespace vorn::input

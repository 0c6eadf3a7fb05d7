// The arithmetic of cursor steering: the tunables, the nudge law, and the
// division by the N64 stick's octagonal gate.
#pragma once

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

// A raw deflection divided by the gate's radius in its direction, so that the
// game's octagon mapping turns it back into the deflection asked for; at
// most 1 long. (0, 0) and non-finite deflections give (0, 0).
Stick octagon_stick(double sx, double sy);

}  // namespace vorn::input

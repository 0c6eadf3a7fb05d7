// The records of camera pans and minimap taps that the gesture recognizer
// holds: a pan's steering anchor, the pan request and its stick pulse, a
// press on the minimap and the jump it records.
#pragma once

#include <optional>
#include <set>
#include <string>

#include "input/game_view.h"

namespace vorn::input {

// The steering state of one pan.
struct PanAnchor {
    double start_x = 0;  // pointer point where the pan began
    double start_y = 0;
    std::optional<double> camera_x;  // target camera position, absent until the first steering frame
    std::optional<double> camera_y;
    double last_x = 0;  // pointer point of the previous steering frame
    double last_y = 0;
};

struct PanRequest {
    PanAnchor anchor;
    double x = 0;  // latest pointer point
    double y = 0;
};

// Z and a stick deflection for a short pulse, then a rest.
struct PanHold {
    double stick_x = 0;
    double stick_y = 0;
    double pulse_until = 0;
    double rest_until = 0;
};

struct MinimapPress {
    std::string owner;  // pointer that started the press
    std::set<std::string> pointers;  // pointers that went down during it, the owner included
    UiRect rect;  // the view's minimap at the press
    std::optional<double> context;
    double press_x = 0;
    double press_y = 0;
    double last_x = 0;  // last point that produced a jump (mouse)
    double last_y = 0;
    bool spoiled = false;
};

// A jump the input controller hands to the session; all zero means none.
struct MinimapJump {
    double x = 0;  // on the 320 x 240 image, inside the minimap
    double y = 0;
    std::optional<double> context;
    double cursor_field = 0;
    bool valid = false;
};

}  // namespace vorn::input

// The on-screen N64 controller: which pointer holds which control, the short
// holds that keep a tapped button pressed, layout editing, and the controller
// state it gives the player it is assigned to. Surfaces have the origin at
// the bottom left; time is the game view's field count.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "input/controller_state.h"
#include "input/touch_layout.h"

namespace vorn::input {

struct TouchContact {
    std::string control;  // table name
    double x = 0;  // last point of the pointer, surface units
    double y = 0;
};

struct ControlGeometry {
    double centre_x = 0;
    double centre_y = 0;
    double diameter = 0;
};

class TouchPad {
public:
    TouchLayout layout = make_touch_layout(nullptr);
    std::map<std::string, TouchContact, std::less<>> touches;  // by pointer id
    std::map<std::string, double, std::less<>> hold_until;  // by control name
    std::set<int32_t> gamepads;  // while any is connected the pad is inactive
    bool visible = true;
    bool editing = false;
    bool suspended = false;
    bool touch_seen = false;
    std::string selected = "stick";
    int32_t player = 1;

    bool active() const { return visible && gamepads.empty(); }
    void release_all();
    void set_gamepad_connected(int32_t id, bool connected);
    void set_suspended(bool suspend);
    void set_editing(bool edit);
    // Grows or shrinks the selected control and changes its opacity, within
    // the placement limits. Throws std::out_of_range when it is not laid out.
    void adjust_selected(double dsize, double dopacity);

    // Throws std::out_of_range ("map::at") for a name not in the layout.
    ControlGeometry control_geometry(std::string_view name, double width, double height) const;
    bool hit(std::string_view name, double x, double y, double width, double height) const;

    // Phases: 0 down, 1 move, 2 up, 3 cancel. False leaves the pointer to
    // the gestures.
    bool handle_touch(const std::string& id, int32_t phase, double x, double y, double now, double width,
                      double height);

    ControllerState controller_state(double now, double width, double height) const;

private:
    const ControlPlacement& placement(std::string_view name) const;
    ControlPlacement& placement(std::string_view name);
    bool held_by_any(std::string_view control) const;
    bool follow(const std::string& id, double x, double y, double width, double height);
};

}  // namespace vorn::input

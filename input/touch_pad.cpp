/*
 * Turns pointer events into held controls and these into an N64 controller state. handle_touch
 * assigns a pointer to a control on its down, and follow then updates, drags or releases that
 * contact. Presses also set a hold by control name, which outlives the finger, and
 * controller_state combines both maps without changing them. In editing mode the same contacts
 * move controls in the layout and give no input.
 */
#include "input/touch_pad.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <utility>

#include "input/pointer_phase.h"

namespace vorn::input {

namespace {

// A tapped button stays pressed this many fields after its press.
constexpr double hold_fields = 6;
// Stick offsets up to this fraction of the radius give no deflection.
constexpr double stick_dead_zone = 0.15;

// Returns a pointer into the static table, or null for a name that is not in it.
const TouchControl* find_control(std::string_view name) {
    for (const TouchControl& control : touch_controls()) {
        if (control.name == name) {
            return &control;
        }
    }
    return nullptr;
}

bool positive_finite(double value) { return std::isfinite(value) && value > 0; }

}  // namespace

const ControlPlacement& TouchPad::placement(std::string_view name) const {
    const auto found = layout.find(name);
    if (found == layout.end()) {
        throw std::out_of_range("map::at");
    }
    return found->second;
}

ControlPlacement& TouchPad::placement(std::string_view name) {
    // Shares the lookup and its exception with the const overload. The cast only takes off the
    // const that as_const added; the object is not const here.
    return const_cast<ControlPlacement&>(std::as_const(*this).placement(name));
}

// Both maps must go: a hold left behind would keep its button pressed after the contact is gone.
void TouchPad::release_all() {
    touches.clear();
    hold_until.clear();
}

void TouchPad::set_gamepad_connected(int32_t id, bool connected) {
    if (connected) {
        gamepads.insert(id);
    } else {
        gamepads.erase(id);
    }
    // Runs on connecting and on disconnecting, so no contact carries over when the pad stops or
    // starts being active.
    release_all();
}

void TouchPad::set_suspended(bool suspend) {
    // Releases only on the change to suspended; a repeated call leaves alone the contacts made
    // while editing under suspension.
    if (suspend && !suspended) {
        release_all();
    }
    suspended = suspend;
}

void TouchPad::set_editing(bool edit) {
    // Released in both directions: a finger holding a button must not start dragging it, and a
    // dragging finger must not turn into a press.
    release_all();
    editing = edit;
}

void TouchPad::adjust_selected(double dsize, double dopacity) {
    // Throws before anything is changed when the selected name is not in the layout.
    ControlPlacement& chosen = placement(selected);
    chosen.size = clamp_placement(chosen.size + dsize, size_min, size_max);
    chosen.opacity = clamp_placement(chosen.opacity + dopacity, opacity_min, opacity_max);
}

// The centre given here can differ from the layout's fractions: a stick placed at x 0.98 on 960 x
// 720 would be at 940.8, but is pulled in to 960 - 79.2 = 880.8.
ControlGeometry TouchPad::control_geometry(std::string_view name, double width, double height) const {
    const ControlPlacement& p = placement(name);
    const double diameter = std::min(width, height) * p.size;
    const double half = diameter / 2;
    // The control stays inside the surface; on a surface smaller than the
    // control its centre is half.
    return {std::max(std::min(p.x * width, width - half), half), std::max(std::min(p.y * height, height - half), half),
            diameter};
}

bool TouchPad::hit(std::string_view name, double x, double y, double width, double height) const {
    const ControlGeometry g = control_geometry(name, width, height);
    const double half = g.diameter / 2;
    const double dx = x - g.centre_x;
    const double dy = y - g.centre_y;
    if (name == "stick") {
        // Compares squares, which needs no root. The edge counts as inside, and a NaN coordinate
        // makes the comparison false, so it hits nothing.
        return half * half >= dx * dx + dy * dy;
    }
    return half >= std::fabs(dx) && half >= std::fabs(dy);
}

bool TouchPad::held_by_any(std::string_view control) const {
    return std::any_of(touches.begin(), touches.end(), [&](const auto& entry) { return entry.second.control == control; });
}

bool TouchPad::handle_touch(const std::string& id, int32_t phase, double x, double y, double now, double width,
                            double height) {
    // Cancel and up come before the checks on visibility, gamepads and suspension, so a contact
    // can still end while the pad takes no new ones.
    if (phase == phase_cancel) {
        touches.erase(id);
        hold_until.clear();
        return true;
    }
    if (phase == phase_up) {
        // The hold stays in place, which is what keeps a quick tap pressed after the finger has
        // left.
        return touches.erase(id) > 0;
    }
    if (phase != phase_down && phase != phase_move) {
        return false;
    }
    // Editing still works while suspended, but not while the pad is hidden or a gamepad is
    // connected.
    if (!visible || !gamepads.empty() || (suspended && !editing)) {
        return false;
    }
    std::optional<TouchContact> previous;
    if (const auto tracked = touches.find(id); tracked != touches.end()) {
        if (phase == phase_move) {
            return follow(id, x, y, width, height);
        }
        // The old contact is taken out before the search, so held_by_any does not count this
        // pointer as another finger on its own control.
        previous = std::move(tracked->second);
        touches.erase(tracked);
    } else if (phase == phase_move) {
        return false;
    }
    for (const TouchControl& control : touch_controls()) {
        if (!hit(control.name, x, y, width, height)) {
            continue;
        }
        // One finger per stick; while editing, one finger per control.
        if (held_by_any(control.name) && (editing || control.name == "stick")) {
            return true;
        }
        touches.insert_or_assign(id, TouchContact{std::string(control.name), x, y});
        if (editing) {
            selected = control.name;
        } else if (control.buttons != 0) {
            // Holds are kept by control name, so a second finger on the same button restarts the
            // hold.
            hold_until.insert_or_assign(std::string(control.name), now + hold_fields);
        }
        return follow(id, x, y, width, height);
    }
    if (!previous) {
        return false;
    }
    // A second down that hits nothing goes on with the pointer's previous
    // control, so a held stick does not drop back to the centre.
    touches.insert_or_assign(id, std::move(*previous));
    // follow checks the new point, so only a stick, or a control being edited, survives this; a
    // button is released because the point lies outside it.
    return follow(id, x, y, width, height);
}

bool TouchPad::follow(const std::string& id, double x, double y, double width, double height) {
    // The id must already be in touches, since the iterator is used without a check.
    const auto tracked = touches.find(id);
    TouchContact& contact = tracked->second;
    contact.x = x;
    contact.y = y;
    if (editing) {
        ControlPlacement& moved = placement(contact.control);
        moved.x = clamp_placement(x / width, placement_min, placement_max);
        // The stick is left out because its finger may pass the rim and still steer. A released
        // button needs a new down; sliding back onto it does not press it.
        moved.y = clamp_placement(y / height, placement_min, placement_max);
    } else if (contact.control != "stick" && !hit(contact.control, x, y, width, height)) {
        // Sliding off a button releases it at once.
        if (const auto hold = hold_until.find(contact.control); hold != hold_until.end()) {
            hold_until.erase(hold);
        }
        touches.erase(tracked);
    }
    return true;
}

ControllerState TouchPad::controller_state(double now, double width, double height) const {
    ControllerState state;
    if (!active() || suspended || editing) {
        return state;
    }
    for (const TouchControl& control : touch_controls()) {
        const auto hold = hold_until.find(control.name);
        // Strict, so a press at field 100 counts through 105. Expired holds stay in the map and
        // are ignored here, as this method is const.
        if (control.buttons != 0 && hold != hold_until.end() && hold->second > now) {
            // Bits are combined with OR, so a button that is both touched and held counts once.
            state.buttons |= static_cast<int32_t>(control.buttons);
        }
    }
    // Without a usable surface the stick has no geometry: its touches then
    // give no deflection rather than NaN.
    const bool surface_usable = positive_finite(width) && positive_finite(height);
    for (const auto& [id, contact] : touches) {
        if (contact.control != "stick") {
            if (const TouchControl* control = find_control(contact.control)) {
                state.buttons |= static_cast<int32_t>(control->buttons);
            }
            continue;
        }
        if (!surface_usable) {
            continue;
        }
        const ControlGeometry g = control_geometry("stick", width, height);
        const double radius = g.diameter / 2;
        const double dx = (contact.x - g.centre_x) / radius;
        const double dy = (contact.y - g.centre_y) / radius;
        const double m = std::sqrt(dx * dx + dy * dy);
        // Requiring more than the dead zone also keeps a zero m out of the division below.
        if (std::isfinite(m) && m > stick_dead_zone) {
            // Deflection starts at 0 on the dead zone's edge instead of jumping to 0.15, and
            // reaches 1 at the rim: m = 0.575 gives 0.5.
            const double k = std::min((m - stick_dead_zone) / (1 - stick_dead_zone), 1.0);
            // dx / m and dy / m form a unit direction, so the stick vector has length k, at most 1
            // apart from rounding. Plain assignment is enough because handle_touch lets only one
            // finger hold the stick.
            state.stick_x = dx / m * k;
            state.stick_y = dy / m * k;
        }
    }
    return state;
}

}  // namespace vorn::input

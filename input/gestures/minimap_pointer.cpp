// Pointer events on the game's minimap. A press there belongs to the minimap
// until its last pointer is up: the mouse records a jump at the press and at
// each new integer cell it is dragged over; a finger records one where it is
// lifted, within 10 units of the press. A second pointer, drifting further,
// leaving the rectangle, a changed minimap or screen, the order button or a
// cancel spoil the press.
#include <cmath>

#include "input/gestures/gesture_recognizer.h"
#include "input/pointer_phase.h"

namespace vorn::input {

namespace {

// A finger may drift this far (squared units) from its press and still tap.
constexpr double tap_reach2 = 100;

bool inside(const UiRect& rect, double x, double y) {
    return rect.x0 <= x && x < rect.x1 && rect.y0 <= y && y < rect.y1;
}

std::optional<double> minimap_context(const GameView& view) {
    return view.minimap ? view.minimap->context : std::nullopt;
}

}  // namespace

bool GestureRecognizer::minimap_pointer(const std::string& pointer, int32_t phase, double x, double y,
                                        const GameView& view, bool order, bool is_touch) {
    if (minimap) {
        follow_minimap_press(pointer, phase, x, y, view, order, is_touch);
        return true;
    }
    if (!enabled || order || !view.on_game_screen() || !inside(*view.minimap, x, y)) {
        return false;
    }
    if (!contacts.empty() || drag || two_finger || pan_request) {
        return false;
    }
    if (menu_click && (!menu_click->game_menu || !menu_click->pointers.empty())) {
        return false;
    }
    // The minimap takes the pointer: everything else stops, but a hovering
    // mouse keeps a jump that waits to be taken.
    const MinimapJump waiting = minimap_jump;
    reset();
    if (phase == phase_move) {
        minimap_jump = waiting;
    }
    if (phase == phase_down) {
        MinimapPress press;
        press.owner = pointer;
        press.pointers.insert(pointer);
        press.rect = *view.minimap;
        press.context = view.minimap->context;
        press.press_x = press.last_x = x;
        press.press_y = press.last_y = y;
        minimap = std::move(press);
        if (!is_touch) {
            record_minimap_jump(x, y, view);
        }
    }
    return true;
}

void GestureRecognizer::follow_minimap_press(const std::string& pointer, int32_t phase, double x, double y,
                                             const GameView& view, bool order, bool is_touch) {
    MinimapPress& press = *minimap;
    if (!view.on_game_screen() || minimap_context(view) != press.context) {
        press.spoiled = true;
        minimap_jump.valid = false;
    }
    if (phase == phase_down && pointer != press.owner) {
        press.pointers.insert(pointer);
        press.spoiled = true;
        minimap_jump.valid = false;
    } else if (press.pointers.contains(pointer)) {
        if (phase != phase_cancel && !order && inside(press.rect, x, y)) {
            if (!press.spoiled && pointer == press.owner) {
                if (is_touch) {
                    const double dx = x - press.press_x;
                    const double dy = y - press.press_y;
                    if (dx * dx + dy * dy > tap_reach2) {
                        press.spoiled = true;
                    } else if (phase == phase_up) {
                        record_minimap_jump(x, y, view);
                    }
                } else if (phase == phase_move &&
                           (std::floor(x) != std::floor(press.last_x) || std::floor(y) != std::floor(press.last_y))) {
                    record_minimap_jump(x, y, view);
                    press.last_x = x;
                    press.last_y = y;
                }
            }
        } else {
            press.spoiled = true;
            minimap_jump.valid = false;
        }
        if (phase == phase_up || phase == phase_cancel) {
            press.pointers.erase(pointer);
        }
    }
    if (press.pointers.empty()) {
        minimap.reset();
    }
}

void GestureRecognizer::record_minimap_jump(double x, double y, const GameView& view) {
    minimap_jump = MinimapJump{x, y, minimap_context(view), view.cursor_field.value_or(0), true};
}

}  // namespace vorn::input

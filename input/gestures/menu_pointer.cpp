// Pointer events on the game screen's own command menu: a clean tap on one
// of its buttons queues that button's mask. A press that drags away, or a
// second finger, is handed over to the ordinary gestures on the game image;
// a press outside the menu drops what is queued.
#include "input/gestures/gesture_recognizer.h"
#include "input/gestures/menu_items.h"
#include "input/gestures/menu_steps.h"
#include "input/pointer_phase.h"

namespace vorn::input {

namespace {

// Beyond 3 units from its press a press becomes a drag.
constexpr double hand_over_distance2 = 9;
constexpr size_t max_queued = 8;

double distance2(double x0, double y0, double x1, double y1) {
    return (x1 - x0) * (x1 - x0) + (y1 - y0) * (y1 - y0);
}

}  // namespace

bool GestureRecognizer::menu_pointer(const std::string& pointer, int32_t phase, double x, double y,
                                     const GameView& view, bool order, bool is_touch, bool from_screen) {
    // Held apart from menu_click: a reset below drops it.
    const std::shared_ptr<UiState> click = menu_click && menu_click->game_menu ? menu_click : nullptr;
    if (!click && (!contacts.empty() || drag || two_finger || pan_request)) {
        menu_hover.reset();
        return false;
    }
    const std::optional<UiRect> bounds = current_menu_bounds(*this, view);
    const bool in_bounds = bounds && inside_half_open(bounds->x0, bounds->y0, bounds->x1, bounds->y1, x, y);
    if (!is_touch && in_bounds) {
        menu_hover = Point{x, y};
    } else {
        menu_hover.reset();
    }
    if (!click || (click->pointers.empty() && (phase == phase_down || phase == phase_move))) {
        return press_menu(pointer, phase, x, y, view, order, is_touch, in_bounds);
    }
    const double now = view.fields;
    // The hand-over replays the click's press, so its pointer must still be
    // down: a replayed press of a lifted pointer would never end.
    const bool may_hand_over = from_screen && click->menu_pressed && !click->menu_press_order && click->pointer &&
                               click->pointers.contains(*click->pointer) && usable_game_screen(view) &&
                               view.ui_token == click->ui_token;
    if (phase == phase_down) {
        if (may_hand_over && click->pointer != pointer) {
            return hand_over_menu_press(*click, pointer, phase, x, y, view, is_touch);
        }
        click->pointers.insert(pointer);
        spoil_menu_click(*click);
        return true;
    }
    if (phase != phase_move && phase != phase_up && phase != phase_cancel) {
        return false;
    }
    if (!click->pointers.contains(pointer)) {
        return false;
    }
    const double moved2 = distance2(click->menu_press_x, click->menu_press_y, x, y);
    if ((phase == phase_move || phase == phase_up) && may_hand_over && moved2 > hand_over_distance2) {
        return hand_over_menu_press(*click, pointer, phase, x, y, view, is_touch);
    }
    if (!find_game_item(click->pressed_item, view) || moved2 > tap_distance2 || phase == phase_cancel) {
        spoil_menu_click(*click);
    }
    if (phase == phase_up || phase == phase_cancel) {
        click->pointers.erase(pointer);
        if (click->pointer == pointer && !click->spoiled && click->pressed_item) {
            const std::optional<UiItem> released_on = menu_item_at(x, y, view);
            if (released_on && same_menu_button(*released_on, *click->pressed_item)) {
                if (click->queue.size() < max_queued) {
                    click->queue.push_back(*click->pressed_item);
                    click->recent_item = *click->pressed_item;
                    click->recent_until = now + highlight_fields;
                    click->recent = true;
                } else {
                    notice = "Command queue full";
                }
            }
        }
        click->item_pressed = false;
    }
    return true;
}

// An event with no pointer of a menu click down: inside the menu or on a
// button it takes the pointer off the game cursor, and a press there becomes
// a press of the click (starting one when there is none); a press elsewhere
// drops the click. Returns whether the event was taken.
bool GestureRecognizer::press_menu(const std::string& pointer, int32_t phase, double x, double y,
                                   const GameView& view, bool order, bool is_touch, bool in_bounds) {
    const std::optional<UiItem> item = menu_item_at(x, y, view);
    if (!in_bounds && !item) {
        if (phase == phase_down && menu_click && menu_click->game_menu) {
            reset();
        }
        return false;
    }
    last_target.reset();
    if (!current && !drag) {
        settled = false;
        nudge.reset();
        rest_until = 0;
        motion.reset();
    }
    if (phase != phase_down) {
        return true;
    }
    if (!menu_click || !menu_click->game_menu) {
        reset();
        auto started = std::make_shared<UiState>();
        started->game_menu = true;
        started->start_field = view.fields;
        started->ui_token = view.ui_token;
        started->ui_mode = "game";
        menu_click = std::move(started);
    }
    UiState& click = *menu_click;
    click.pointer = pointer;
    click.pointers.insert(pointer);
    click.press_x = click.menu_press_x = x;
    click.press_y = click.menu_press_y = y;
    click.menu_press_field = view.fields;
    click.menu_press_touch = is_touch;
    click.menu_press_order = order;
    click.menu_pressed = true;
    click.pressed_item = order ? std::nullopt : item;
    click.item_pressed = click.pressed_item.has_value();
    if (click.item_pressed) {
        click.spoiled = false;
    } else {
        spoil_menu_click(click);  // a press beside the buttons abandons the queue
    }
    return true;
}

void GestureRecognizer::spoil_menu_click(UiState& click) {
    click.current = false;
    click.item_pressed = false;
    click.recent = false;
    click.spoiled = true;
    click.queue.clear();
}

bool GestureRecognizer::hand_over_menu_press(const UiState& click, const std::string& pointer, int32_t phase,
                                             double x, double y, const GameView& view, bool is_touch) {
    // Copied aside: the reset drops the click.
    const std::string pressed = click.pointer.value_or(std::string());
    const double press_x = click.menu_press_x;
    const double press_y = click.menu_press_y;
    const double press_field = click.menu_press_field;
    const bool press_touch = click.menu_press_touch;
    reset();
    touch(pressed, phase_down, press_x, press_y, press_field, press_touch, &view);
    touch(pointer, phase, x, y, view.fields, is_touch, &view);
    if (two_finger) {
        two_finger->no_tap = true;
    }
    return true;
}

}  // namespace vorn::input

// Pointer events on the game's own screens (menus, briefings, results,
// warnings): a press starts a click, its release decides what the click
// does. The click's controller steps are played by advance_menu. Presses on
// the game screen go to its own menu buttons (menu_pointer).
#include <cmath>

#include "input/gestures/game_image.h"
#include "input/gestures/gesture_recognizer.h"
#include "input/gestures/menu_screens.h"
#include "input/gestures/menu_steps.h"
#include "input/pointer_phase.h"

namespace vorn::input {

namespace {

bool carousel_press_at(const GameView& view, double x, double y) {
    return view.mode_is("menu") && view.ui_token == campaign_token && view.ui_carousel &&
           view.ui_carousel->x0 <= x && x <= view.ui_carousel->x1 && view.ui_carousel->y0 <= y &&
           y <= view.ui_carousel->y1;
}

bool swipe_screen_now(const GameView& view) {
    return (view.mode_is("menu") && view.ui_token == pages_token) ||
           (view.mode_is("briefing") && view.guest_mode == pages_briefing_mode);
}

}  // namespace

bool GestureRecognizer::screen_pointer(const std::string& pointer, int32_t phase, double x, double y,
                                       const GameView& view, bool order, bool is_touch) {
    const double now = view.fields;
    if (phase == phase_down && menu_click && menu_click->game_point) {
        reset();
    }
    const bool game_menu_click = menu_click && menu_click->game_menu;
    if (!view.ui_mode) {
        return game_menu_click && menu_pointer(pointer, phase, x, y, view, order, is_touch, true);
    }
    if (view.mode_is("game") || game_menu_click) {
        return menu_pointer(pointer, phase, x, y, view, order, is_touch, true);
    }
    if (!ui_fresh(view)) {
        reset();
        notice = "Waiting for interface frame";
        return true;
    }
    // Held apart from menu_click: a reset below drops it.
    const std::shared_ptr<UiState> click = menu_click;
    if (phase == phase_move || phase == phase_up || phase == phase_cancel) {
        if (!click || click->pointer != pointer) {
            return true;  // no click, or another pointer's
        }
        if (phase == phase_cancel) {
            reset();
        } else if (phase == phase_move) {
            const double dx = x - click->press_x;
            const double dy = y - click->press_y;
            click->max_distance2 = std::fmax(click->max_distance2, dx * dx + dy * dy);
        } else {
            click->pointer.reset();
            decide_release(*click, x, y, view);
        }
        return true;
    }
    if (phase != phase_down) {
        return false;
    }
    if (click) {
        if (click->pointer && *click->pointer != pointer) {
            // A second pointer while the first is held means back.
            click->pointer.reset();
            click->navigating = false;
            start_step(*click, now, button_b);
            return true;
        }
        if (now < click->release_until) {
            return true;
        }
    }
    reset();
    auto started = std::make_shared<UiState>();
    started->ui_token = view.ui_token;
    started->ui_mode = view.ui_mode;
    started->pointer = pointer;
    started->press_x = x;
    started->press_y = y;
    started->start_field = now;
    if (carousel_press_at(view, x, y)) {
        started->carousel_press = true;
        started->carousel_selected = view.ui_carousel->selected;
    }
    started->swipe_screen = swipe_screen_now(view);
    if (order) {
        // The mouse's order button means back.
        start_step(*started, now, button_b);
        started->pointer.reset();
    }
    menu_click = std::move(started);
    return true;
}

}  // namespace vorn::input

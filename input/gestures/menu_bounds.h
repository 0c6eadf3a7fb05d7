// The menu bounds that the recognizer follows on every frame without a menu
// click (and with the game screen's own menu clicks): inline for that reason.
#pragma once

#include "input/gestures/gesture_recognizer.h"
#include "input/gestures/menu_items.h"

namespace vorn::input {

[[gnu::always_inline]] inline void GestureRecognizer::follow_menu_bounds(const GameView& view) {
    // The bounds are looked at every frame so that the cache follows the game.
    const UiRect& bounds = menu_bounds.rect;
    if (refresh_menu_bounds(menu_bounds, view) && !drag && !two_finger && !pan_request && contacts.empty() &&
        last_target && inside_half_open(bounds.x0, bounds.y0, bounds.x1, bounds.y1, last_target->x, last_target->y)) {
        // The game cursor does not follow a pointer over the menu.
        last_target.reset();
        if (!current) {
            settled = false;
            nudge.reset();
            rest_until = 0;
            motion.reset();
        }
    }
}

}  // namespace vorn::input

// The small rules every part of the menu automation shares: a click's
// controller steps (4 fields pressed, then 4 released, so that two presses
// of one button reach the game as two), its limits in time and distance,
// whether the view still shows the click's screen, and the rectangle tests
// on guest image points.
#pragma once

#include <cstdint>

#include "input/controller_state.h"
#include "input/game_view.h"
#include "input/gestures/menu_records.h"

namespace vorn::input {

inline constexpr double step_press_fields = 4;
inline constexpr double step_release_fields = 4;
// Stick deflection of a grid move.
inline constexpr double grid_stick = 0.65;
// A click lasts at most this many fields (a walk on the campaign carousel longer).
inline constexpr double click_fields = 360;
// A tap stays within 10 units of its press.
inline constexpr double tap_distance2 = 100;
// A queued or pressed menu button stays highlighted this long.
inline constexpr double highlight_fields = 12;

// Starts a step of buttons and stick at now.
inline void start_step(UiState& click, double now, uint32_t buttons, double stick_x = 0, double stick_y = 0) {
    click.buttons = buttons;
    click.stick_x = stick_x;
    click.stick_y = stick_y;
    click.press_until = now + step_press_fields;
    click.release_until = click.press_until + step_release_fields;
}

// What the click's current step presses.
inline ControllerState step_state(const UiState& click) {
    return {static_cast<int32_t>(click.buttons), click.stick_x, click.stick_y};
}

inline ControllerState pressing_buttons(uint32_t buttons) { return {static_cast<int32_t>(buttons), 0, 0}; }

// The view shows the screen the click began on: token and mode each absent in
// both or present and equal.
inline bool same_screen(const UiState& click, const GameView& view) {
    return click.ui_token == view.ui_token && click.ui_mode == view.ui_mode;
}

// The item's rectangle contains the point, edges included.
inline bool item_contains(const UiItem& item, double x, double y) {
    return item.x0 <= x && x <= item.x1 && item.y0 <= y && y <= item.y1;
}
inline bool rect_contains(const UiRect& rect, double x, double y) {
    return rect.x0 <= x && x <= rect.x1 && rect.y0 <= y && y <= rect.y1;
}

}  // namespace vorn::input

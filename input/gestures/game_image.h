// The game screen's image as the recognizer sees it: 320 x 240 with the
// origin at the top left, and the tests on views and points that every
// recognizer operation shares.
#pragma once

#include <cmath>

#include "input/game_view.h"
#include "input/report_age.h"

namespace vorn::input {

inline constexpr double game_image_width = 320;
inline constexpr double game_image_height = 240;

inline bool inside_game_image(double x, double y) {
    return std::isfinite(x) && std::isfinite(y) && x >= 0 && y >= 0 && x < game_image_width && y < game_image_height;
}

// The guest's interface report is fresh (a view without one is not).
inline bool ui_fresh(const GameView& view) { return report_fresh(view.fields, view.ui_field, -100); }

// The cursor report is valid and fresh.
inline bool cursor_fresh(const GameView& view) {
    return view.cursor_valid && report_fresh(view.fields, view.cursor_field, 0);
}

// The view shows an unpaused game screen whose interface context is present
// and fresh: the condition for a double-tap window.
inline bool fresh_game_context(const GameView& view) {
    return view.mode_is("game") && !view.paused && view.ui_context && ui_fresh(view);
}

}  // namespace vorn::input

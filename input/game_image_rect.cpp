/*
 * Turns a snapshot and a window size into the image's place in the window: the snapshot is checked
 * first, then the 320 x 240 image is fitted and scaled to fractions.
 */
#include "input/game_image_rect.h"

#include "input/report_age.h"
#include "input/viewport.h"

namespace vorn::input {

namespace {

constexpr double game_width = 320;
constexpr double game_height = 240;

// An absent width or height compares unequal to the number, so a view without a reported size
// fails.
bool shows_game_image(const GameView& view) {
    return view.running && !view.paused && view.mode_is("game") && view.cursor_valid &&
           report_fresh(view.fields, view.cursor_field, -100) && view.width == game_width &&
           view.height == game_height;
}

}  // namespace

GameImageRect game_image_rect(const GameView& view, double window_width, double window_height, bool covered) {
    if (covered || !shows_game_image(view)) {
        return {};
    }
    const Viewport viewport = fit_viewport(window_width, window_height, game_width, game_height);
    if (!viewport.valid) {
        return {};
    }
    // Dividing both edges by the window size gives fractions: a left edge at 160 in a window 1280
    // wide becomes 0.125.
    return {viewport.x / window_width, viewport.y / window_height, (viewport.x + viewport.width) / window_width,
            (viewport.y + viewport.height) / window_height, true};
}

}  // namespace vorn::input

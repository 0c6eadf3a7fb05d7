/*
 * Decides from one snapshot whether the play screen is up.
 */
#include "input/game_view.h"

#include "input/report_age.h"

namespace vorn::input {

// An absent input_active counts as active; an absent width, height or minimap fails the test.
bool GameView::on_game_screen() const {
    return running && !paused && input_active.value_or(true) && mode_is("game") && width == 320 && height == 240 &&
           minimap && report_fresh(fields, cursor_field, -100);
}

}  // namespace vorn::input

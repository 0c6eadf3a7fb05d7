/*
 * Builds the touch tests' starting views by overriding fields of a ready-made play screen or of a
 * default view.
 */
#include "shell/tests/support/touch_rig.h"

#include "support/game_screens.h"

namespace vorn::shell::testing {

input::GameView running_view(double now, double width, double height, const char* mode) {
    input::GameView view = input::test_support::play_screen(now);
    view.input_active = true;
    view.ui_mode = mode;
    view.width = width;
    view.height = height;
    view.presented = 1;
    return view;
}

input::GameView launcher_view() {
    input::GameView view;
    // The zero size stands for having no image.
    view.width = 0;
    view.height = 0;
    return view;
}

}  // namespace vorn::shell::testing

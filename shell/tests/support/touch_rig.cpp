#include "shell/tests/support/touch_rig.h"

namespace vorn::shell::testing {

input::GameView running_view(double now, double width, double height, const char* mode) {
    input::GameView view;
    view.fields = now;
    view.running = true;
    view.input_active = true;
    view.ui_mode = mode;
    view.ui_token = 3;
    view.ui_field = now;
    view.width = width;
    view.height = height;
    view.cursor_valid = true;
    view.cursor_field = now;
    view.presented = 1;
    return view;
}

input::GameView launcher_view() {
    input::GameView view;
    view.width = 0;
    view.height = 0;
    return view;
}

}  // namespace vorn::shell::testing

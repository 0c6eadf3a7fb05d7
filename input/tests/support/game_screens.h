// The game views the recognizer tests start from, and named changes to them
// for tables of cases.
#pragma once

#include "input/game_view.h"

namespace vorn::input::test_support {

// The game's 320 x 240 play screen at field now: running, mode "game" with
// token 3, the interface and a valid cursor reported this very field.
inline GameView play_screen(double now) {
    GameView view;
    view.fields = now;
    view.running = true;
    view.ui_mode = "game";
    view.ui_token = 3;
    view.ui_field = now;
    view.width = 320;
    view.height = 240;
    view.cursor_valid = true;
    view.cursor_field = now;
    return view;
}

// One change to a view, named for the failure message.
struct ViewChange {
    const char* what;
    void (*change)(GameView&);
};

}  // namespace vorn::input::test_support

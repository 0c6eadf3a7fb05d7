/*
 * Holds the fixed table of on-screen buttons and decides which of its two screens a view shows.
 * Classification first turns away views that are stopped, paused, without input or without a fresh
 * interface report. It then matches mode, image size and, for the menu, the page token, and
 * returns the name stored in the table itself.
 */
#include "input/gestures/screen_elements.h"

#include "input/gestures/game_image.h"
#include "input/n64_buttons.h"

namespace vorn::input {

namespace {

// The game's menu pages carry the token 256 + page; the encyclopedia is page 8.
constexpr double encyclopedia_token = 256 + 8;
constexpr double encyclopedia_width = 640;
constexpr double encyclopedia_height = 480;
// The game names its screens with four letters ("game", "menu", ...).
constexpr size_t mode_length = 4;

// The game screen leaves its third slot default-filled, so a reader must stop at count.
constexpr std::array<ScreenElements, 2> table{{
    {"game",
     {{{"menu", button_start, 0, 2, 2, -16, -16, 16, 28}, {"map", button_z | button_l, 1, 2, 226, -16, 212, 16, 256}}},
     2},
    {"encyclopedia",
     {{{"back", button_b, 0, 2, 2, -16, -16, 16, 28},
       {"prev", button_dpad_left, 2, 292, 226, 280, 208, 305, 256},
       {"next", button_dpad_right, 3, 306, 226, 305, 208, 336, 256}}},
     3},
}};

}  // namespace

const std::array<ScreenElements, 2>& screen_elements() { return table; }

std::optional<std::string_view> classify_screen(const GameView& view) {
    // An absent input_active counts as active; an absent ui_mode returns before its size is read.
    if (!view.running || view.paused || !view.input_active.value_or(true) || !ui_fresh(view) || !view.ui_mode ||
        view.ui_mode->size() != mode_length) {
        return std::nullopt;
    }
    if (view.mode_is("game") && view.width == game_image_width && view.height == game_image_height) {
        return table[0].screen;
    }
    if (view.mode_is("menu") && view.ui_token == encyclopedia_token && view.width == encyclopedia_width &&
        view.height == encyclopedia_height) {
        return table[1].screen;
    }
    return std::nullopt;
}

}  // namespace vorn::input

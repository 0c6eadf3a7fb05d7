// The game's own on-screen buttons that the cursor cannot reach (the menu
// button and the map toggle of the play screen; back, previous and next of
// the encyclopedia): fixed rectangles on known screens that press the N64
// buttons the game binds to them. Coordinates are in the 320 x 240 space of
// the game image, origin top left; rectangles reach past the image edge so
// that touches on the border still hit.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "input/game_view.h"

namespace vorn::input {

struct ScreenElement {
    std::string_view name;
    uint32_t buttons = 0;  // N64 mask
    uint32_t id = 0;
    double target_x = 0;  // the point the element stands for
    double target_y = 0;
    double x0 = 0;  // hit rectangle: x0 <= x < x1, y0 <= y < y1
    double y0 = 0;
    double x1 = 0;
    double y1 = 0;
};

struct ScreenElements {
    std::string_view screen;
    std::array<ScreenElement, 3> elements;
    uint64_t count = 0;  // elements in use
};

// The elements of "game" and "encyclopedia".
const std::array<ScreenElements, 2>& screen_elements();

// "game", "encyclopedia" or none: which known screen a running, unpaused
// view with input and a fresh interface report shows.
std::optional<std::string_view> classify_screen(const GameView& view);

}  // namespace vorn::input

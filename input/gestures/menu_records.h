// The records of the menu automation that the gesture recognizer holds: one
// click on a guest menu (its program of controller steps and the in-game
// menu buttons it queues), the item it walks to, the screen tracking, the
// two-player refusal, the menu-bounds cache and the highlight.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "input/game_view.h"

namespace vorn::input {

// The item a click walks to.
struct MenuTarget {
    double id = 0;
    double group = 0;
    std::optional<double> context;
    std::optional<double> tab;  // id of the selected group-2 item for a group-3 target
};

// One click (always made with std::make_shared).
struct UiState {
    bool game_menu = false;  // the click belongs to the game screen's own menu buttons
    std::optional<double> ui_token;
    std::optional<std::string> ui_mode;
    std::optional<std::string> pointer;  // the pointer that started it, until its release
    double press_x = 0;
    double press_y = 0;
    double start_field = 0;
    bool carousel_press = false;
    bool swipe_screen = false;
    bool message_wait = false;
    double carousel_selected = 0;
    uint32_t buttons = 0;  // the current step
    double press_until = 0;
    double release_until = 0;
    double stick_x = 0;
    double stick_y = 0;
    double max_distance2 = 0;
    MenuTarget target;
    bool navigating = false;
    double game_x = 0;  // a point to tap once a "build" screen is closed
    double game_y = 0;
    bool game_point = false;
    std::optional<double> build_field;
    double missing_field = 0;
    bool missing = false;
    double moved_from = 0;
    double moved_field = 0;
    double retry_field = 0;
    double retries = 0;
    uint32_t move_buttons = 0;
    double move_stick_x = 0;
    double move_stick_y = 0;
    bool moving = false;
    std::set<std::string> pointers;  // pointers taking part in an in-game menu click
    std::vector<UiItem> queue;  // in-game menu buttons waiting, at most 8
    size_t buttons_listed_at = 0;  // where the last view listed the first button held: the next check starts there
    double menu_press_x = 0;
    double menu_press_y = 0;
    double menu_press_field = 0;
    bool menu_press_touch = false;
    bool menu_press_order = false;
    bool menu_pressed = false;
    std::optional<UiItem> pressed_item;
    bool item_pressed = false;
    bool spoiled = false;
    UiItem current_item;
    double current_until = 0;
    bool current = false;
    UiItem recent_item;  // for the highlight
    double recent_until = 0;
    bool recent = false;
};

// The screen last seen in a fresh view and the field at which it changed.
struct ScreenTracker {
    std::optional<double> ui_token;
    std::optional<std::string> ui_mode;
    double changed_field = 0;
    bool valid = false;
};

// Timing of the refusal of the two-player menu.
struct TwoPlayerRefusal {
    double next_field = 0;
    double press_until = 0;
    bool active = false;
};

// The last menu bounds of the game screen.
struct MenuBoundsCache {
    UiRect rect;
    std::optional<double> ui_context;
    double ui_field = 0;
    bool valid = false;
};

// The menu item to draw highlighted and how strongly.
struct MenuHighlight {
    UiItem item;
    double intensity = 0;
    bool valid = false;
};

}  // namespace vorn::input

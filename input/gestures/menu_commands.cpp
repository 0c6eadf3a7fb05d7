// The game screen's queued menu buttons played as controller presses, one at
// a time: 6 fields pressed, the next one 18 fields after the last began, for
// as long as the game screen, its token and every queued button stay as they
// were.
#include <algorithm>
#include <cmath>

#include "input/gestures/gesture_recognizer.h"
#include "input/gestures/menu_bounds.h"
#include "input/gestures/menu_items.h"
#include "input/gestures/menu_steps.h"

namespace vorn::input {

namespace {

constexpr double button_fields = 6;
constexpr double button_spacing_fields = 18;

// A reported mask as the controller takes it: the whole part of a number
// that fits 32 bits, else nothing.
uint32_t mask_of(const std::optional<double>& buttons) {
    if (!buttons || !(*buttons >= 0 && *buttons < 4294967296.0)) {
        return 0;
    }
    return static_cast<uint32_t>(*buttons);
}

}  // namespace

std::optional<uint32_t> GestureRecognizer::menu_commands(const GameView& view) {
    const double now = view.fields;
    follow_menu_bounds(view);
    if (!menu_click || !menu_click->game_menu) {
        return std::nullopt;
    }
    UiState& click = *menu_click;
    // Every button the click holds must still be on a usable game screen.
    bool ok = usable_game_screen(view) && view.ui_token == click.ui_token && now - click.start_field <= click_fields;
    if (ok) {
        MenuButtonSearch buttons(view, click.buttons_listed_at);
        ok = (!click.item_pressed || (click.pressed_item && buttons.contains(*click.pressed_item))) &&
             (!click.current || buttons.contains(click.current_item)) &&
             std::all_of(click.queue.begin(), click.queue.end(),
                         [&](const UiItem& item) { return buttons.contains(item); });
        click.buttons_listed_at = buttons.first_found();
    }
    if (!ok) {
        spoil_menu_click(click);
        if (click.pointers.empty()) {
            menu_click.reset();
        }
        return 0;
    }
    if (click.current && now < click.current_until) {
        return mask_of(click.current_item.buttons);
    }
    click.current = false;
    if (click.queue.empty()) {
        if (click.pointers.empty() && now >= click.release_until) {
            menu_click.reset();
        }
        return 0;
    }
    if (click.spoiled || now < click.release_until) {
        return 0;
    }
    click.current_item = click.queue.front();
    click.queue.erase(click.queue.begin());
    click.current_until = now + button_fields;
    click.current = true;
    click.recent_item = click.current_item;
    click.recent_until = now + highlight_fields;
    click.recent = true;
    click.release_until = now + button_spacing_fields;
    return mask_of(click.current_item.buttons);
}

}  // namespace vorn::input

// The menu item the touch HUD draws highlighted: the game screen's menu
// button being pressed or just queued (strong), else the one under a
// hovering mouse (faint).
#include "input/gestures/gesture_recognizer.h"
#include "input/gestures/menu_items.h"

namespace vorn::input {

namespace {

constexpr double pressed_intensity = 0.3;
constexpr double hover_intensity = 0.12;

}  // namespace

MenuHighlight GestureRecognizer::menu_highlight(const GameView& view) {
    const UiState* click = menu_click && menu_click->game_menu ? menu_click.get() : nullptr;
    if (click && !click->spoiled) {
        // The click's own record of the item, not the view's copy.
        if (click->item_pressed && find_game_item(click->pressed_item, view)) {
            return {*click->pressed_item, pressed_intensity, true};
        }
        if (click->recent && click->recent_until > view.fields && find_game_item(click->recent_item, view)) {
            return {click->recent_item, pressed_intensity, true};
        }
    }
    if (click && !click->pointers.empty()) {
        return {};
    }
    if (!menu_hover) {
        return {};
    }
    const std::optional<UiRect> bounds = current_menu_bounds(*this, view);
    if (!bounds || !inside_half_open(bounds->x0, bounds->y0, bounds->x1, bounds->y1, menu_hover->x, menu_hover->y)) {
        return {};
    }
    if (const std::optional<UiItem> item = menu_item_at(menu_hover->x, menu_hover->y, view)) {
        return {*item, hover_intensity, true};
    }
    return {};
}

}  // namespace vorn::input

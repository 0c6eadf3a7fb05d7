// Finding a menu button of the game screen again in a newer view.
#include "input/gestures/game_image.h"
#include "input/gestures/menu_items.h"

namespace vorn::input {

bool usable_game_screen(const GameView& view) {
    return view.ui_mode == "game" && ui_fresh(view) && !view.paused;
}

std::optional<UiItem> find_menu_item(const std::optional<UiItem>& wanted, const GameView& view) {
    if (!wanted || wanted->group != group_menu_button) {
        return std::nullopt;
    }
    for (const UiItem& item : view.ui_items) {
        if (item.group == group_menu_button && item.id == wanted->id && item.context == wanted->context &&
            item.label == wanted->label && item.buttons == wanted->buttons && item.x0 == wanted->x0 &&
            item.y0 == wanted->y0 && item.x1 == wanted->x1 && item.y1 == wanted->y1) {
            return item;
        }
    }
    return std::nullopt;
}

std::optional<UiItem> find_game_item(const std::optional<UiItem>& wanted, const GameView& view) {
    if (!usable_game_screen(view)) {
        return std::nullopt;
    }
    return find_menu_item(wanted, view);
}

}  // namespace vorn::input

// The game screen's menu button under a point.
#include "input/gestures/menu_items.h"

namespace vorn::input {

std::optional<UiItem> menu_item_at(double x, double y, const GameView& view) {
    if (!usable_game_screen(view)) {
        return std::nullopt;
    }
    for (const UiItem& item : view.ui_items) {
        if (item.group == group_menu_button && item.buttons && *item.buttons > 0 &&
            inside_half_open(item.x0, item.y0, item.x1, item.y1, x, y)) {
            return item;
        }
    }
    return std::nullopt;
}

}  // namespace vorn::input

// Finding a menu button of the game screen again in a newer view.
#include "input/gestures/game_image.h"
#include "input/gestures/menu_items.h"

namespace vorn::input {

bool usable_game_screen(const GameView& view) {
    return view.mode_is("game") && ui_fresh(view) && !view.paused;
}

// The result is a copy of the view's own item, not of wanted, and the first match wins if several
// buttons are the same.
std::optional<UiItem> find_menu_item(const std::optional<UiItem>& wanted, const GameView& view) {
    if (!wanted) {
        return std::nullopt;
    }
    for (const UiItem& item : view.ui_items) {
        if (same_menu_button(item, *wanted)) {
            return item;
        }
    }
    return std::nullopt;
}

bool MenuButtonSearch::search(const UiItem& wanted) {
    // A next_ at or past count_ starts at 0. With count_ 5 and next_ 3 the items are tried in the
    // order 3, 4, 0, 1, 2; with count_ 0 none is read.
    size_t k = next_ < count_ ? next_ : 0;
    for (size_t step = 0; step < count_; ++step) {
        if (same_menu_button(items_[k], wanted)) {
            return found_at(k);
        }
        k = k + 1 < count_ ? k + 1 : 0;
    }
    return false;
}

std::optional<UiItem> find_game_item(const std::optional<UiItem>& wanted, const GameView& view) {
    if (!usable_game_screen(view)) {
        return std::nullopt;
    }
    return find_menu_item(wanted, view);
}

}  // namespace vorn::input

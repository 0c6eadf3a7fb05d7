// The game screen's own command menu as the guest reports it: its buttons
// (items of group 4 with the controller mask that triggers each) and its
// bounds, looked up the way the in-game menu clicks and the highlight need
// them. A button counts as the same only while its id, context, label, mask
// and rectangle are all unchanged.
#pragma once

#include <optional>
#include <vector>

#include "input/game_view.h"
#include "input/gestures/menu_screens.h"

namespace vorn::input {

struct GestureRecognizer;

// The view shows an unpaused game screen with a fresh interface report.
bool usable_game_screen(const GameView& view);

// Both are menu buttons with the same id, context, label, mask and
// rectangle, compared exactly.
inline bool same_menu_button(const UiItem& a, const UiItem& b) {
    return a.id == b.id && a.group == group_menu_button && b.group == group_menu_button && a.context == b.context &&
           a.label == b.label && a.buttons == b.buttons && a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 &&
           a.y1 == b.y1;
}

// Finds several menu buttons again in one view. Each search starts where
// the last one found its button and wraps around, so buttons looked up in
// the order the view lists them cost one pass over the view together.
class MenuButtonSearch {
public:
    explicit MenuButtonSearch(const GameView& view) : items_(view.ui_items) {}
    // The view has a button equal to the wanted one.
    bool contains(const UiItem& wanted);

private:
    const std::vector<UiItem>& items_;
    size_t next_ = 0;
};

// The view's group-4 item equal to the wanted one, or nothing.
std::optional<UiItem> find_menu_item(const std::optional<UiItem>& wanted, const GameView& view);
// find_menu_item on a usable game screen; nothing otherwise.
std::optional<UiItem> find_game_item(const std::optional<UiItem>& wanted, const GameView& view);
// On a usable game screen, the first menu button with a mask under the point.
std::optional<UiItem> menu_item_at(double x, double y, const GameView& view);
// The menu's bounds: this view's, or the recognizer's cached ones while they
// are at most 12 fields old and the interface context has not changed.
std::optional<UiRect> current_menu_bounds(GestureRecognizer& recognizer, const GameView& view);

// x0 <= x < x1 and y0 <= y < y1.
inline bool inside_half_open(double x0, double y0, double x1, double y1, double x, double y) {
    return x0 <= x && x < x1 && y0 <= y && y < y1;
}

}  // namespace vorn::input

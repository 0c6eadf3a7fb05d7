// The game screen's own command menu as the guest reports it: its buttons
// (items of group 4 with the controller mask that triggers each) and its
// bounds, looked up the way the in-game menu clicks and the highlight need
// them. A button counts as the same only while its id, context, label, mask
// and rectangle are all unchanged.
#pragma once

#include <optional>
#include <vector>

#include "input/game_view.h"
#include "input/gestures/game_image.h"
#include "input/gestures/menu_records.h"
#include "input/gestures/menu_screens.h"

namespace vorn::input {

struct GestureRecognizer;

// The view shows an unpaused game screen with a fresh interface report.
bool usable_game_screen(const GameView& view);

// Both are menu buttons with the same id, context, label, mask and
// rectangle, compared exactly. Past the id, which tells most buttons apart,
// the fields are compared two at a time and without a branch of their own:
// the buttons checked each frame are equal.
inline bool same_menu_button(const UiItem& a, const UiItem& b) {
    if (a.id != b.id) {
        return false;
    }
    using Pair = double __attribute__((vector_size(16)));
    // An absent value reads as 0 here; whether it is present is compared apart.
    const auto value = [](const std::optional<double>& v) { return v ? *v : 0.0; };
    const auto same = (Pair{a.group, b.group} == Pair{group_menu_button, group_menu_button}) &
                      (Pair{a.x0, a.y0} == Pair{b.x0, b.y0}) & (Pair{a.x1, a.y1} == Pair{b.x1, b.y1}) &
                      (Pair{value(a.context), value(a.label)} == Pair{value(b.context), value(b.label)}) &
                      (Pair{value(a.buttons), 0.0} == Pair{value(b.buttons), 0.0});
    return (same[0] & same[1]) != 0 && a.context.has_value() == b.context.has_value() &&
           a.label.has_value() == b.label.has_value() && a.buttons.has_value() == b.buttons.has_value();
}

// Finds several menu buttons again in one view. Each search starts where
// the last one found its button and wraps around, so buttons looked up in
// the order the view lists them cost one pass over the view together. The
// first search starts at `start`: where the first button was found in the
// last frame's view, it finds it at once when the menu has not changed.
class MenuButtonSearch {
public:
    explicit MenuButtonSearch(const GameView& view, size_t start = 0)
        : items_(view.ui_items.data()), count_(view.ui_items.size()), next_(start), first_found_(start) {}
    // The view has a button equal to the wanted one. The item after the last
    // one found is tried first, here: it is the usual answer.
    bool contains(const UiItem& wanted) {
        if (next_ < count_ && same_menu_button(items_[next_], wanted)) {
            return found_at(next_);
        }
        return search(wanted);
    }
    // Where the first button found was listed (the start while none was).
    size_t first_found() const { return first_found_; }

private:
    bool search(const UiItem& wanted);
    bool found_at(size_t k) {
        if (!found_) {
            found_ = true;
            first_found_ = k;
        }
        next_ = k + 1;
        return true;
    }

    const UiItem* items_;
    size_t count_;
    size_t next_;
    size_t first_found_;
    bool found_ = false;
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
// The same on the cache itself, which it brings up to this view: true while
// the cache's rect is the menu's bounds. Inline: every frame follows them.
inline bool refresh_menu_bounds(MenuBoundsCache& cache, const GameView& view) {
    if (!view.mode_is("game") || view.paused) {
        cache.valid = false;
        return false;
    }
    if (view.ui_bounds && ui_fresh(view)) {
        cache.rect = *view.ui_bounds;
        cache.ui_context = view.ui_context;
        cache.ui_field = view.ui_field.value_or(0);
        cache.valid = true;
    }
    cache.valid = cache.valid && cache.ui_context == view.ui_context && report_fresh(view.fields, cache.ui_field, 0);
    return cache.valid;
}

// x0 <= x < x1 and y0 <= y < y1.
inline bool inside_half_open(double x0, double y0, double x1, double y1, double x, double y) {
    return x0 <= x && x < x1 && y0 <= y && y < y1;
}

}  // namespace vorn::input

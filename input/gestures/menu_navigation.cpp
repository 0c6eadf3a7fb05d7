// Walking the game's menu selection onto a click's target, one move at a
// time: each move is confirmed by a newer interface frame that shows the
// selection moved, is repeated when the game ignored it, and gives up with a
// notice when the game does not follow or the items are not reported.
#include <cmath>

#include "input/gestures/gesture_recognizer.h"
#include "input/gestures/menu_screens.h"
#include "input/gestures/menu_steps.h"

namespace vorn::input {

namespace {

constexpr double carousel_entries = 6;
// Fields to wait for a move's effect, the campaign carousel and otherwise;
// the click is given up this much plus 30 after the move.
constexpr double campaign_move_fields = 180;
constexpr double move_fields = 90;
constexpr double give_up_extra_fields = 30;
// A move is repeated once the interface frame is this much newer.
constexpr double retry_fields = 30;

struct Move {
    uint32_t buttons = 0;
    double stick_x = 0;
    double stick_y = 0;
};

Move plan_move(const UiItem& target, const UiItem& selected, bool campaign) {
    if (target.columns && *target.columns > 0) {
        const double columns = *target.columns;
        const double target_row = std::floor(target.id / columns);
        const double selected_row = std::floor(selected.id / columns);
        const double target_column = target.id - columns * target_row;
        const double selected_column = selected.id - columns * selected_row;
        if (target_column > selected_column) {
            return {0, grid_stick, 0};
        }
        if (target_column < selected_column) {
            return {0, -grid_stick, 0};
        }
        return {0, 0, target_row > selected_row ? -grid_stick : grid_stick};
    }
    if (campaign) {
        // Entries ahead of the selection on the wheel of six.
        const double d = target.id - selected.id;
        const double ahead = d - carousel_entries * std::floor(d / carousel_entries);
        return {ahead <= 3 ? button_dpad_left : button_dpad_right};
    }
    if (target.horizontal) {
        return {selected.id < target.id ? button_dpad_right : button_dpad_left};
    }
    return {selected.id < target.id ? button_dpad_down : button_dpad_up};
}

}  // namespace

ControllerState GestureRecognizer::navigate(UiState& click, const GameView& view) {
    const double now = view.fields;
    const MenuTarget& target = click.target;
    const bool campaign = target.group == group_carousel;
    if (campaign) {
        if (!view.ui_carousel || view.ui_token != campaign_token) {
            return cancel_click(nullptr);
        }
        if (!view.ui_carousel->ready) {
            if (click.moving && now - click.moved_field > campaign_move_fields) {
                return cancel_click("Campaign did not respond; click cancelled");
            }
            return {};
        }
    }
    const UiItem* wanted = nullptr;
    const UiItem* selected = nullptr;
    for (const UiItem& item : view.ui_items) {
        if (target.tab && item.group == group_tab && item.selected && item.id != *target.tab) {
            return cancel_click(nullptr);  // another tab shows
        }
        if (item.group != target.group || (target.context && item.context != target.context)) {
            continue;
        }
        if (item.id == target.id) {
            wanted = &item;
        }
        if (item.selected) {
            selected = &item;
        }
    }
    const double g = view.ui_field.value_or(0);
    if (!wanted || !selected) {
        if (!click.missing) {
            click.missing = true;
            click.missing_field = g;
        } else if (g > click.missing_field) {
            return cancel_click("Menu item is not exposed; use the controller panel");
        }
        return {};
    }
    click.missing = false;
    if (click.moving) {
        const double wait = campaign ? campaign_move_fields : move_fields;
        const bool moved = selected->id != click.moved_from;
        const bool overdue = now - click.moved_field > wait + give_up_extra_fields;
        if (moved && g <= click.moved_field) {
            // Not yet confirmed by a newer interface frame.
            return overdue ? cancel_click("Menu did not respond; click cancelled") : ControllerState{};
        }
        if (moved) {
            click.moving = false;
        } else {
            if (overdue) {
                return cancel_click("Menu did not respond; click cancelled");
            }
            if (g < click.retry_field + retry_fields) {
                return {};
            }
            if (now - click.moved_field > wait) {
                return cancel_click("Menu did not respond; click cancelled");
            }
            click.retry_field = g;
            click.retries += 1;
            start_step(click, now, click.move_buttons, click.move_stick_x, click.move_stick_y);
            return step_state(click);
        }
    }
    if (wanted->id != selected->id) {
        const Move move = plan_move(*wanted, *selected, campaign);
        start_step(click, now, move.buttons, move.stick_x, move.stick_y);
        click.moving = true;
        click.moved_from = selected->id;
        click.moved_field = g;
        click.retry_field = g;
        click.retries = 0;
        click.move_buttons = move.buttons;
        click.move_stick_x = move.stick_x;
        click.move_stick_y = move.stick_y;
        return step_state(click);
    }
    click.navigating = false;
    if (campaign || !wanted->activate) {
        return {};
    }
    start_step(click, now, button_a);
    return step_state(click);
}

}  // namespace vorn::input

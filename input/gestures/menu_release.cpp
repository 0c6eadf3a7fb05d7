// What the release of a click's pointer on one of the game's own screens
// does: a swipe or a tap, read by the screen it began on.
#include <cmath>

#include "input/gestures/gesture_recognizer.h"
#include "input/gestures/menu_screens.h"
#include "input/gestures/menu_steps.h"

namespace vorn::input {

namespace {

// A swipe moves at least 24 units across, and more across than along by this factor.
constexpr double swipe_distance = 24;
constexpr double swipe_ratio = 1.25;

// The results screen works only while it shows its four choices.
constexpr size_t result_items = 4;

}  // namespace

void GestureRecognizer::decide_release(UiState& click, double x, double y, const GameView& view) {
    const double now = view.fields;
    const double dx = x - click.press_x;
    const double dy = y - click.press_y;
    const double d2 = std::fmax(dx * dx + dy * dy, click.max_distance2);
    const bool tap = d2 <= tap_distance2;
    const bool swipe = std::fabs(dx) >= swipe_distance && std::fabs(dx) > swipe_ratio * std::fabs(dy);
    const bool same = same_screen(click, view);
    const auto contains_both = [&](const UiItem& item) {
        return item_contains(item, click.press_x, click.press_y) && item_contains(item, x, y);
    };

    if (click.carousel_press) {
        const std::optional<UiCarousel>& carousel = view.ui_carousel;
        if (!same || !carousel || !carousel->ready || carousel->selected != click.carousel_selected) {
            reset();
            return;
        }
        if (swipe) {
            start_step(click, now, dx >= 0 ? button_dpad_right : button_dpad_left);
        } else if (tap) {
            for (const UiItem& item : view.ui_items) {
                if (item.group == group_carousel && contains_both(item)) {
                    // The selected entry is confirmed on the menu's first entry.
                    click.target = item.selected ? MenuTarget{0, group_entry, std::nullopt, std::nullopt}
                                                 : MenuTarget{item.id, group_carousel, std::nullopt, std::nullopt};
                    click.navigating = true;
                    break;
                }
            }
        }
        return;
    }
    if (click.swipe_screen && same && swipe) {
        // Pages turn the other way than the carousel.
        start_step(click, now, dx >= 0 ? button_dpad_left : button_dpad_right);
        return;
    }
    if (!same || !tap) {
        reset();
        return;
    }
    const std::string& mode = *view.ui_mode;
    if (mode == "results") {
        if (view.ui_items.size() != result_items) {
            reset();
            return;
        }
        bool touched = false;
        for (const UiItem& item : view.ui_items) {
            if (item.group != group_result) {
                continue;
            }
            if (contains_both(item)) {
                click.target = {item.id, group_result, std::nullopt, std::nullopt};
                click.navigating = true;
                return;
            }
            touched = touched || item_contains(item, click.press_x, click.press_y) || item_contains(item, x, y);
        }
        if (!touched) {
            start_step(click, now, button_a);  // beside every choice: continue
        }
    } else if (mode == "campaign_warning") {
        if (!view.ui_bounds) {
            return;
        }
        const bool press_inside = rect_contains(*view.ui_bounds, click.press_x, click.press_y);
        const bool release_inside = rect_contains(*view.ui_bounds, x, y);
        if (press_inside && release_inside) {
            start_step(click, now, button_start);
        } else if (!press_inside && !release_inside) {
            start_step(click, now, button_b);
        }
    } else if (mode == "message") {
        click.message_wait = true;
    } else if (mode == "briefing" && view.guest_mode == pages_briefing_mode) {
        start_step(click, now, button_a);
    } else if (mode == "intro" || mode == "briefing") {
        start_step(click, now, button_start);
    } else {
        for (const UiItem& item : view.ui_items) {
            if (!item_contains(item, x, y)) {
                continue;
            }
            if (view.ui_token == campaign_token && item.group == group_entry && item.id == two_player_entry) {
                reset();
                notice = "Two-Player is not supported";
                return;
            }
            click.target = {item.id, item.group, item.context, std::nullopt};
            if (item.group == group_on_tab) {
                for (const UiItem& tab : view.ui_items) {
                    if (tab.group == group_tab && tab.selected) {
                        click.target.tab = tab.id;  // the last selected tab
                    }
                }
            }
            click.navigating = true;
            return;
        }
        if (mode == "build" && view.ui_bounds && !rect_contains(*view.ui_bounds, click.press_x, click.press_y) &&
            !rect_contains(*view.ui_bounds, x, y)) {
            // Outside the build menu: close it, then tap that point on the game.
            click.game_x = x;
            click.game_y = y;
            click.game_point = true;
        }
    }
}

}  // namespace vorn::input

// The menu automation's frame: the game screen's queued menu buttons first,
// then the refusal of the two-player menu, the skip of a long briefing, and
// the steps of the click in progress. While a click exists on its screen
// every frame gets a state, so the other gestures stay idle.
#include <optional>
#include <string>

#include "input/gestures/game_image.h"
#include "input/gestures/gesture_recognizer.h"
#include "input/gestures/menu_bounds.h"
#include "input/gestures/menu_screens.h"
#include "input/gestures/menu_steps.h"
#include "input/gestures/short_text.h"

namespace vorn::input {

namespace {

constexpr double two_player_period = 30;
constexpr double briefing_skip_mode = 12;
constexpr double briefing_skip_fields = 360;
constexpr double campaign_click_fields = 1080;
constexpr double game_point_fields = 180;
constexpr double long_press_fields = 30;
// A tap on a message screen presses A once the screen has shown this long.
constexpr double message_fields = 60;

// Both absent, or present and equal.
bool same_mode(const std::optional<std::string>& a, const std::optional<std::string>& b) {
    return a && b ? same_text(*a, *b) : !a && !b;
}

// The tracker has seen the view's screen.
bool tracks(const ScreenTracker& tracker, const GameView& view) {
    return tracker.valid && tracker.ui_token == view.ui_token && same_mode(tracker.ui_mode, view.ui_mode);
}

}  // namespace

std::optional<ControllerState> GestureRecognizer::advance_menu(const GameView& view) {
    if (menu_click && menu_click->game_menu) {
        if (const std::optional<uint32_t> buttons = menu_commands(view)) {
            return pressing_buttons(*buttons);
        }
    } else {
        // Most frames show no menu: only the bounds cache and the screen
        // tracker follow the game, and each check below looks at the view once.
        follow_menu_bounds(view);
    }
    const bool fresh = ui_fresh(view);
    if (fresh && view.ui_token == two_player_token && view.mode_is("menu")) {
        return refuse_two_player(view.fields);
    }
    two_player.active = false;
    if (fresh && !tracks(screen_tracker, view)) {
        track_screen(view);
    }
    const double now = view.fields;
    if (!menu_click) {
        if (!fresh || view.guest_mode != briefing_skip_mode || !view.mode_is("briefing") || !screen_tracker.valid ||
            now - screen_tracker.changed_field < briefing_skip_fields) {
            return std::nullopt;
        }
        // A briefing that waits for START is skipped after a while.
        auto skip = std::make_shared<UiState>();
        skip->ui_token = view.ui_token;
        skip->ui_mode = view.ui_mode;
        skip->start_field = now;
        start_step(*skip, now, button_start);
        menu_click = std::move(skip);
    }
    // Held apart from menu_click: a cancel resets the recognizer.
    const std::shared_ptr<UiState> click = menu_click;
    return click->game_point ? advance_game_point(*click, view) : advance_click(*click, view);
}

// While the two-player menu shows, B is pressed for 4 fields every 30 fields.
ControllerState GestureRecognizer::refuse_two_player(double now) {
    reset();
    if (!two_player.active) {
        two_player = {now, 0, true};
    }
    if (now < two_player.press_until) {
        return pressing_buttons(button_b);
    }
    if (now < two_player.next_field) {
        return ControllerState{};
    }
    two_player.next_field = now + two_player_period;
    two_player.press_until = now + step_press_fields;
    notice = "Two-Player is not supported";
    return pressing_buttons(button_b);
}

void GestureRecognizer::track_screen(const GameView& view) {
    screen_tracker.ui_token = view.ui_token;
    screen_tracker.ui_mode = view.ui_mode;
    screen_tracker.changed_field = view.fields;
    screen_tracker.valid = true;
}

ControllerState GestureRecognizer::cancel_click(const char* why) {
    reset();
    if (why) {
        notice = why;
    }
    return {};
}

ControllerState GestureRecognizer::advance_click(UiState& click, const GameView& view) {
    const double now = view.fields;
    if (!same_screen(click, view) || !ui_fresh(view)) {
        return cancel_click(nullptr);
    }
    const bool campaign = click.navigating && click.target.group == group_carousel;
    if (now - click.start_field > (campaign ? campaign_click_fields : click_fields)) {
        return cancel_click(nullptr);
    }
    if (click.pointer && !click.carousel_press) {
        // A press held still opens the controller panel, as a long press on
        // the game does; the panel has no position of its own here.
        if (now - click.start_field >= long_press_fields && !view.mode_is("campaign_warning") &&
            !view.mode_is("results")) {
            panel_open = true;
            panel_press_held = true;
            click.pointer.reset();
        }
        return {};
    }
    if (click.message_wait) {
        if (now - screen_tracker.changed_field < message_fields) {
            return {};
        }
        click.message_wait = false;
        start_step(click, now, button_a);
    }
    if (now < click.press_until) {
        return step_state(click);
    }
    if (now >= click.release_until && click.navigating) {
        return navigate(click, view);
    }
    return {};
}

// A tap outside the build menu: B closes it, then once the game screen and a
// newer cursor report are back, the point is tapped on the game image.
ControllerState GestureRecognizer::advance_game_point(UiState& click, const GameView& view) {
    const double now = view.fields;
    if (!ui_fresh(view) || now - click.start_field > game_point_fields || !view.ui_mode) {
        return cancel_click(nullptr);
    }
    if (view.mode_is("build") && click.ui_token == view.ui_token) {
        if (!click.build_field) {
            start_step(click, now, button_b);
            click.build_field = view.ui_field.value_or(0);
        }
        return now < click.press_until ? step_state(click) : ControllerState{};
    }
    if (!view.mode_is("game") || !click.build_field) {
        return cancel_click(nullptr);
    }
    const double closed_at = *click.build_field;
    const double cf = view.cursor_field.value_or(0);
    if (now >= click.release_until && closed_at < view.ui_field.value_or(0) && closed_at < cf && view.cursor_valid &&
        now - cf <= fresh_report_fields) {
        const double x = click.game_x;
        const double y = click.game_y;
        reset();
        queue_action(x, y, button_a, false, false, source_script);
    }
    return {};
}

}  // namespace vorn::input

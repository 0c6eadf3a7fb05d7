// Random pointer scripts on random game screens and menus against the menu
// guest: what the menu automation may give the controller, how long a click
// may live once every pointer is up, and the size of the button queue.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <string>

#include "input/gestures/gesture_recognizer.h"
#include "support/fuzz_budget.h"
#include "support/menu_guest.h"

namespace vorn::input {
namespace {

using test_support::carousel_around;
using test_support::carousel_entries;
using test_support::FuzzBudget;
using test_support::menu_item;
using test_support::MenuRig;
using test_support::vertical_list;

// All randomness of a round comes from one engine, so a seed replays its round only while the
// number and order of draws stay the same. One extra draw shifts everything after it.
class Dice {
public:
    explicit Dice(uint64_t seed) : engine_(seed) {}
    double below(double limit) { return std::uniform_real_distribution<double>(0, limit)(engine_); }
    // Both ends of the range are inclusive, hence count - 1, and count must be at least 1. A
    // caller whose list may be empty has to check first.
    int index(int count) { return std::uniform_int_distribution<int>(0, count - 1)(engine_); }
    bool odds(double p) { return below(1) < p; }

private:
    std::mt19937_64 engine_;
};

// Masks the game screen's command menu may carry.
constexpr uint32_t command_masks[] = {button_c_up, button_c_left, button_c_right, button_c_down, button_b};

// Puts one of eleven equally likely screens on the guest. The test also calls this in the middle
// of a script, so a screen can change while pointers are down and a click is running.
void show_screen(Dice& dice, MenuRig& rig) {
    GameView& view = rig.menu.view();
    const int kind = dice.index(11);
    switch (kind) {
    case 0: {
        rig.menu.show("game", 3, 320, 240);
        view.ui_context = dice.odds(0.8) ? std::optional<double>(7) : std::nullopt;
        if (dice.odds(0.8)) {
            view.ui_bounds = UiRect{200, 20, 300, 150, 7};
        }
        // Rows are 25 apart and 24 high: button 0 covers 25 to 49 and button 4 covers 125 to 149,
        // all within the bounds of 20 to 150.
        for (int k = 0; k < 5; ++k) {
            UiItem button = menu_item(k, 4, 210, 25 + 25.0 * k, 290, 49 + 25.0 * k);
            button.buttons = command_masks[k];
            button.context = 7;
            view.ui_items.push_back(button);
        }
        break;
    }
    case 1: {
        rig.menu.show("menu", 258);
        const int count = dice.index(10);
        // The + 1 keeps the draw legal for an empty list and lets the third argument reach count,
        // one past the last index.
        view.ui_items = vertical_list(count, 1, dice.index(count + 1));
        const bool grid = dice.odds(0.3);
        const bool horizontal = dice.odds(0.3);
        for (UiItem& item : view.ui_items) {
            item.activate = dice.odds(0.5);
            item.horizontal = horizontal;
            if (grid) {
                item.columns = 3;
            }
        }
        break;
    }
    case 2:
        rig.menu.show("menu", 256);
        view.ui_items = carousel_entries(dice.index(6));
        for (const UiItem& entry : vertical_list(3, 1, 0)) {
            view.ui_items.push_back(entry);
        }
        view.ui_carousel = carousel_around(view.ui_items[0].selected ? 0 : 1, dice.odds(0.8));
        break;
    case 3:
        rig.menu.show("results", 77);
        // The limit is drawn again before each pass. Items 0 to 2 are certain, a fourth needs a
        // draw of 1 or 2 and a fifth a draw of 2, so 3 to 5 items appear.
        for (int k = 0; k < 3 + dice.index(3); ++k) {
            view.ui_items.push_back(menu_item(k, 6, 232 + 80.0 * k, 44, 300 + 80.0 * k, 72));
            view.ui_items.back().selected = k == 0;
        }
        break;
    case 4:
        rig.menu.show("campaign_warning", 88);
        if (dice.odds(0.8)) {
            view.ui_bounds = UiRect{200, 150, 440, 330};
        }
        break;
    case 5:
        rig.menu.show("message", 99);
        break;
    case 6:
        rig.menu.show("briefing", 263);
        view.guest_mode = dice.odds(0.5) ? 12 : dice.odds(0.5) ? 4 : 3;
        break;
    case 7:
        rig.menu.show("intro", 281);
        break;
    case 8:
        rig.menu.show("build", 3, 320, 240);
        view.ui_bounds = UiRect{100, 60, 220, 180, 4};
        break;
    case 9:
        rig.menu.show("menu", 267);
        break;
    default:
        rig.menu.show("game", std::nullopt, 320, 240);
        view.ui_mode.reset();
        break;
    }
    rig.menu.nav_group = kind == 3 ? 6 : 1;
}

// Small disturbances of what the game shows.
void disturb(Dice& dice, MenuRig& rig) {
    GameView& view = rig.menu.view();
    // Interface reports stop now and then, for a while.
    if (dice.odds(rig.guest.ui_reports ? 0.002 : 0.05)) {
        // Reports stop with odds of 0.002 a field and resume with 0.05, so on average they run for
        // about 500 fields and stay away for about 20.
        rig.guest.ui_reports = !rig.guest.ui_reports;
    }
    if (dice.odds(0.01)) {
        view.paused = !view.paused;
    }
    if (dice.odds(0.01)) {
        rig.menu.ignores_moves = !rig.menu.ignores_moves;
    }
    if (dice.odds(0.01) && !view.ui_items.empty()) {
        view.ui_items.erase(view.ui_items.begin() + dice.index(static_cast<int>(view.ui_items.size())));
    }
    // The list is checked for emptiness again because the erase above may have removed its last
    // item.
    if (dice.odds(0.01) && !view.ui_items.empty()) {
        view.ui_items[static_cast<size_t>(dice.index(static_cast<int>(view.ui_items.size())))].x0 += 1;
    }
}

// Looks up the whole mask rather than single bits, so two buttons held together fail unless their
// combined value is itself in the set.
bool menu_buttons(int32_t buttons) {
    static const std::set<uint32_t> allowed = [] {
        std::set<uint32_t> masks = {0, button_a, button_b, button_start, button_dpad_up, button_dpad_down,
                                    button_dpad_left, button_dpad_right};
        masks.insert(std::begin(command_masks), std::end(command_masks));
        return masks;
    }();
    return allowed.contains(static_cast<uint32_t>(buttons));
}

// The comparison is exact: a stick of 0.65 passes, but a value scaled or rounded on the way does
// not, and neither does NaN.
bool menu_stick(double s) { return s == 0 || s == 0.65 || s == -0.65; }

TEST(MenuProperties, RandomScreensAndPointersKeepTheMenuAutomationInBounds) {
    FuzzBudget budget(1.0);
    while (budget.next_round()) {
        Dice dice(budget.seed());
        MenuRig rig;
        GestureRecognizer& r = rig.recognizer;
        rig.menu.delay = 1 + dice.index(6);
        show_screen(dice, rig);
        const std::string pointers[] = {"mouse", "1", "2"};
        std::map<std::string, bool> down;
        std::map<std::string, std::pair<double, double>> last_point;
        // A whole number from 300 to 899. As field also counts in whole steps, the test for field
        // == lift below is met exactly once.
        const double lift = 300 + dice.index(600);
        for (double field = 0; field < lift + 1200; ++field) {
            if (dice.odds(0.01)) {
                show_screen(dice, rig);
            }
            disturb(dice, rig);
            const GameView& view = rig.guest.view;
            if (field < lift && dice.odds(0.3)) {
                const std::string& pointer = pointers[dice.index(3)];
                // A raised pointer can only go down (0), while a pointer that is down moves (1) or
                // ends its press (2 or 3). Each pointer therefore follows a possible sequence of
                // phases.
                const int32_t phase = !down[pointer] ? 0 : dice.index(3) + 1;
                down[pointer] = phase == 0 || phase == 1;
                // Mostly near where the pointer was (taps), else anywhere on
                // or just off the screen, now and then not a number.
                const double w = view.width.value_or(320);
                const double h = view.height.value_or(240);
                // These are copies. The NaN below is put in after last_point is stored, so one bad
                // report does not poison the later small steps, which add to the stored point.
                auto [x, y] = last_point[pointer];
                if (phase == 0 || dice.odds(0.3)) {
                    x = dice.below(w + 20) - 10;
                    y = dice.below(h + 20) - 10;
                } else {
                    x += dice.below(8) - 4;
                    y += dice.below(8) - 4;
                }
                last_point[pointer] = {x, y};
                if (dice.odds(0.01)) {
                    x = std::numeric_limits<double>::quiet_NaN();
                }
                const bool order = pointer == "mouse" && dice.odds(0.1);
                if (!r.handle_pointer(pointer, phase, x, y, view, order, pointer != "mouse")) {
                    r.touch(pointer, phase, x, y, field, pointer != "mouse", &view);
                }
            }
            // Raises every pointer still held. From here on no pointer events are generated,
            // because the block above needs field < lift, and the limit on a click's age starts to
            // apply.
            if (field == lift) {
                for (auto& [pointer, is_down] : down) {
                    if (is_down && !r.handle_pointer(pointer, 2, 10, 10, view, false, pointer != "mouse")) {
                        r.touch(pointer, 2, 10, 10, field, pointer != "mouse", &view);
                    }
                    is_down = false;
                }
            }
            ControllerState state;
            // The menu automation goes first, and the ordinary update runs only when it returns
            // nothing. The button and stick checks cover the automation's output alone.
            if (const std::optional<ControllerState> menu = r.advance_menu(view)) {
                state = *menu;
                ASSERT_TRUE(menu_buttons(state.buttons)) << "seed " << budget.seed() << " field " << field
                                                         << " buttons " << state.buttons;
                ASSERT_TRUE(menu_stick(state.stick_x) && menu_stick(state.stick_y))
                    << "seed " << budget.seed() << " field " << field;
            } else {
                state = r.update(view, false);
            }
            if (r.menu_click) {
                ASSERT_LE(r.menu_click->queue.size(), 8u) << "seed " << budget.seed();
                // The loop runs to lift + 1199, past the limit of 1081, so a click that started as
                // late as the lift and never ended would still be caught, at lift + 1082.
                if (field > lift) {
                        ASSERT_LE(field - r.menu_click->start_field, 1081) << "seed " << budget.seed();
                }
            }
            r.notice.clear();
            // Feeds the state back last, so that the guest's answer to this field is what the next
            // field works with.
            rig.guest.respond(state);
        }
    }
}

}  // namespace
}  // namespace vorn::input

// Random pointer scripts routed as the touch controller routes them (pan
// pointers to pan; others to the screen elements, then the minimap and the
// guest screens, then the gestures) against a game with a camera and a
// minimap that changes its screen under them.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>

#include "input/gestures/gesture_recognizer.h"
#include "support/camera_guest.h"
#include "support/closed_loop_guest.h"
#include "support/fuzz_budget.h"
#include "support/recognizer_checks.h"

namespace vorn::input {
namespace {

using test_support::ClosedLoopGuest;

// What pointer gestures, pans and screen elements may press.
bool routed_buttons(int32_t buttons) {
    // Each entry must match the whole button word, not a subset of its bits. The pair button_z |
    // button_l passes as a pair, while button_l alone falls through to gesture_buttons.
    for (const uint32_t allowed : {button_z, button_start, button_z | button_l, button_b, button_dpad_left,
                                   button_dpad_right}) {
        if (buttons == static_cast<int32_t>(allowed)) {
            return true;
        }
    }
    return test_support::gesture_buttons(buttons);
}

TEST(RoutedPointerProperties, RandomScriptsGiveBoundedSticksKnownButtonsAndJumpsOnTheMinimap) {
    test_support::FuzzBudget budget(1.0);
    while (budget.next_round()) {
        std::mt19937_64 random(budget.seed());
        // Each call advances the shared generator, so a seed stands for a script only as long as
        // the draws keep their number and order. Adding a draw anywhere in the loop changes what
        // later fields do for a known seed.
        auto unit = [&] { return std::uniform_real_distribution<double>(0, 1)(random); };
        ClosedLoopGuest guest(unit() * 320, unit() * 240);
        test_support::add_camera(guest);
        GestureRecognizer r;
        for (int field = 0; field < 400; ++field) {
            GameView& view = guest.view;
            // Mode, token and size change together because a screen is known only when they agree.
            // The change can fall between a press and its release, so gestures begun on one screen
            // may end on the other.
            if (unit() < 0.02) {
                const bool book = unit() < 0.3;
                view.ui_mode = book ? "menu" : "game";
                view.ui_token = book ? 264 : 3;
                view.width = book ? 640 : 320;
                view.height = book ? 480 : 240;
            }
            if (unit() < 0.02) {
                // The context alternates at random between 77 and 78 over the same rectangle, so a
                // press can begin on one map and end on another.
                view.minimap = UiRect{2, 180, 62, 238, unit() < 0.5 ? 77 : 78};
            }
            if (unit() < 0.01) {
                view.paused = !view.paused;
            }
            if (unit() < 0.02) {
                guest.cursor_reports = !guest.cursor_reports;
            }
            if (unit() < 0.4) {
                const std::string pointer = unit() < 0.5 ? "mouse" : unit() < 0.5 ? "1" : "2";
                const bool touch = pointer != "mouse";
                // Truncation gives a phase from 0 to 3 without regard to what the pointer did
                // before, so releases without a press and repeated presses occur as well.
                const auto phase = static_cast<int32_t>(unit() * 4);
                // Mostly near the elements and the minimap in the corners.
                double x = unit() < 0.5 ? unit() * 70 - 5 : unit() * 340 - 10;
                // Half the points lie at y 170 to 250, the others at -10 to 250, so some fall
                // outside a screen 240 high.
                const double y = unit() < 0.5 ? 170 + unit() * 80 : unit() * 260 - 10;
                if (unit() < 0.02) {
                    x = std::numeric_limits<double>::quiet_NaN();
                }
                const double now = guest.field();
                // A handler that returns true has consumed the event, and && then stops the chain:
                // touch sees just what both handlers declined.
                if (unit() < 0.15) {
                    r.pan(phase, x, y);
                } else if (!r.element_pointer(pointer, phase, x, y, view, touch) &&
                           !r.handle_pointer(pointer, phase, x, y, view, unit() < 0.05, touch)) {
                    r.touch(pointer, phase, x, y, now, touch, &view);
                }
            }
            const bool blocked = unit() < 0.005;
            const ControllerState state = r.update(view, blocked);
            ASSERT_TRUE(test_support::bounded_stick(state)) << "seed " << budget.seed() << " field " << field;
            ASSERT_TRUE(routed_buttons(state.buttons))
                << "seed " << budget.seed() << " field " << field << " buttons " << state.buttons;
            // Blocking has to take effect in the same field: the output is neutral and no gesture
            // is left over to resume later.
            if (blocked) {
                ASSERT_EQ(state, ControllerState{}) << "seed " << budget.seed();
                ASSERT_TRUE(test_support::idle(r)) << "seed " << budget.seed();
            }
            // The bounds are half-open: with this map a jump may have x from 2 to just under 62
            // and y from 180 to just under 238. The context must be that of the map shown now, not
            // of the one first pressed.
            if (const MinimapJump jump = r.take_minimap_jump(view); jump.valid) {
                const UiRect& map = *view.minimap;
                ASSERT_TRUE(map.x0 <= jump.x && jump.x < map.x1 && map.y0 <= jump.y && jump.y < map.y1)
                    << "seed " << budget.seed() << " field " << field;
                ASSERT_EQ(jump.context, map.context) << "seed " << budget.seed();
            }
            r.notice.clear();
            // The guest receives this field's output before the next one begins, which closes the
            // loop between stick and cursor.
            guest.respond(state);
        }
    }
}

}  // namespace
}  // namespace vorn::input

/*
 * Traces a target point on its way to a stick deflection and then to a button press. The pure
 * steering functions are checked against plain numbers first; later expectations call
 * octagon_stick themselves and so lean on that check. Next come steer_cursor on single views and
 * update run field by field, with the cursor either set by hand or held still by a guest. The
 * recognizer keeps motion, timers and queued actions between calls, so views must be given in
 * rising field order, and cases that should not affect each other use separate recognizers.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "input/gestures/gesture_recognizer.h"
#include "input/gestures/steering_law.h"
#include "support/button_masks.h"
#include "support/closed_loop_guest.h"
#include "support/recognizer_checks.h"

namespace vorn::input {
namespace {

using test_support::ClosedLoopGuest;
using test_support::run_script;
using test_support::runs;
using test_support::tap;

using test_support::A;

TEST(SteeringLaw, NudgeDeflectionGrowsWithTheRootOfTheError) {
    struct Case {
        double d, stick;
    };
    // The middle values fit 0.015 + 0.12 * sqrt(|d|) with the sign of d: 16 gives 0.015 + 0.48 =
    // 0.495, and 1 gives 0.135. Below one unit the result is 0, and at 100 the formula's 1.215 is
    // held to 0.85.
    for (const Case& c : {Case{16, 0.495}, Case{-16, -0.495}, Case{1, 0.135}, Case{0.99, 0}, Case{-0.5, 0},
                          Case{0, 0}, Case{100, 0.85}, Case{-1e6, -0.85}}) {
        EXPECT_NEAR(stick_for_distance(c.d), c.stick, 1e-12) << c.d;
    }
}

TEST(SteeringLaw, OctagonGateDividesByItsRadiusInTheStickDirection) {
    // The gate reaches 82 units along an axis and 98.4 along a diagonal.
    const double c22 = 40 * std::cos(std::numbers::pi / 8);
    const double s22 = 40 * std::sin(std::numbers::pi / 8);
    struct Case {
        double sx, sy;
        double x, y;
    };
    // Between an axis and a diagonal the gate's edge is straight, so at 22.5 degrees its radius is
    // about 82.65 and not the mean of 82 and 98.4. A push beyond the gate is cut to length 1 with
    // its direction kept: (100, 100) has length 141.4, over 98.4, and becomes sqrt(0.5) on each
    // axis.
    for (const Case& c : {Case{40, 0, 0.4878048780487805, 0}, Case{0, 40, 0, 0.4878048780487805},
                          Case{-40, 0, -0.4878048780487805, 0}, Case{200, 0, 1, 0},
                          Case{c22, s22, 0.44715447152193255, 0.18521744658015837},
                          Case{50, 50, 0.5081300812438555, 0.5081300812438555},
                          Case{-50, -50, -0.5081300812438555, -0.5081300812438555},
                          Case{100, 100, std::sqrt(0.5), std::sqrt(0.5)}, Case{0, 0, 0, 0}}) {
        const Stick stick = octagon_stick(c.sx, c.sy);
        EXPECT_NEAR(stick.x, c.x, 1e-9) << c.sx << ", " << c.sy;
        EXPECT_NEAR(stick.y, c.y, 1e-9) << c.sx << ", " << c.sy;
    }
    // Input that is not finite has no usable direction and gives the neutral stick, so no NaN
    // reaches the controller state.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(octagon_stick(nan, 1), Stick{});
    EXPECT_EQ(octagon_stick(std::numeric_limits<double>::infinity(), 0), Stick{});
}

// A view with the cursor at (100, 100) reported this very field.
GameView cursor_view(double now, double divisor = 3) {
    GameView view;
    view.fields = now;
    view.running = true;
    view.width = 320;
    view.height = 240;
    view.ui_mode = "game";
    view.cursor_valid = true;
    view.cursor_field = now;
    view.cursor_x = 100;
    view.cursor_y = 100;
    view.cursor_divisor = divisor;
    return view;
}

TEST(SteeringLaw, SpeedWishIsCappedAt16UnitsPerField) {
    // Age 0 and no motion: the wish is the error itself (lead 1).
    const double full = std::sqrt(2 * 3 * 16.0) + 1.5;
    // The cap applies to the length of the wish, not to each axis: on a diagonal each axis gets 16
    // / sqrt(2), about 11.3 units. The 3 is the divisor of cursor_view, so the push along one axis
    // is sqrt(96) + 1.5, about 11.3, before the gate.
    const double diagonal = std::sqrt(2 * 3 * 16 / std::sqrt(2.0)) + 1.5;
    struct Case {
        double tx, ty;
        Stick expected;
    };
    // An error of 16 and one of 160 give the same stick because both reach the cap. Screen y grows
    // downward and stick y upward, so the target at y = 0 needs a positive push and the one at y =
    // 300 a negative push. An error of 0.4 on both axes gives none.
    for (const Case& c : {Case{116, 100, octagon_stick(full, 0)}, Case{260, 100, octagon_stick(full, 0)},
                          Case{100, 0, octagon_stick(0, full)},
                          Case{300, 300, octagon_stick(diagonal, -diagonal)},
                          Case{108, 100, octagon_stick(std::sqrt(2 * 3 * 8.0) + 1.5, 0)},
                          Case{100.4, 99.6, Stick{}}}) {
        // A remembered sample would add a velocity to the prediction, so each case starts without
        // history.
        GestureRecognizer r;
        const Stick stick = r.steer_cursor(cursor_view(10), c.tx, c.ty, speed_cap, lead, lead_per_field);
        EXPECT_NEAR(stick.x, c.expected.x, 1e-12) << c.tx << ", " << c.ty;
        EXPECT_NEAR(stick.y, c.expected.y, 1e-12) << c.tx << ", " << c.ty;
    }
    GestureRecognizer r;
    // With a divisor of zero the stick stays neutral, although the target is 100 units away.
    EXPECT_EQ(r.steer_cursor(cursor_view(10, 0), 200, 100, speed_cap, lead, lead_per_field), Stick{});
}

TEST(SteeringLaw, OlderSamplesAndMotionLeadTheWish) {
    GestureRecognizer r;
    // First sample at cf 10, cursor at (100, 100); target 8 units right.
    GameView view = cursor_view(10);
    EXPECT_NEAR(r.steer_cursor(view, 108, 100, speed_cap, lead, lead_per_field).x,
                octagon_stick(std::sqrt(2 * 3 * 8.0) + 1.5, 0).x, 1e-12);
    // Two fields later a sample 2 fields old shows the cursor 4 units on:
    // velocity 2 per field over the 2-field span, age 2, so the predicted
    // error is 108 - 104 - 2 * 3 = -2 over a lead of 2 * 1.5 + 1 = 4.
    view.fields = 14;
    view.cursor_field = 12;
    view.cursor_x = 104;
    const Stick stick = r.steer_cursor(view, 108, 100, speed_cap, lead, lead_per_field);
    // The wish is -2 / 4 = -0.5 units per field. The stick pushes left although the target is
    // still 4 units to the right: the cursor would overshoot, so it is braked.
    EXPECT_NEAR(stick.x, octagon_stick(-(std::sqrt(2 * 3 * 0.5) + 1.5), 0).x, 1e-12);
    ASSERT_TRUE(r.motion.has_value());
    // Velocity is taken between sample fields, (104 - 100) / (12 - 10) = 2. Dividing by the 4
    // fields between the two calls would give 1.
    EXPECT_EQ(r.motion->vx, 2);
}

// Fields until A is pressed with the cursor held still at an offset from the tap.
std::optional<double> a_press_field(double offset) {
    GestureRecognizer r;
    ClosedLoopGuest guest(100 + offset, 100 - offset);
    // The guest ignores the stick, so the offset stays the same for the whole run. It has opposite
    // signs on the two axes, which puts both at the limit together.
    guest.follows_stick = false;
    for (const test_support::Frame& frame : run_script(r, guest, tap(0, "mouse", 100, 100, false), 60)) {
        if (frame.state.buttons == A) {
            return frame.field;
        }
    }
    return std::nullopt;
}

TEST(Steering, ArrivalIsWithinOneAndAHalfUnitsPerAxis) {
    EXPECT_TRUE(a_press_field(0).has_value());
    // At 1.5 on both axes the straight distance is about 2.1, and the press still comes: each axis
    // is compared by itself.
    EXPECT_TRUE(a_press_field(1.5).has_value());
    EXPECT_FALSE(a_press_field(1.6).has_value());
}

TEST(Steering, PressWaitsForASampleMoreThanTwoFieldsAfterTheLastStick) {
    GestureRecognizer r;
    ASSERT_TRUE(r.queue_action(150, 100, button_a, false, true, source_mouse));
    GameView view = cursor_view(10);
    EXPECT_NE(r.update(view, false).stick_x, 0);  // moved_at = 10
    struct Step {
        double now;
        double cf;
        int32_t buttons;
    };
    // The cursor now sits on the target, so no further stick is needed and just the wait delays
    // the press.
    view.cursor_x = 150;
    // The stick last moved at field 10, and the age of the sample counts, not the clock. At field
    // 13 the sample is from field 12, two fields after the stick, so nothing is pressed; the
    // sample from field 13 is three after it and lets A go.
    for (const Step& step : {Step{11, 11, 0}, Step{12, 12, 0}, Step{13, 12, 0}, Step{14, 13, A}}) {
        view.fields = step.now;
        view.cursor_field = step.cf;
        EXPECT_EQ(r.update(view, false), (ControllerState{step.buttons, 0, 0})) << "field " << step.now;
    }
}

TEST(Steering, NudgeModePushesForFourFieldsAndRestsForEight) {
    GestureRecognizer r;
    ASSERT_TRUE(r.queue_action(116, 100, button_a, false, false, source_script));
    GameView view = cursor_view(20);
    // Without a divisor the speed law cannot be used, and steering falls back to pushes sized by
    // stick_for_distance.
    view.cursor_divisor.reset();
    for (double now = 20; now < 40; ++now) {
        view.fields = now;
        view.cursor_field = now;
        const ControllerState state = r.update(view, false);
        // One cycle takes 4 + 8 = 12 fields: pushes in 20 to 23 and 32 to 35, rest in between. The
        // cursor never moves here, so the error stays 16 and both pushes are 0.495.
        const bool pushing = now < 24 || (now >= 32 && now < 36);
        EXPECT_NEAR(state.stick_x, pushing ? 0.495 : 0, 1e-12) << "field " << now;
        EXPECT_EQ(state.stick_y, 0) << "field " << now;
    }
    // An error below one unit on an axis gives no push on it.
    GestureRecognizer near;
    ASSERT_TRUE(near.queue_action(116, 100.9, button_a, false, false, source_script));
    // emplace returns the stored value, so this sets the clock and the cursor stamp to the same
    // field. Later loops use the same form to keep the sample fresh.
    view.fields = view.cursor_field.emplace(50);
    EXPECT_EQ(near.update(view, false).stick_y, 0);
}

TEST(Steering, TimedPressesSequencesAndCooldown) {
    GestureRecognizer r;
    r.press_buttons(button_b, 50);
    ASSERT_TRUE(r.queue_action(200, 100, button_a, false, false, source_script));
    GameView view = cursor_view(50);
    for (double now = 50; now < 70; ++now) {
        view.fields = view.cursor_field.emplace(now);
        const ControllerState state = r.update(view, false);
        // The press holds B for eight fields, 50 to 57. Eight neutral fields follow, 58 to 65,
        // during which the queued action waits without being lost.
        if (now < 58) {
            EXPECT_EQ(state, (ControllerState{static_cast<int32_t>(button_b), 0, 0})) << now;
        } else if (now < 66) {
            EXPECT_EQ(state, ControllerState{}) << now;
        } else {
            EXPECT_NE(state.stick_x, 0) << now;  // the queued action steers again
        }
    }
    // Steps of no duration are skipped.
    GestureRecognizer s;
    s.play_sequence({{button_a, 2}, {button_b, 0}, {button_r, 3}}, 10);
    std::vector<int32_t> played;
    for (double now = 10; now < 17; ++now) {
        view.fields = view.cursor_field.emplace(now);
        played.push_back(s.update(view, false).buttons);
    }
    EXPECT_EQ(played, (std::vector<int32_t>{A, A, 0x10, 0x10, 0x10, 0, 0}));
    // The steps take 2 + 0 + 3 fields, so the sequence ends at 15, and the cooldown of eight
    // fields runs to 23.
    EXPECT_EQ(s.cooldown_until, 23);
    EXPECT_FALSE(s.sequence.has_value());
}

TEST(Steering, BlockedOrDisabledResetsAtOnce) {
    GestureRecognizer r;
    ASSERT_TRUE(r.queue_action(200, 100, button_a, false, true, source_mouse));
    // The press would hold B until field 13, so at field 6 the blocked update has both a running
    // press and a queued action to drop.
    r.press_buttons(button_b, 5);
    ASSERT_TRUE(r.queue_action(200, 100, button_a, false, true, source_mouse));
    EXPECT_EQ(r.update(cursor_view(6), true), ControllerState{});
    EXPECT_TRUE(test_support::idle(r));
    ASSERT_TRUE(r.queue_action(200, 100, button_a, false, true, source_mouse));
    // Clearing the flag is followed by an update that is not blocked, so the reset checked here
    // comes from the flag alone.
    r.enabled = false;
    EXPECT_EQ(r.update(cursor_view(7), false), ControllerState{});
    EXPECT_TRUE(test_support::idle(r));
}

// When the guest shows another screen (a menu, a briefing), nothing that was
// meant for the game image is played there later.
TEST(Steering, AnotherGuestScreenDropsEveryGestureMeantForTheImage) {
    GestureRecognizer r;
    ASSERT_TRUE(r.queue_action(150, 100, button_a, false, true, source_touch));
    ASSERT_TRUE(r.queue_action(160, 100, button_a, true, false, source_touch));
    // Filled in by hand so that a single update meets many kinds of unfinished gesture at once: a
    // steered action, a drag, contacts, a pan and a held stick.
    r.current = std::make_shared<Action>();
    r.steer_target.follow(r.current);
    r.double_tap_candidate = r.actions.front();
    r.drag = std::make_shared<Drag>();
    r.last_target = LastTarget{150, 100, source_mouse, nullptr};
    r.contacts["1"] = std::make_shared<Contact>();
    r.two_finger = TwoFingerGesture{};
    r.pan_request = PanRequest{};
    r.nudge = StickHold{0.5, 0, 20};

    GameView view = cursor_view(10);
    view.ui_mode = "menu";
    view.ui_field = 10;
    EXPECT_EQ(r.update(view, false), ControllerState{});
    EXPECT_TRUE(test_support::idle(r));
    EXPECT_EQ(r.notice, "");

    // The game screen returns one field later. Work that had been set aside rather than dropped
    // would start steering again here.
    view = cursor_view(11);
    EXPECT_EQ(r.update(view, false), ControllerState{}) << "back on the game screen nothing is steered";
}

// A mouse B (an order) holds back direct placements of the cursor for six
// fields after it is pressed; other presses name no such field.
TEST(Steering, AMouseBPressNamesTheFieldSixFieldsLater) {
    struct Case {
        uint32_t buttons;
        uint8_t source;
        bool order;
    };
    // Button and source must both fit: the mouse with A and the other sources with B name no
    // field.
    const Case cases[] = {{button_b, source_mouse, true},
                          {button_a, source_mouse, false},
                          {button_b, source_touch, false},
                          {button_b, source_script, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.buttons) + " from source " + std::to_string(c.source));
        GestureRecognizer r;
        // The target is where the cursor already is, so the press needs no steering first.
        ASSERT_TRUE(r.queue_action(100, 100, c.buttons, false, false, c.source));
        GameView view = cursor_view(10);
        std::optional<double> pressed_at;
        for (double now = 10; now < 20 && !pressed_at; ++now) {
            view.fields = view.cursor_field.emplace(now);
            if (r.update(view, false).buttons == static_cast<int32_t>(c.buttons)) pressed_at = now;
        }
        ASSERT_TRUE(pressed_at);
        ASSERT_TRUE(r.pending_press);
        // The six fields count from the update that pressed, not from the queueing: a press at
        // field 10 would name field 16.
        EXPECT_EQ(r.pending_press->order_until, c.order ? std::optional<double>(*pressed_at + 6) : std::nullopt);
    }
}

}  // namespace
}  // namespace vorn::input

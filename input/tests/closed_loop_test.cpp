// Gestures played against the closed-loop guest: taps, double taps, drags,
// two-finger taps, the timeouts and the cursor pick, field by field.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "input/gestures/gesture_recognizer.h"
#include "support/button_masks.h"
#include "support/closed_loop_guest.h"
#include "support/recognizer_checks.h"

namespace vorn::input {
namespace {

using test_support::ClosedLoopGuest;
using test_support::Frame;
using test_support::PointerEvent;
using test_support::FieldRun;
using test_support::run_script;
using test_support::runs;
using test_support::tap;

using test_support::A;
using test_support::B;
using test_support::R;

using Notices = std::vector<std::pair<double, std::string>>;

// The runs in which any button is down.
std::vector<FieldRun> presses(const std::vector<Frame>& frames) {
    // Neutral and stick-only runs are left out, so the size of the result is the number of
    // separate presses, and a change of buttons without a release starts a new entry.
    std::vector<FieldRun> result;
    for (const FieldRun& run : runs(frames)) {
        if (run.buttons != 0) {
            result.push_back(run);
        }
    }
    return result;
}

// The field must be one that the run recorded: the search compares exactly and its result is
// dereferenced without a test for the end.
const Frame& at(const std::vector<Frame>& frames, double field) {
    return *std::find_if(frames.begin(), frames.end(), [&](const Frame& f) { return f.field == field; });
}

// Uses the same inclusive 1.5 units per axis as the recognizer's arrival test.
bool near_point(const Frame& frame, double x, double y) {
    return std::fabs(frame.cursor.x - x) <= 1.5 && std::fabs(frame.cursor.y - y) <= 1.5;
}

// The last field in which the stick moved before a field.
double last_steering_field(const std::vector<Frame>& frames, double before) {
    // Stays -1 when the stick was neutral in every earlier field, which a test can use to show
    // that no steering took place.
    double last = -1;
    for (const Frame& frame : frames) {
        if (frame.field < before && (frame.state.stick_x != 0 || frame.state.stick_y != 0)) {
            last = frame.field;
        }
    }
    return last;
}

// Checks that the press waits for proof of arrival at several report delays, then lasts 8 fields
// without moving the stick.
TEST(ClosedLoop, MouseTapSteersThenPressesAOnceSettled) {
    // The steering leads by the report's age plus one field, which presumes at
    // least a field between a stick and the report that shows its effect.
    for (const int latency : {1, 2, 4}) {
        GestureRecognizer r;
        ClosedLoopGuest guest(40, 40, 3);
        guest.latency = latency;
        const std::vector<Frame> frames = run_script(r, guest, tap(0, "mouse", 200, 120, false), 200);
        const std::vector<FieldRun> pressed = presses(frames);
        ASSERT_EQ(pressed.size(), 1u) << "latency " << latency;
        EXPECT_EQ(pressed[0].buttons, A);
        EXPECT_EQ(pressed[0].count, 8);
        EXPECT_FALSE(pressed[0].steering);
        const Frame& first = at(frames, pressed[0].first);
        EXPECT_TRUE(near_point(first, 200, 120)) << "latency " << latency;
        // The sample behind the press must be more than two fields newer than the last stick
        // movement, otherwise the cursor could still be gliding when A goes down.
        EXPECT_GT(first.cursor_field, last_steering_field(frames, first.field) + 2) << "latency " << latency;
        EXPECT_EQ(at(frames, first.field - 1).state, ControllerState{});
        // 8 fields of press and 8 of cooldown, both counted from the first field of the press.
        EXPECT_EQ(r.cooldown_until, first.field + 16);
        EXPECT_TRUE(r.actions.empty() && !r.current);
    }
}

// The cursor starts on the target, so the first press needs no steering and falls within the 12
// fields of the first run.
TEST(ClosedLoop, NoStickDuringTheCooldownAfterAPress) {
    GestureRecognizer r;
    ClosedLoopGuest guest(200, 120, 3);
    std::vector<PointerEvent> events = tap(0, "mouse", 200, 120, false);
    const std::vector<Frame> first = run_script(r, guest, events, 12);
    ASSERT_EQ(presses(first).size(), 1u);
    // The first field after the press. Adding 8 more gives the first field after the cooldown,
    // where the stick has to move again.
    const double press_end = presses(first)[0].first + 8;
    // A second tap during the press: steering starts once the cooldown is over.
    const std::vector<Frame> frames =
        run_script(r, guest, tap(guest.field(), "mouse", 100, 60, false), press_end + 20);
    EXPECT_EQ(last_steering_field(frames, press_end + 8), -1);
    EXPECT_NE(at(frames, press_end + 8).state.stick_x, 0);
}

// With a context set, a single tap is held back in case a second one follows: the press comes at
// field 18 instead of field 3, although the cursor is in place from the start.
TEST(ClosedLoop, FreshContextOpensTheDoubleTapWindow) {
    for (const bool context : {false, true}) {
        GestureRecognizer r;
        ClosedLoopGuest guest(200, 120, 3);  // the cursor is there already
        if (context) {
            guest.view.ui_context = 7;
        }
        const std::vector<FieldRun> pressed = presses(run_script(r, guest, tap(0, "mouse", 200, 120, false), 60));
        ASSERT_EQ(pressed.size(), 1u);
        EXPECT_EQ(pressed[0].buttons, A);
        EXPECT_EQ(pressed[0].first, context ? 18 : 3);
    }
}

TEST(ClosedLoop, SecondTapWithinTwelveUnitsMakesOneSameTypeB) {
    GestureRecognizer r;
    ClosedLoopGuest guest(40, 40, 3);
    guest.view.ui_context = 7;
    std::vector<PointerEvent> events = tap(0, "mouse", 200, 120, false);
    // The second tap is 7 and 9 units off, a distance of sqrt(130) or about 11.4, so it still
    // counts as a double tap.
    for (const PointerEvent& e : tap(6, "mouse", 207, 129, false)) {
        events.push_back(e);
    }
    const std::vector<Frame> frames = run_script(r, guest, events, 120);
    const std::vector<FieldRun> pressed = presses(frames);
    ASSERT_EQ(pressed.size(), 1u);
    EXPECT_EQ(pressed[0].buttons, B);
    EXPECT_EQ(pressed[0].count, 8);
    // The press lands at the second tap's point, and the first tap's A is not played at all.
    EXPECT_TRUE(near_point(at(frames, pressed[0].first), 207, 129));
    EXPECT_TRUE(r.actions.empty());
    // Without a second tap, a tap 13 units away is an action of its own.
    GestureRecognizer apart;
    ClosedLoopGuest guest2(40, 40, 3);
    guest2.view.ui_context = 7;
    events = tap(0, "mouse", 200, 120, false);
    // 13 units along one axis is just past the limit of 12, so both taps are played as separate A
    // presses.
    for (const PointerEvent& e : tap(6, "mouse", 213, 120, false)) {
        events.push_back(e);
    }
    const std::vector<FieldRun> two = presses(run_script(apart, guest2, events, 200));
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0].buttons, A);
    EXPECT_EQ(two[1].buttons, A);
}

// Presses at (100, 100), then moves by 5 and 3 units per field up to (149, 127) at field 10. The
// release at (150, 130) must come later than that to keep the events in order.
std::vector<PointerEvent> drag_script(double release_field) {
    std::vector<PointerEvent> events{{0, "mouse", 0, 100, 100, false}, {1, "mouse", 1, 104, 100, false}};
    for (double field = 2; field <= 10; ++field) {
        events.push_back({field, "mouse", 1, 104 + (field - 1) * 5, 100 + (field - 1) * 3, false});
    }
    events.push_back({release_field, "mouse", 2, 150, 130, false});
    return events;
}

// The cursor starts away from the drag's start point, so the recognizer first has to steer there
// with no button down, and only then press A and move on to the end point.
TEST(ClosedLoop, DragHoldsAFromTheStartPointToTheEnd) {
    GestureRecognizer r;
    ClosedLoopGuest guest(60, 60, 3);
    const std::vector<Frame> frames = run_script(r, guest, drag_script(20), 200);
    const std::vector<FieldRun> pressed = presses(frames);
    ASSERT_FALSE(pressed.empty());
    const double first = pressed.front().first;
    const double last = pressed.back().first + pressed.back().count - 1;
    // Checks every field, since a single gap in A would split the selection in two.
    for (const Frame& frame : frames) {
        EXPECT_EQ(frame.state.buttons, frame.field >= first && frame.field <= last ? A : 0) << frame.field;
    }
    EXPECT_TRUE(near_point(at(frames, first), 100, 100));
    EXPECT_TRUE(near_point(at(frames, last), 150, 130));
    // A must not go up before the finger does at field 20, even if the cursor has caught up with
    // it.
    EXPECT_GE(last, 20);
    EXPECT_FALSE(r.drag);
    // The field after the last A is the one that finishes the drag, and its cooldown of 8 is
    // counted from there.
    EXPECT_EQ(r.cooldown_until, last + 1 + 8);
}

TEST(ClosedLoop, SubmittedDragReleasesOnceASampleIsTwoFieldsPastTheRelease) {
    GestureRecognizer r;
    ClosedLoopGuest guest(60, 60, 3);
    // At the release the session placed the cursor directly; the game then
    // ignores the stick.
    const auto hook = [](double field, ClosedLoopGuest& g, GestureRecognizer& recognizer) {
        if (field == 40) {
            // With the stick ignored, the cursor cannot reach the end point, so arrival cannot be
            // what ends this drag.
            g.follows_stick = false;
            ASSERT_TRUE(recognizer.drag && recognizer.drag->holding);
            recognizer.drag->submitted = 1;
        }
    };
    const std::vector<Frame> frames = run_script(r, guest, drag_script(40), 80, hook);
    // Released at 40; a sample with cf 43 arrives at 45 with latency 2.
    EXPECT_EQ(at(frames, 44).state.buttons, A);
    // The sample of field 43 is the first to be more than two fields past the release at 40. The
    // cooldown below is 45 + 8 = 53.
    EXPECT_EQ(at(frames, 45).state, ControllerState{});
    EXPECT_FALSE(r.drag);
    EXPECT_EQ(r.cooldown_until, 53);
}

TEST(ClosedLoop, TwoFingerTapPressesBWhereTheFirstFingerWentDown) {
    // Counted from the second finger at field 5, a lift at 40 makes 35 fields and still is a tap,
    // while 41 makes 36 and no longer is.
    for (const double lift : {40.0, 41.0}) {
        GestureRecognizer r;
        ClosedLoopGuest guest(40, 40, 3);
        // The gesture starts when the second finger goes down, at 5.
        const std::vector<PointerEvent> events{{0, "1", 0, 100, 100, true},
                                               {5, "2", 0, 150, 100, true},
                                               {6, "2", 1, 152, 101, true},
                                               {20, "1", 2, 101, 100, true},
                                               {lift, "2", 2, 151, 100, true}};
        // Stops right after the lift, so the action can be inspected before it is played. The
        // later runs without events then play it.
        run_script(r, guest, events, lift + 1);
        if (lift == 40) {
            // Depending on timing the action may still be queued or already be the current one, so
            // both places are counted.
            ASSERT_EQ(r.actions.size() + (r.current ? 1 : 0), 1u);
            const Action& action = r.current ? *r.current : *r.actions.front();
            EXPECT_EQ(action.buttons, button_b);
            EXPECT_EQ(action.source, source_touch);
            // The point is where the first finger went down, not (101, 100) where it was lifted.
            EXPECT_EQ(action.x, 100);
            EXPECT_EQ(action.y, 100);
            const std::vector<FieldRun> pressed = presses(run_script(r, guest, {}, 150));
            ASSERT_EQ(pressed.size(), 1u);
            EXPECT_EQ(pressed[0].buttons, B);
        } else {
            EXPECT_TRUE(r.actions.empty());
            EXPECT_TRUE(presses(run_script(r, guest, {}, 150)).empty());
        }
        EXPECT_FALSE(r.two_finger);
    }
}

// The tap at field 100 starts the clock. At 460 the age is exactly 360 and the stick still steers;
// at 461 it is 361 and the action is cancelled.
TEST(ClosedLoop, ActionNotReachedIsCancelledAfter360Fields) {
    GestureRecognizer r;
    ClosedLoopGuest guest(40, 40, 3);
    guest.follows_stick = false;
    const std::vector<Frame> frames = run_script(r, guest, tap(100, "mouse", 200, 120, false), 470);
    EXPECT_EQ(test_support::notices(frames), (Notices{{461, "Cursor did not reach point; action cancelled"}}));
    EXPECT_EQ(at(frames, 461).state, ControllerState{});
    EXPECT_NE(at(frames, 460).state.stick_x, 0);
    EXPECT_TRUE(test_support::idle(r));  // no cooldown after this one
}

// A drag from the cursor's own position; once it holds A the game ignores
// the stick, so the end point is never reached.
std::vector<Frame> stuck_drag(GestureRecognizer& r, double release, double end,
                              const test_support::FieldHook& extra = {}) {
    // The guest starts on the drag's start point, so A can go down without steering first. The
    // release should come after the move at field 1.
    ClosedLoopGuest guest(100, 100, 3);
    const std::vector<PointerEvent> events{{0, "mouse", 0, 100, 100, false},
                                           {1, "mouse", 1, 140, 100, false},
                                           {release, "mouse", 2, 140, 100, false}};
    const auto hook = [&](double field, ClosedLoopGuest& g, GestureRecognizer& recognizer) {
        // The stick is cut off once the drag holds A, which leaves the start of the drag normal
        // and makes just its end point unreachable.
        if (recognizer.drag && recognizer.drag->holding) {
            g.follows_stick = false;
        }
        if (extra) {
            extra(field, g, recognizer);
        }
    };
    return run_script(r, guest, events, end, hook);
}

// The drag limit is inclusive: released at 100, the drag still holds A at 459 and is cancelled at
// 460, one field sooner than an action of the same age would be. The cooldown then ends at 468.
TEST(ClosedLoop, ReleasedDragNotFinishedIsCancelledAfter360Fields) {
    GestureRecognizer r;
    const std::vector<Frame> frames = stuck_drag(r, 100, 470);
    EXPECT_EQ(test_support::notices(frames), (Notices{{460, "Cursor did not reach point; selection cancelled"}}));
    EXPECT_EQ(at(frames, 459).state.buttons, A);
    EXPECT_EQ(at(frames, 460).state, ControllerState{});
    EXPECT_FALSE(r.drag);
    EXPECT_EQ(r.cooldown_until, 468);
}

TEST(ClosedLoop, LostCursorFeedbackCancelsAHoldingDrag) {
    GestureRecognizer r;
    const auto stale = [](double field, ClosedLoopGuest& g, GestureRecognizer&) {
        // A report counts as fresh up to an age of 12. With the last one from field 48, field 60
        // still holds A and field 61 cancels.
        if (field == 50) {
            g.cursor_reports = false;  // the last report is of field 48
        }
    };
    // The release at 200 lies beyond the end of the run at 100, so the finger is still down when
    // the feedback is lost.
    const std::vector<Frame> frames = stuck_drag(r, 200, 100, stale);
    EXPECT_EQ(at(frames, 60).state.buttons, A);
    EXPECT_EQ(test_support::notices(frames), (Notices{{61, "Cursor feedback lost; selection cancelled"}}));
    EXPECT_TRUE(test_support::idle(r));
}

TEST(ClosedLoop, CursorPickChoosesTheButtonOrWaits) {
    struct Case {
        double pick_buttons;
        double offset;
        int32_t expected;  // 0: nothing pressed
    };
    // 16384 is B and 32768 is A. An offset of 1.5 is still within tolerance and 2 is not; 8192 is
    // Z, which is not accepted as a pick.
    for (const Case& c : {Case{16384, 0, B}, Case{32768, 1.5, A}, Case{16384, 2, 0}, Case{8192, 0, 0}}) {
        GestureRecognizer r;
        ClosedLoopGuest guest(40, 40, 3);
        guest.view.ui_context = 7;
        guest.pick_buttons = c.pick_buttons;
        guest.pick_offset = {c.offset, 0};
        const std::vector<FieldRun> pressed = presses(run_script(r, guest, tap(0, "mouse", 200, 120, false), 300));
        if (c.expected == 0) {
            EXPECT_TRUE(pressed.empty()) << c.pick_buttons << " " << c.offset;
            // The run of 300 fields ends before the limit of 360, so a refused pick leaves the
            // action waiting instead of cancelled.
            EXPECT_TRUE(r.current) << "still waiting";
        } else {
            ASSERT_EQ(pressed.size(), 1u);
            EXPECT_EQ(pressed[0].buttons, c.expected);
        }
    }
}

// A double tap on a selected target: the same-type selection plays R, A + R, R.
std::vector<Frame> same_type(GestureRecognizer& r, const test_support::FieldHook& hook = {}) {
    ClosedLoopGuest guest(40, 40, 3);
    guest.view.ui_context = 7;
    // The pick names B, but because the target is selected already, the same-type action plays its
    // button sequence instead of that press.
    guest.pick_buttons = 16384;
    guest.pick_target_selected = true;
    std::vector<PointerEvent> events = tap(0, "1", 200, 120, true);
    // The second tap is about 3.2 units from the first, well within the double-tap distance.
    for (const PointerEvent& e : tap(5, "1", 203, 121, true)) {
        events.push_back(e);
    }
    return run_script(r, guest, events, 150, hook);
}

// The runs touch each other, so R stays down throughout and A is added for the middle step. The
// last R ends after 6 fields and the cooldown takes 8 more.
TEST(ClosedLoop, SameTypeSelectionOfASelectedTargetPlaysRThenAPlusRThenR) {
    GestureRecognizer r;
    const std::vector<FieldRun> pressed = presses(same_type(r));
    ASSERT_EQ(pressed.size(), 3u);
    EXPECT_EQ(pressed[0].buttons, R);
    EXPECT_EQ(pressed[0].count, 4);
    EXPECT_EQ(pressed[1].buttons, A | R);
    EXPECT_EQ(pressed[1].count, 8);
    EXPECT_EQ(pressed[2].buttons, R);
    EXPECT_EQ(pressed[2].count, 6);
    EXPECT_EQ(r.cooldown_until, pressed[2].first + 6 + 8);
}

TEST(ClosedLoop, AFreshGameInterfaceInterruptsTheSameTypeSequence) {
    GestureRecognizer r;
    double interrupted = -1;
    const auto menu = [&](double, ClosedLoopGuest& g, GestureRecognizer& recognizer) {
        // Index 1 is the A + R step, so the mode changes while both buttons are down. The test on
        // interrupted makes the hook act once and keeps the field it acted in.
        if (interrupted < 0 && recognizer.sequence && recognizer.sequence->index == 1) {
            interrupted = g.field();
            g.view.ui_mode = "menu";
        }
    };
    const std::vector<Frame> frames = same_type(r, menu);
    // Makes sure the hook fired; otherwise the checks below would look up field -1.
    ASSERT_GT(interrupted, 0);
    EXPECT_EQ(test_support::notices(frames), (Notices{{interrupted, "Same-type selection interrupted"}}));
    // The buttons go up in the very field in which the mode changes, not at the end of the step.
    EXPECT_EQ(at(frames, interrupted).state, ControllerState{});
    EXPECT_EQ(at(frames, interrupted - 1).state.buttons, A | R);
    EXPECT_EQ(r.cooldown_until, interrupted + 8);
}

TEST(ClosedLoop, OtherScreenTapsNoticeAndLongPressesOpenThePanel) {
    ClosedLoopGuest menu_screen(40, 40, 3);
    // A size other than the game image's sends update() down the path for other screens, where map
    // gestures are dropped and long presses still work.
    menu_screen.view.width = 640;
    menu_screen.view.height = 480;
    menu_screen.view.ui_mode.reset();
    {
        GestureRecognizer r;
        ClosedLoopGuest guest = menu_screen;
        const std::vector<Frame> frames = run_script(r, guest, tap(3, "1", 500, 400, true), 10);
        // The tap comes at field 3 and its notice in the same field, while the panel stays closed
        // because the contact is far too short.
        EXPECT_EQ(test_support::notices(frames),
                  (Notices{{3, "Map gestures need the one-player screen; long-press for controller commands"}}));
        EXPECT_FALSE(r.panel_open);
    }
    {
        GestureRecognizer r;
        ClosedLoopGuest guest = menu_screen;
        const std::vector<PointerEvent> events{{3, "1", 0, 500, 400, true}, {40, "1", 2, 500, 400, true}};
        // Held from 3: 30 fields at 33.
        const std::vector<Frame> frames = run_script(r, guest, events, 34);
        // The run includes field 33, where the contact is 30 fields old. The panel opens there
        // without a notice.
        EXPECT_TRUE(r.panel_open);
        EXPECT_TRUE(r.panel_press_held);
        EXPECT_TRUE(test_support::notices(run_script(r, guest, events, 45)).empty());  // the panel is open
        EXPECT_TRUE(test_support::notices(frames).empty());
    }
    {
        GestureRecognizer r;
        ClosedLoopGuest guest = menu_screen;
        // The run stops before field 33, so the contact reaches an age of 29 fields, one short of
        // a long press.
        run_script(r, guest, {{3, "1", 0, 500, 400, true}}, 33);
        EXPECT_FALSE(r.panel_open);
    }
}

}  // namespace
}  // namespace vorn::input

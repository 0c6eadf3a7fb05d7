// Pointer events reaching the recognizer: what each queues, links, drags,
// drops or reports.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "input/pointer_phase.h"
#include "input/gestures/gesture_recognizer.h"
#include "support/game_screens.h"
#include "support/recognizer_checks.h"

namespace vorn::input {
namespace {

constexpr int32_t down = phase_down;
constexpr int32_t move = phase_move;
constexpr int32_t up = phase_up;
constexpr int32_t cancel = phase_cancel;

// A fresh game screen at field now with an interface context.
GameView game_view(double now, std::optional<double> context = 7) {
    GameView view = test_support::play_screen(now);
    // Passing no context turns double taps off: a tap then gets no expiry and cannot be linked to
    // a second one.
    view.ui_context = context;
    view.cursor_divisor = 3;
    return view;
}

// A 640 by 480 image without an interface mode is not the one-player game screen, so map gestures
// and mouse following do not apply to it.
GameView other_screen(double now) {
    GameView view = game_view(now);
    view.width = 640;
    view.height = 480;
    view.ui_mode.reset();
    return view;
}

// The action is queued at the release, so x is 101 and not the 100 of the down.
TEST(GestureEvents, ATapQueuesOneSelectionAAtTheReleasePoint) {
    for (const bool fresh_context : {false, true}) {
        GestureRecognizer r;
        const GameView view = game_view(10, fresh_context ? std::optional<double>(7) : std::nullopt);
        EXPECT_TRUE(r.touch("mouse", down, 100, 100, 10, false, &view));
        EXPECT_TRUE(r.touch("mouse", up, 101, 100, 11, false, &view));
        ASSERT_EQ(r.actions.size(), 1u);
        const Action& action = *r.actions.front();
        EXPECT_EQ(action.x, 101);
        EXPECT_EQ(action.buttons, button_a);
        EXPECT_EQ(action.select, 1);
        EXPECT_EQ(action.drag, 0);
        EXPECT_EQ(action.source, source_mouse);
        EXPECT_TRUE(r.contacts.empty());
        // Only a tap with a context can become the first half of a double tap. It then remembers
        // the context and token and expires 18 fields after its release: 11 + 18 = 29.
        EXPECT_EQ(r.double_tap_candidate == r.actions.front(), fresh_context);
        EXPECT_EQ(action.expires_at, fresh_context ? std::optional<double>(29) : std::nullopt);
        EXPECT_EQ(action.ui_context, fresh_context ? std::optional<double>(7) : std::nullopt);
        EXPECT_EQ(action.ui_token, fresh_context ? std::optional<double>(3) : std::nullopt);
    }
}

TEST(GestureEvents, MovesBeyondThreeUnitsStartADrag) {
    struct Case {
        double x, y;
        bool drags;
    };
    // The distance is a straight line and exactly 3 is still a tap. Moving 2.2 on both axes covers
    // about 3.11, so it drags although neither axis passes 3.
    for (const Case& c : {Case{103, 100, false}, Case{100, 97, false}, Case{103.01, 100, true},
                          Case{102.2, 102.2, true}}) {
        GestureRecognizer r;
        const GameView view = game_view(10, std::nullopt);
        r.touch("1", down, 100, 100, 10, true, &view);
        EXPECT_TRUE(r.touch("1", move, c.x, c.y, 11, true, &view));
        EXPECT_EQ(bool(r.drag), c.drags) << c.x << ", " << c.y;
        if (!c.drags) {
            EXPECT_TRUE(r.actions.empty());
            continue;
        }
        ASSERT_EQ(r.actions.size(), 1u);
        // The drag begins where the finger went down, not where it crossed the limit.
        EXPECT_EQ(r.actions.front()->x, 100);
        EXPECT_EQ(r.actions.front()->drag, 1);
        EXPECT_EQ(r.actions.front()->select, 0);
        EXPECT_EQ(r.actions.front()->source, source_touch);
        EXPECT_EQ(r.drag->source, source_touch);
        EXPECT_FALSE(r.last_target);
        // Later moves update the drag's end point and queue nothing more.
        r.touch("1", move, 150, 120, 12, true, &view);
        EXPECT_EQ(r.drag->x, 150);
        EXPECT_EQ(r.drag->y, 120);
        r.touch("1", up, 150, 120, 13, true, &view);
        // Lifting marks the running drag as released and records the field; no tap is added, so
        // the queue still holds the one action.
        EXPECT_EQ(r.drag->released, 1);
        EXPECT_EQ(r.drag->released_at, 13);
        EXPECT_EQ(r.actions.size(), 1u);
    }
}

// Two limits apply: the second down must be within 12 units of the first tap, and its release
// within 10 units of its own down point.
TEST(GestureEvents, SecondTapNearTheFirstLinksAndBecomesASameTypeSelection) {
    struct Case {
        double second_x;  // second tap's down point (the first is at 100, 100)
        double moved_x;   // where it is released
        bool linked;
        bool same_type;
    };
    // From 109 to 118 is 9 units and still a double tap; from 110 to 121 is 11 and becomes a drag.
    // A down at 112.1 is just too far from 100 to link.
    for (const Case& c : {Case{112, 112, true, true}, Case{109, 118, true, true}, Case{112.1, 112.1, false, false},
                          Case{110, 121, true, false}}) {
        GestureRecognizer r;
        const GameView view = game_view(10);
        r.touch("mouse", down, 100, 100, 10, false, &view);
        r.touch("mouse", up, 100, 100, 10, false, &view);
        // Holding the pointer lets the checks below tell whether the same action was altered or
        // another one took its place.
        const std::shared_ptr<Action> first = r.actions.front();
        const GameView later = game_view(15);
        r.touch("mouse", down, c.second_x, 100, 15, false, &later);
        // The link is made at the second down, before it is known whether that finger will tap or
        // drag.
        EXPECT_EQ(bool(r.contacts.at("mouse")->link), c.linked) << c.second_x;
        EXPECT_EQ(first->linked, c.linked ? 1 : 0);
        r.touch("mouse", move, c.moved_x, 100, 16, false, &later);
        r.touch("mouse", up, c.moved_x, 100, 16, false, &later);
        if (c.same_type) {
            ASSERT_EQ(r.actions.size(), 1u);
            // No second action is queued. The first one is rewritten in place: a becomes b,
            // selection becomes same-type selection, and its point moves to the second release.
            EXPECT_EQ(r.actions.front(), first);
            EXPECT_EQ(first->buttons, button_b);
            EXPECT_EQ(first->same_type, 1);
            EXPECT_EQ(first->select, 0);
            EXPECT_EQ(first->linked, 0);
            // The expiry belonged to the wait for a second tap and goes once that tap has come.
            EXPECT_FALSE(first->expires_at);
            EXPECT_EQ(first->x, c.moved_x);
        } else if (c.linked) {
            // The second tap moved too far: the first is dropped and a drag begins.
            ASSERT_EQ(r.actions.size(), 1u);
            EXPECT_NE(r.actions.front(), first);
            EXPECT_EQ(r.actions.front()->drag, 1);
        } else {
            // Without a link the two taps stay separate selections.
            EXPECT_EQ(r.actions.size(), 2u);
        }
    }
    // Outside the window or on a changed context nothing links.
    for (const auto& [field, context] : {std::pair{28.0, 7.0}, std::pair{15.0, 8.0}}) {
        GestureRecognizer r;
        const GameView view = game_view(10);
        r.touch("mouse", down, 100, 100, 10, false, &view);
        r.touch("mouse", up, 100, 100, 10, false, &view);
        // The first tap expires at 10 + 18 = 28, and a down at 28 is already too late. The other
        // pair is in time but carries context 8 instead of 7.
        const GameView later = game_view(field, context);
        r.touch("mouse", down, 101, 100, field, false, &later);
        EXPECT_FALSE(r.contacts.at("mouse")->link) << field;
    }
}

// A second finger takes over from whatever the first was doing: the queued drag is withdrawn, not
// released.
TEST(GestureEvents, SecondFingerStartsATwoFingerGestureAndAThirdResets) {
    GestureRecognizer r;
    const GameView view = game_view(10, std::nullopt);
    r.touch("1", down, 100, 100, 10, true, &view);
    r.touch("1", move, 120, 100, 11, true, &view);  // a drag
    ASSERT_TRUE(r.drag);
    r.touch("2", down, 180, 140, 12, true, &view);
    ASSERT_TRUE(r.two_finger);
    EXPECT_TRUE(r.actions.empty());
    EXPECT_FALSE(r.drag);
    EXPECT_FALSE(r.last_target);
    // The anchor is the midpoint of where the fingers are now: (120 + 180) / 2 = 150 and (100 +
    // 140) / 2 = 120.
    EXPECT_EQ(r.two_finger->anchor.start_x, 150);
    EXPECT_EQ(r.two_finger->anchor.start_y, 120);
    // Unlike the anchor, this keeps the first finger's down point, 100, not the 120 it had
    // reached.
    EXPECT_EQ(r.two_finger->first_x, 100);
    EXPECT_EQ(r.two_finger->start_field, 12);
    EXPECT_TRUE(r.two_finger->moved);  // a drag was in progress

    // A third finger ends the gesture for the other two as well, leaving only the notice.
    r.touch("3", down, 10, 10, 13, true, &view);
    EXPECT_EQ(r.notice, "Use at most two fingers");
    EXPECT_TRUE(test_support::idle(r));
}

TEST(GestureEvents, QueueHoldsEightActionsOnTheImage) {
    GestureRecognizer r;
    for (int k = 0; k < 8; ++k) {
        EXPECT_TRUE(r.queue_action(10 * k, 5, button_a, false, false, source_script));
    }
    // The point itself is inside the image, so only the full queue can be the reason for the
    // refusal.
    EXPECT_FALSE(r.queue_action(1, 1, button_a, false, false, source_script));
    EXPECT_EQ(r.notice, "Input queue full or point outside image");
    EXPECT_EQ(r.actions.size(), 8u);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The image covers 0 up to but not including 320 by 240. A new recognizer for each point keeps
    // a full queue from being the cause.
    for (const auto& [x, y] : {std::pair{320.0, 5.0}, std::pair{5.0, 240.0}, std::pair{-0.1, 5.0},
                               std::pair{nan, 5.0}, std::pair{5.0, std::numeric_limits<double>::infinity()}}) {
        GestureRecognizer one;
        EXPECT_FALSE(one.queue_action(x, y, button_a, false, false, source_script)) << x << ", " << y;
        EXPECT_EQ(one.notice, "Input queue full or point outside image");
        // Setting a target directly obeys the same bounds and leaves the target empty when
        // refused.
        EXPECT_FALSE(one.set_last_target(x, y, source_script));
        EXPECT_FALSE(one.last_target);
    }
    GestureRecognizer edge;
    EXPECT_TRUE(edge.queue_action(319.99, 239.99, button_a, false, false, source_script));
    // Accepting an action also makes its point the last target.
    EXPECT_EQ(edge.last_target->x, 319.99);
}

// These moves arrive with no button or finger down.
TEST(GestureEvents, AHoveringMouseIsFollowedAndAFingerIsNot) {
    struct Case {
        const char* what;
        bool touch;
        double x;
        bool followed;
    };
    for (const Case& c : {Case{"mouse", false, 100, true}, Case{"finger", true, 100, false},
                          Case{"mouse off the image", false, 320, false}}) {
        GestureRecognizer r;
        const GameView view = game_view(10);
        // Hovering is followed but not claimed, so touch returns false even for the mouse.
        EXPECT_FALSE(r.touch("p", move, c.x, 50, 10, c.touch, &view));
        EXPECT_EQ(bool(r.last_target), c.followed) << c.what;
        if (c.followed) {
            EXPECT_EQ(r.last_target->last_target_source, source_mouse);
            // A followed point is more than a record: with no action queued, update already pushes
            // the stick towards it.
            EXPECT_NE(r.update(view, false).stick_x, 0);
        }
    }
    // Away from the game screen the mouse is not followed either, though the point lies inside the
    // image.
    GestureRecognizer on_menu_screen;
    const GameView menu = other_screen(10);
    on_menu_screen.touch("mouse", move, 100, 50, 10, false, &menu);
    EXPECT_FALSE(on_menu_screen.last_target);
}

TEST(GestureEvents, ContactsOffTheGameImage) {
    GestureRecognizer r;
    const GameView view = other_screen(10);
    // Bounds come from the view's own size: 640 is just outside this image, while 600, 400 is
    // inside although it would be off a 320 by 240 one.
    EXPECT_FALSE(r.touch("1", down, 640, 100, 10, true, &view));
    EXPECT_TRUE(r.touch("1", down, 600, 400, 10, true, &view));
    // The second finger is claimed but gets no contact of its own.
    EXPECT_TRUE(r.touch("2", down, 10, 10, 10, true, &view));
    EXPECT_EQ(r.contacts.size(), 1u);
    EXPECT_TRUE(r.contacts.at("1")->off_image);
    // Leaving the image does not cancel this contact, as it would on the game screen.
    EXPECT_TRUE(r.touch("1", move, 700, 900, 11, true, &view));
    EXPECT_TRUE(r.touch("1", up, 600, 400, 12, true, &view));
    EXPECT_EQ(r.notice, "Map gestures need the one-player screen; long-press for controller commands");
    EXPECT_TRUE(r.actions.empty());

    GestureRecognizer panel;
    // With the panel open the release is still claimed, but the notice about map gestures is held
    // back.
    panel.panel_open = true;
    panel.touch("1", down, 600, 400, 10, true, &view);
    EXPECT_TRUE(panel.touch("1", up, 600, 400, 12, true, &view));
    EXPECT_EQ(panel.notice, "");
}

TEST(GestureEvents, LeavingTheImageWhileDownCancelsEverything) {
    GestureRecognizer r;
    const GameView view = game_view(10, std::nullopt);
    r.touch("1", down, 100, 100, 10, true, &view);
    r.touch("1", move, 150, 100, 11, true, &view);
    ASSERT_TRUE(r.drag);
    // Moving to 330 on a 320-wide image drops the drag altogether; it is neither clamped to the
    // edge nor released there.
    EXPECT_TRUE(r.touch("1", move, 330, 100, 12, true, &view));
    EXPECT_TRUE(test_support::idle(r));
    r.touch("1", down, 100, 100, 13, true, &view);
    // A release at NaN counts as off the image, so it cancels and no tap is queued.
    EXPECT_TRUE(r.touch("1", up, std::numeric_limits<double>::quiet_NaN(), 100, 14, true, &view));
    EXPECT_TRUE(test_support::idle(r));
    // A down outside the image is left to other handlers.
    EXPECT_FALSE(r.touch("1", down, -1, 100, 15, true, &view));
}

TEST(GestureEvents, DisabledDeclinesAndCancelResets) {
    GestureRecognizer r;
    const GameView view = game_view(10);
    // While disabled, touch declines the event and records no contact, so nothing is left over
    // when it is enabled again.
    r.enabled = false;
    EXPECT_FALSE(r.touch("1", down, 100, 100, 10, true, &view));
    EXPECT_TRUE(r.contacts.empty());
    r.enabled = true;
    r.touch("1", down, 100, 100, 10, true, &view);
    // A cancel is claimed and clears everything; its 0, 0 position plays no part.
    EXPECT_TRUE(r.touch("1", cancel, 0, 0, 11, true, &view));
    EXPECT_TRUE(test_support::idle(r));
}

// The members below are given values other than their idle ones first, because one left at its
// default would pass even if reset skipped it.
TEST(GestureEvents, ResetKeepsTheNoticeTheSwitchesAndTheMenuTiming) {
    GestureRecognizer r;
    const GameView view = game_view(10);
    r.touch("mouse", down, 100, 100, 10, false, &view);
    r.touch("mouse", up, 100, 100, 10, false, &view);
    r.update(view, false);
    r.touch("1", down, 50, 50, 10, true, &view);
    r.notice = "kept";
    r.panel_press_held = true;
    r.panel_open = true;
    r.cooldown_until = 30;
    r.rest_until = 20;
    r.moved_at = 9;
    r.pending_press = PendingPress{button_b, 20, std::nullopt};
    r.pan_request = PanRequest{};
    r.pan_hold = PanHold{};
    r.menu_click = std::make_shared<UiState>();
    r.menu_hover = Point{1, 2};
    r.minimap = MinimapPress{};
    r.minimap_jump.valid = true;
    r.element_press = ElementPress{};
    r.element_hover = "map";
    r.sequence = StepSequence{{{button_r, 4}}, 0, 14};
    r.nudge = StickHold{};
    r.screen_tracker.valid = true;
    r.two_player.active = true;
    r.menu_bounds.valid = true;
    r.reset();
    EXPECT_TRUE(test_support::idle(r));
    EXPECT_EQ(r.notice, "kept");
    EXPECT_TRUE(r.enabled);
    // The panel press, screen tracker and two-player state describe things outside the current
    // gesture, so they outlive a reset.
    EXPECT_TRUE(r.panel_press_held);
    EXPECT_TRUE(r.screen_tracker.valid);
    EXPECT_TRUE(r.two_player.active);
    EXPECT_FALSE(r.menu_bounds.valid);  // the menu's bounds are the menu automation's to drop
}

TEST(GestureEvents, RemovingAnActionDropsEveryReferenceToIt) {
    GestureRecognizer r;
    GameView view = game_view(10);
    view.cursor_x = 10;  // far from the tap: it stays current
    r.touch("mouse", down, 100, 100, 10, false, &view);
    r.touch("mouse", up, 100, 100, 10, false, &view);
    // This scripted action waits behind the tap and must survive the tap's removal.
    ASSERT_TRUE(r.queue_action(20, 20, button_a, false, false, source_script));
    r.update(view, false);
    // The local pointer keeps the action alive, so the comparisons below stay meaningful after the
    // recognizer lets go of it.
    const std::shared_ptr<Action> tapped = r.current;
    // After one update the same action is the current one, the double-tap candidate and the
    // steering target; the next down adds the contact's link. A reference left behind would keep
    // acting on a removed action.
    ASSERT_TRUE(tapped && r.double_tap_candidate == tapped && r.steer_target.action() == tapped);
    r.touch("mouse", down, 101, 100, 12, false, &view);
    ASSERT_EQ(r.contacts.at("mouse")->link, tapped);
    // The finger went down at 101, so this move covers 19 units.
    r.touch("mouse", move, 120, 100, 13, false, &view);  // beyond 10 units: unlinked and removed
    EXPECT_FALSE(r.current);
    EXPECT_FALSE(r.steer_target.action());
    EXPECT_FALSE(r.double_tap_candidate);
    EXPECT_FALSE(r.contacts.at("mouse")->link);
    ASSERT_EQ(r.actions.size(), 2u);  // the scripted action and the drag's start
    EXPECT_EQ(r.actions.front()->x, 20);
    EXPECT_FALSE(r.settled);
    EXPECT_FALSE(r.motion);
}

// The tap was made under context 7, and the first update under context 8 discards it without
// pressing anything.
TEST(GestureEvents, AChangedContextDropsAQueuedAction) {
    GestureRecognizer r;
    const GameView tapped = game_view(10, 7);
    r.touch("1", down, 100, 100, 10, true, &tapped);
    r.touch("1", up, 100, 100, 10, true, &tapped);
    GameView changed = game_view(11, 8);
    // The cursor is put right on the tap point, so a missing press cannot be blamed on steering
    // that is still under way.
    changed.cursor_x = 100;
    changed.cursor_y = 100;
    EXPECT_EQ(r.update(changed, false), ControllerState{});
    EXPECT_TRUE(r.actions.empty());
    EXPECT_FALSE(r.current);
    // Running on to field 59 would catch a press that was only delayed.
    for (double now = 12; now < 60; ++now) {
        // The three field stamps advance together, so the view never goes stale and staleness
        // cannot explain the zero.
        changed.fields = now;
        changed.ui_field = now;
        changed.cursor_field = now;
        EXPECT_EQ(r.update(changed, false).buttons, 0) << now;
    }
}

TEST(GestureEvents, AGestureThatEndsWithoutAnActionLeavesNoPointToFollow) {
    // Each script ends with every finger up and no action left to play; the
    // game's cursor is far from every point, so following any would steer.
    struct Case {
        const char* what;
        // The lambdas capture nothing, which lets them convert to this plain function pointer.
        void (*script)(GestureRecognizer&);
    };
    const Case cases[] = {
        {"an action dropped on a changed context",
         [](GestureRecognizer& r) {
             const GameView view = game_view(10, 7);
             r.touch("1", down, 100, 100, 10, true, &view);
             r.touch("1", up, 100, 100, 10, true, &view);
             // The drop happens in update here; the tap's point has to go along with its action.
             r.update(game_view(11, 8), false);
         }},
        {"a double tap finished on a changed context",
         [](GestureRecognizer& r) {
             const GameView view = game_view(10, 7);
             r.touch("1", down, 100, 100, 10, true, &view);
             r.touch("1", up, 100, 100, 10, true, &view);
             // Five units from the first tap and two fields later, so this down links to it.
             r.touch("1", down, 105, 100, 12, true, &view);
             const GameView changed = game_view(13, 8);
             // The context changes between the linked down and its release, so the first action is
             // dropped and not turned into a same-type selection.
             r.touch("1", up, 105, 100, 13, true, &changed);
         }},
        {"a down repeated in a two-finger gesture that tapped nothing",
         [](GestureRecognizer& r) {
             const GameView view = game_view(10);
             r.touch("1", down, 100, 100, 10, true, &view);
             r.touch("2", down, 150, 100, 10, true, &view);
             // Finger 2 travels 40 units, which rules out a two-finger tap.
             r.touch("2", move, 190, 100, 11, true, &view);
             // The same pointer goes down again without having been lifted, at a new place that
             // must not become a target.
             r.touch("2", down, 200, 200, 12, true, &view);
             r.touch("1", up, 100, 100, 13, true, &view);
             r.touch("2", up, 200, 200, 13, true, &view);
         }},
        {"a down repeated on the game image by a finger that went down on another screen",
         [](GestureRecognizer& r) {
             const GameView menu = other_screen(10);
             r.touch("1", down, 500, 400, 10, true, &menu);
             const GameView view = game_view(11);
             // The contact began on the other screen; going down again over the game must not turn
             // its release into a map tap.
             r.touch("1", down, 200, 100, 11, true, &view);
             r.touch("1", up, 200, 100, 12, true, &view);
         }},
    };
    for (const Case& c : cases) {
        GestureRecognizer r;
        c.script(r);
        EXPECT_TRUE(r.actions.empty() && !r.current) << c.what;
        EXPECT_FALSE(r.last_target) << c.what;
        GameView later = game_view(20);
        later.cursor_x = 10;
        later.cursor_y = 10;
        EXPECT_EQ(r.update(later, false), ControllerState{}) << c.what;
    }
    // A tap refused by a full queue leaves the queued actions and no point of its own.
    GestureRecognizer full;
    // The last of these points, 10 * 7 + 5 = 75, is the last target before the finger goes down.
    for (int k = 0; k < 8; ++k) {
        full.queue_action(10 * k + 5, 5, button_a, false, false, source_script);
    }
    const GameView view = game_view(10);
    full.touch("1", down, 200, 100, 10, true, &view);
    full.touch("1", up, 200, 100, 10, true, &view);
    EXPECT_EQ(full.notice, "Input queue full or point outside image");
    EXPECT_EQ(full.actions.size(), 8u);
    // The refused tap leaves neither its own point nor the earlier scripted one to follow, while
    // the eight queued actions remain.
    EXPECT_FALSE(full.last_target);
}

}  // namespace
}  // namespace vorn::input

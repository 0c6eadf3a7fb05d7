// Minimap presses: which pointer scripts record a jump, where and for which
// minimap, how long a jump can be taken, and what the press holds back.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "input/gestures/gesture_recognizer.h"
#include "input/pointer_phase.h"
#include "support/fuzz_budget.h"
#include "support/game_screens.h"
#include "support/recognizer_checks.h"

namespace vorn::input {
namespace {

using test_support::ViewChange;

constexpr double region = 77;  // the minimap's context

// The game screen at field now with its minimap at 2..61 x 180..237.
GameView map_view(double now, std::optional<double> context = region) {
    GameView view = test_support::play_screen(now);
    view.minimap = UiRect{2, 180, 62, 238, context};
    return view;
}

struct Event {
    std::string pointer;
    int32_t phase;
    double x, y;
    bool order = false;
};

// Plays events through handle_pointer, one field each from field 10, taking
// the jump after each as the input controller does once per frame; returns
// the jumps taken.
std::vector<MinimapJump> play(GestureRecognizer& r, const std::vector<Event>& events) {
    // The recognizer belongs to the caller and keeps its state between calls, so a press begun in
    // one call can go on in the next. Only the clock starts again, at field 10. What
    // handle_pointer returns is ignored, and refused events are not passed on to touch.
    std::vector<MinimapJump> jumps;
    double now = 10;
    for (const Event& e : events) {
        const GameView view = map_view(now);
        r.handle_pointer(e.pointer, e.phase, e.x, e.y, view, e.order, e.pointer != "mouse");
        // Taking after every event empties the recognizer each time, so a later jump of a mouse
        // drag cannot replace an earlier one before it is counted.
        if (const MinimapJump jump = r.take_minimap_jump(view); jump.valid) {
            jumps.push_back(jump);
        }
        ++now;
    }
    return jumps;
}

struct Jump {
    double x, y;
};

// A finger records its jump on release, at the release point, and only if it never strayed too
// far. A mouse records one on the press and another each time a drag enters a new whole-unit cell,
// but none on release. Leaving the minimap, a second finger, a cancel or the order button spoils
// the rest of the press.
TEST(Minimap, PointerScriptsRecordJumps) {
    struct Case {
        const char* what;
        std::vector<Event> events;
        std::vector<Jump> jumps;
    };
    // The reach of a finger includes 10 itself: from (30, 200) to (36, 208) is 6 across and 8
    // down, exactly 10 away, and still counts. In the cell drag, (30.9, 200.9) shares cell (30,
    // 200) with the press and adds nothing, while (31.1, 200.9) enters column 31 and (31.5, 201.2)
    // enters row 201. The finger released at x = 1 moved only 4 units, but the minimap starts at x
    // = 2.
    const Case cases[] = {
        {"finger released 9 units away", {{"1", phase_down, 30, 200}, {"1", phase_up, 39, 200}}, {{39, 200}}},
        {"finger released 11 units away", {{"1", phase_down, 30, 200}, {"1", phase_up, 41, 200}}, {}},
        {"finger passes 11 units away and returns",
         {{"1", phase_down, 30, 200}, {"1", phase_move, 30, 211}, {"1", phase_move, 30, 201}, {"1", phase_up, 30, 200}},
         {}},
        {"finger moves within 10 units",
         {{"1", phase_down, 30, 200}, {"1", phase_move, 36, 208}, {"1", phase_up, 31, 201}},
         {{31, 201}}},
        {"mouse click", {{"mouse", phase_down, 30.5, 200.5}, {"mouse", phase_up, 30.5, 200.5}}, {{30.5, 200.5}}},
        {"mouse dragged across cells",
         {{"mouse", phase_down, 30.2, 200.5},
          {"mouse", phase_move, 30.9, 200.9},
          {"mouse", phase_move, 31.1, 200.9},
          {"mouse", phase_move, 31.5, 201.2},
          {"mouse", phase_move, 45, 230},
          {"mouse", phase_up, 50, 230}},
         {{30.2, 200.5}, {31.1, 200.9}, {31.5, 201.2}, {45, 230}}},
        {"mouse dragged out of the minimap and back",
         {{"mouse", phase_down, 30, 200}, {"mouse", phase_move, 70, 200}, {"mouse", phase_move, 31, 200}},
         {{30, 200}}},
        {"finger released outside the minimap", {{"1", phase_down, 5, 200}, {"1", phase_up, 1, 200}}, {}},
        {"second finger during a press",
         {{"1", phase_down, 30, 200}, {"2", phase_down, 40, 210}, {"2", phase_up, 40, 210}, {"1", phase_up, 30, 200}},
         {}},
        {"cancelled press", {{"1", phase_down, 30, 200}, {"1", phase_cancel, 30, 200}}, {}},
        {"order button during a mouse press",
         {{"mouse", phase_down, 30, 200}, {"mouse", phase_move, 31, 200, true}},
         {{30, 200}}},
    };
    for (const Case& c : cases) {
        GestureRecognizer r;
        const std::vector<MinimapJump> jumps = play(r, c.events);
        // Stops the test on a mismatch, since the loop below indexes both lists by the same k.
        ASSERT_EQ(jumps.size(), c.jumps.size()) << c.what;
        for (size_t k = 0; k < jumps.size(); ++k) {
            EXPECT_EQ(jumps[k].x, c.jumps[k].x) << c.what;
            EXPECT_EQ(jumps[k].y, c.jumps[k].y) << c.what;
            EXPECT_EQ(jumps[k].context, region) << c.what;
        }
    }
}

// A press keeps track of its own pointers. Spoiling it does not end it: it stays, and keeps later
// taps from counting, until each finger that joined has been raised.
TEST(Minimap, APressEndsWhenItsLastPointerIsUp) {
    GestureRecognizer r;
    play(r, {{"1", phase_down, 30, 200}, {"2", phase_down, 40, 210}});
    ASSERT_TRUE(r.minimap);
    EXPECT_TRUE(r.minimap->spoiled);
    play(r, {{"1", phase_up, 30, 200}});
    EXPECT_TRUE(r.minimap);  // finger 2 is still down
    play(r, {{"3", phase_up, 30, 200}});
    EXPECT_TRUE(r.minimap);  // not a pointer of the press
    play(r, {{"2", phase_up, 40, 210}});
    EXPECT_FALSE(r.minimap);
    // A later tap works again.
    EXPECT_EQ(play(r, {{"1", phase_down, 30, 200}, {"1", phase_up, 30, 200}}).size(), 1u);
}

// The age of a jump counts from the cursor report it was recorded with, not from the press. The
// press is at field 10 with a report of field 8, so field 20 is the last at which the jump can be
// taken, field 21 is too late, and field 7 lies before the report.
TEST(Minimap, AJumpCanBeTakenOnceWithinTwelveFieldsOfItsCursorReport) {
    for (const double later : {-1.0, 0.0, 12.0, 13.0}) {
        GestureRecognizer r;
        GameView view = map_view(10);
        view.cursor_field = 8;
        r.handle_pointer("1", phase_down, 30, 200, view, false, true);
        r.handle_pointer("1", phase_up, 30, 200, view, false, true);
        ASSERT_TRUE(r.minimap_jump.valid);
        EXPECT_EQ(r.minimap_jump.cursor_field, 8);
        const GameView take = map_view(8 + later);
        const MinimapJump jump = r.take_minimap_jump(take);
        EXPECT_EQ(jump.valid, later >= 0 && later <= 12) << later;
        // A refused take returns a blank jump, so no coordinates or context of the expired one
        // leak out to a caller that forgets to look at valid.
        if (!jump.valid) {
            EXPECT_EQ(jump.x, 0);
            EXPECT_FALSE(jump.context);
            EXPECT_EQ(jump.cursor_field, 0);
        }
        EXPECT_FALSE(r.minimap_jump.valid);
        // The first take clears the stored jump whether or not it was still valid, so there is no
        // second chance.
        EXPECT_FALSE(r.take_minimap_jump(take).valid);
    }
}

// Each change is made between recording and taking. A refused jump is also discarded, so it cannot
// come back once the old screen returns.
TEST(Minimap, AJumpIsTakenOnlyForTheMinimapItWasRecordedOn) {
    for (const ViewChange& c : {ViewChange{"other context", [](GameView& v) { v.minimap->context = 78; }},
                                ViewChange{"no context", [](GameView& v) { v.minimap->context.reset(); }},
                                ViewChange{"no minimap", [](GameView& v) { v.minimap.reset(); }},
                                ViewChange{"paused", [](GameView& v) { v.paused = true; }},
                                ViewChange{"menu", [](GameView& v) { v.ui_mode = "menu"; }},
                                ViewChange{"stale cursor", [](GameView& v) { v.cursor_field = v.fields - 13; }}}) {
        GestureRecognizer r;
        r.handle_pointer("mouse", phase_down, 30, 200, map_view(10), false, false);
        ASSERT_TRUE(r.minimap_jump.valid);
        // Only one field after the press, well within the twelve allowed, so a refusal comes from
        // the change and not from the age of the jump.
        GameView take = map_view(11);
        c.change(take);
        EXPECT_FALSE(r.take_minimap_jump(take).valid) << c.what;
        EXPECT_FALSE(r.minimap_jump.valid) << c.what;
    }
    // Recorded without a context, taken without one.
    GestureRecognizer r;
    const GameView none = map_view(10, std::nullopt);
    r.handle_pointer("mouse", phase_down, 30, 200, none, false, false);
    // Two absent contexts count as equal, so a minimap that reports no context can still be used.
    const MinimapJump jump = r.take_minimap_jump(none);
    EXPECT_TRUE(jump.valid);
    EXPECT_FALSE(jump.context);
}

// The mouse and finger cases test different things. The mouse has already recorded a jump on its
// press, which the spoiling must withdraw. The finger has recorded nothing yet, and must not do so
// on release.
TEST(Minimap, AChangedScreenOrContextDuringAPressSpoilsIt) {
    for (const ViewChange& c : {ViewChange{"other context", [](GameView& v) { v.minimap->context = 78; }},
                                ViewChange{"menu", [](GameView& v) { v.ui_mode = "menu"; }},
                                ViewChange{"paused", [](GameView& v) { v.paused = true; }}}) {
        for (const bool touch : {true, false}) {
            GestureRecognizer r;
            const std::string pointer = touch ? "1" : "mouse";
            r.handle_pointer(pointer, phase_down, 30, 200, map_view(10), false, touch);
            GameView changed = map_view(11);
            c.change(changed);
            // A spoiled press still claims its pointer. If this returned false, a caller would
            // hand the rest of the movement to the other gestures.
            EXPECT_TRUE(r.handle_pointer(pointer, phase_move, 32, 201, changed, false, touch)) << c.what;
            EXPECT_TRUE(r.minimap->spoiled) << c.what;
            EXPECT_FALSE(r.minimap_jump.valid) << c.what << " " << touch;
            // The original screen is back and the finger is 1 unit from where it went down, yet no
            // jump is recorded: a spoiled press does not recover. The release still ends it.
            EXPECT_TRUE(r.handle_pointer(pointer, phase_up, 31, 200, map_view(12), false, touch)) << c.what;
            EXPECT_FALSE(r.minimap_jump.valid) << c.what << " " << touch;
            EXPECT_FALSE(r.minimap) << c.what;
        }
    }
}

// Follows one recognizer through a press, a waiting jump and the loss of the minimap. While either
// the press or the jump is there, update returns a neutral controller.
TEST(Minimap, APressOrAWaitingJumpHoldsEverythingElseBack) {
    GestureRecognizer r;
    r.queue_action(100, 100, button_a, false, false, source_script);
    play(r, {{"1", phase_down, 30, 200}});
    EXPECT_TRUE(r.actions.empty());  // the press reset the recognizer
    // Queued after the press, so the reset does not touch it. Being held back means the action
    // stays in the queue and is not dropped.
    r.queue_action(100, 100, button_a, false, false, source_script);
    EXPECT_EQ(r.update(map_view(12), false), ControllerState{});
    EXPECT_EQ(r.actions.size(), 1u);
    r.handle_pointer("1", phase_up, 30, 200, map_view(12), false, true);
    ASSERT_TRUE(r.minimap_jump.valid);
    EXPECT_EQ(r.update(map_view(13), false), ControllerState{});
    EXPECT_TRUE(r.minimap_jump.valid);
    // The game screen without a minimap: the jump is given up.
    GameView lost = map_view(14);
    lost.minimap.reset();
    EXPECT_EQ(r.update(lost, false), ControllerState{});
    EXPECT_FALSE(r.minimap_jump.valid);
    // The minimap is back in this view, which shows that update really discarded the jump and did
    // not just hide it.
    EXPECT_FALSE(r.take_minimap_jump(map_view(14)).valid);
    // Leaving "game" does the same.
    GestureRecognizer other;
    other.handle_pointer("mouse", phase_down, 30, 200, map_view(10), false, false);
    other.handle_pointer("mouse", phase_up, 30, 200, map_view(10), false, false);
    GameView menu = map_view(11);
    menu.ui_mode = "menu";
    other.update(menu, false);
    EXPECT_FALSE(other.minimap_jump.valid);
}

// The jump recorded by the click is never taken here, so it is still waiting while the mouse
// hovers. Each hover over the minimap is claimed and clears queued actions and the cooldown, but
// neither drops that jump nor records a new one.
TEST(Minimap, AHoveringMouseResetsTheRecognizerButKeepsAWaitingJump) {
    GestureRecognizer r;
    const GameView view = map_view(10);
    r.handle_pointer("mouse", phase_down, 30, 200, view, false, false);
    r.handle_pointer("mouse", phase_up, 30, 200, view, false, false);
    ASSERT_TRUE(r.minimap_jump.valid);
    ASSERT_FALSE(r.minimap);
    for (int k = 0; k < 3; ++k) {
        // Set up anew on each pass, because the hover before it has already cleared both.
        r.queue_action(100, 100, button_a, false, false, source_script);
        r.cooldown_until = 50;
        EXPECT_TRUE(r.handle_pointer("mouse", phase_move, 35 + k, 210, view, false, false));
        EXPECT_TRUE(r.actions.empty());
        EXPECT_EQ(r.cooldown_until, 0);
        EXPECT_TRUE(r.minimap_jump.valid);
        EXPECT_EQ(r.minimap_jump.x, 30);
    }
    // A hover off the minimap is left to the other stages.
    EXPECT_FALSE(r.handle_pointer("mouse", phase_move, 100, 100, view, false, false));
    EXPECT_TRUE(r.minimap_jump.valid);
}

// Each case gives one reason for the minimap to decline a press at (30, 200), a point it would
// otherwise accept. The test calls minimap_pointer directly because the result of handle_pointer
// would not tell which stage took the pointer.
TEST(Minimap, PointersOnTheMinimapAreLeftAloneWhileOtherGesturesRun) {
    struct Case {
        const char* what;
        // Runs after the view change below, so it sees the view that the press will use. order and
        // view have defaults, and a case names them only when they are its reason.
        void (*before)(GestureRecognizer&, const GameView&);
        bool order = false;
        void (*view)(GameView&) = [](GameView&) {};
    };
    for (const Case& c : {
             Case{"disabled", [](GestureRecognizer& r, const GameView&) { r.enabled = false; }},
             Case{"order button", [](GestureRecognizer&, const GameView&) {}, true},
             Case{"finger down elsewhere",
                  [](GestureRecognizer& r, const GameView& v) {
                      r.touch("2", phase_down, 100, 100, v.fields, true, &v);
                  }},
             Case{"drag", [](GestureRecognizer& r, const GameView&) { r.drag = std::make_shared<Drag>(); }},
             Case{"two fingers", [](GestureRecognizer& r, const GameView&) { r.two_finger = TwoFingerGesture{}; }},
             Case{"pan", [](GestureRecognizer& r, const GameView&) { r.pan(phase_down, 100, 100); }},
             Case{"menu click",
                  [](GestureRecognizer& r, const GameView&) { r.menu_click = std::make_shared<UiState>(); }},
             Case{"game-menu click with a pointer down",
                  [](GestureRecognizer& r, const GameView&) {
                      r.menu_click = std::make_shared<UiState>();
                      r.menu_click->game_menu = true;
                      r.menu_click->pointers.insert("2");
                  }},
             Case{"not on the game screen", [](GestureRecognizer&, const GameView&) {}, false,
                  [](GameView& v) { v.width = 640; }},
             Case{"no minimap", [](GestureRecognizer&, const GameView&) {}, false,
                  [](GameView& v) { v.minimap.reset(); }},
         }) {
        GestureRecognizer r;
        GameView view = map_view(10);
        c.view(view);
        c.before(r, view);
        // The minimap stage declines; a later stage of handle_pointer (the
        // menus) may still take the pointer.
        EXPECT_FALSE(r.minimap_pointer("1", phase_down, 30, 200, view, c.order, true)) << c.what;
        EXPECT_FALSE(r.minimap) << c.what;
    }
    // A game-menu click whose pointers are all up does not hold the minimap back.
    GestureRecognizer r;
    r.menu_click = std::make_shared<UiState>();
    r.menu_click->game_menu = true;
    // The same click with a pointer in its set made the minimap decline above. With the set empty
    // the press is taken, and the click is dropped.
    EXPECT_TRUE(r.handle_pointer("1", phase_down, 30, 200, map_view(10), false, true));
    EXPECT_TRUE(r.minimap);
    EXPECT_FALSE(r.menu_click);
}

// Checks every jump taken against the last press seen: it must lie inside that press's rectangle
// and carry its context, whatever the screen did in between.
TEST(Minimap, RandomPointerScriptsOnlyYieldJumpsInsideThePressWithItsContext) {
    test_support::FuzzBudget budget(1.0);
    while (budget.next_round()) {
        std::mt19937_64 random(budget.seed());
        auto unit = [&] { return std::uniform_real_distribution<double>(0, 1)(random); };
        GestureRecognizer r;
        GameView view = map_view(0);
        // A copy, because the recognizer's own press is gone after a release while its jump may
        // still be waiting to be taken.
        std::optional<MinimapPress> press;  // the last press seen
        for (double now = 0; now < 400; ++now) {
            view.fields = now;
            view.ui_field = now;
            if (unit() < 0.9) {
                // The report is 0 to 2 fields old. On the one field in ten that skips this line
                // the old report stays and ages further.
                view.cursor_field = now - std::floor(unit() * 3);
            }
            if (unit() < 0.03) {
                // The two rectangles overlap but have different contexts, so a point can lie
                // inside both and only the context tells which minimap was pressed.
                view.minimap = unit() < 0.5 ? UiRect{2, 180, 62, 238, 77} : UiRect{10, 150, 90, 230, 78};
                if (unit() < 0.2) {
                    view.minimap.reset();
                }
            }
            if (unit() < 0.02) {
                view.ui_mode = unit() < 0.8 ? "game" : "menu";
            }
            if (unit() < 0.5) {
                const std::string pointer = unit() < 0.5 ? "mouse" : unit() < 0.5 ? "1" : "2";
                // Any phase from 0 to 3, without regard to whether the pointer is down, so moves
                // and releases without a press occur too. Points span -10 to 110 by 140 to 250,
                // which covers both minimaps and a margin around them.
                const int32_t phase = static_cast<int32_t>(unit() * 4);
                const double x = unit() < 0.02 ? std::numeric_limits<double>::quiet_NaN() : unit() * 120 - 10;
                const double y = 140 + unit() * 110;
                const bool order = unit() < 0.05;
                if (!r.handle_pointer(pointer, phase, x, y, view, order, pointer != "mouse")) {
                    r.touch(pointer, phase, x, y, now, pointer != "mouse", &view);
                }
                if (r.minimap) {
                    press = r.minimap;
                }
            }
            r.update(view, unit() < 0.01);
            if (const MinimapJump jump = r.take_minimap_jump(view); jump.valid) {
                ASSERT_TRUE(press) << "seed " << budget.seed();
                const UiRect& rect = press->rect;
                // The left and top edges belong to the minimap and the right and bottom ones do
                // not: with UiRect{2, 180, 62, 238}, x = 2 is inside and x = 62 is outside.
                ASSERT_TRUE(rect.x0 <= jump.x && jump.x < rect.x1 && rect.y0 <= jump.y && jump.y < rect.y1)
                    << "seed " << budget.seed() << " field " << now;
                ASSERT_EQ(jump.context, press->context) << "seed " << budget.seed() << " field " << now;
                // Reading the context relies on the view having a minimap, which holds because a
                // jump is not valid without one.
                ASSERT_EQ(jump.context, view.minimap->context) << "seed " << budget.seed();
            }
        }
    }
}

}  // namespace
}  // namespace vorn::input

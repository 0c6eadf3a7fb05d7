// The game's own screen elements: which screens are known, which element a
// point hits, when a press activates, what blocks it, and the hover.
#include <gtest/gtest.h>

#include <string>

#include "input/gestures/gesture_recognizer.h"
#include "input/gestures/screen_elements.h"
#include "input/pointer_phase.h"
#include "support/game_screens.h"
#include "support/recognizer_checks.h"

namespace vorn::input {
namespace {

using test_support::play_screen;
using test_support::ViewChange;

// Starts from the play screen and replaces what tells the two apart. All four values are needed:
// classify_screen gives no screen for token 263, or for token 264 at 320 x 240.
GameView encyclopedia(double now) {
    GameView view = play_screen(now);
    view.ui_mode = "menu";
    view.ui_token = 264;
    view.width = 640;
    view.height = 480;
    return view;
}

// The buttons update gives at fields now .. now + 9.
std::vector<int32_t> played(GestureRecognizer& r, const GameView& view) {
    std::vector<int32_t> buttons;
    for (double k = 0; k < 10; ++k) {
        GameView later = view;
        // Both report stamps move with the clock, so the reports are zero fields old at each
        // update and their age cannot influence the buttons. The first update falls on the same
        // field as the pointer events before it.
        later.fields = view.fields + k;
        later.ui_field = later.fields;
        later.cursor_field = later.fields;
        buttons.push_back(r.update(later, false).buttons);
    }
    return buttons;
}

TEST(ScreenElements, AClickOrTapOnAnElementHoldsItsButtonsForEightFields) {
    struct Case {
        const char* what;
        GameView view;
        bool touch;
        // Press and release have their own points, so a case can slide within an element or leave
        // it.
        double down_x, down_y, up_x, up_y;
        uint32_t buttons;  // 0: no activation
        // The expected return of both pointer calls. It is separate from buttons because a press
        // released over another element is still consumed, though it activates nothing.
        bool consumed;
    };
    const GameView game = play_screen(20);
    const GameView book = encyclopedia(20);
    // The corner cases fix the hit areas: x = 15.9 is still on the menu button and x = 16 is not,
    // so the right edge is exclusive. The map case moves from (2, 230) to (5, 239) and still
    // activates, since both points lie on the same element.
    for (const Case& c : {
             Case{"menu at the corner", game, false, 0, 0, 0, 0, button_start, true},
             Case{"menu at its far corner", game, true, 15.9, 27.9, 15.9, 27.9, button_start, true},
             Case{"past the menu's right edge", game, false, 16, 10, 16, 10, 0, false},
             Case{"map", game, true, 2, 230, 5, 239, button_z | button_l, true},
             Case{"map pressed, released over menu", game, false, 2, 230, 2, 20, 0, true},
             Case{"encyclopedia back", book, true, 10, 10, 10, 10, button_b, true},
             Case{"encyclopedia prev", book, true, 600, 460, 600, 460, button_dpad_left, true},
             Case{"encyclopedia next", book, true, 610, 460, 610, 460, button_dpad_right, true},
             Case{"encyclopedia next at the right edge", book, false, 639, 479, 639, 479, button_dpad_right, true},
             Case{"encyclopedia middle", book, false, 320, 240, 320, 240, 0, false},
         }) {
        // Each case needs a new recognizer, because the press left pending by one activation would
        // block the next press.
        GestureRecognizer r;
        const std::string pointer = c.touch ? "1" : "mouse";
        EXPECT_EQ(r.element_pointer(pointer, phase_down, c.down_x, c.down_y, c.view, c.touch), c.consumed) << c.what;
        EXPECT_EQ(r.element_pointer(pointer, phase_up, c.up_x, c.up_y, c.view, c.touch), c.consumed) << c.what;
        EXPECT_FALSE(r.element_press) << c.what;
        const auto b = static_cast<int32_t>(c.buttons);
        // An activation at field 20 holds its buttons in fields 20 to 27 and lets go in 28 and 29.
        // Where no activation is expected b is 0, so the same list then demands ten neutral
        // fields.
        EXPECT_EQ(played(r, c.view), (std::vector<int32_t>{b, b, b, b, b, b, b, b, 0, 0})) << c.what;
    }
}

TEST(ScreenElements, AnActivationResetsTheRecognizer) {
    GestureRecognizer r;
    const GameView view = play_screen(20);
    r.queue_action(100, 100, button_a, false, false, source_script);  // queued actions do not block
    // Set by hand in place of an earlier mouse move, to show that the activation clears it.
    r.element_hover = "menu";
    ASSERT_TRUE(r.element_pointer("mouse", phase_down, 1, 1, view, false));
    // The last target must already be empty once the press has begun; the queued action and the
    // hover are checked after the release, which is what activates.
    EXPECT_FALSE(r.last_target);
    ASSERT_TRUE(r.element_pointer("mouse", phase_up, 1, 1, view, false));
    EXPECT_TRUE(r.actions.empty());
    EXPECT_FALSE(r.element_hover);
    ASSERT_TRUE(r.pending_press);
    EXPECT_EQ(r.pending_press->buttons, button_start);
    // The end is exclusive: 20 + 8 = 28 is the first field without the button.
    EXPECT_EQ(r.pending_press->until, 28);
    EXPECT_FALSE(r.pending_press->order_until);
}

TEST(ScreenElements, ASecondPointerSpoilsThePressWhichEndsWhenBothAreUp) {
    // The press has to survive the first release whichever pointer lifts first, the one that began
    // it or the one that spoiled it.
    for (const bool owner_first : {true, false}) {
        GestureRecognizer r;
        const GameView view = play_screen(20);
        ASSERT_TRUE(r.element_pointer("1", phase_down, 2, 230, view, true));
        EXPECT_EQ(r.element_state("map"), "pressed");
        // The second pointer lands at (200, 100), away from the map button. It is consumed all the
        // same, so it cannot start a gesture of its own during the press.
        EXPECT_TRUE(r.element_pointer("2", phase_down, 200, 100, view, true));
        EXPECT_TRUE(r.element_press->spoiled);
        EXPECT_EQ(r.element_state("map"), std::nullopt);
        EXPECT_FALSE(r.element_pointer("3", phase_move, 2, 230, view, true));  // not part of the press
        const std::string first = owner_first ? "1" : "2";
        const std::string second = owner_first ? "2" : "1";
        // Both releases are over the map button, where an unspoiled press would activate. The
        // missing pending press at the end is therefore due to the spoiling and not to the
        // position.
        EXPECT_TRUE(r.element_pointer(first, phase_up, 2, 230, view, true));
        EXPECT_TRUE(r.element_press);
        EXPECT_TRUE(r.element_pointer(second, phase_up, 2, 230, view, true));
        EXPECT_FALSE(r.element_press);
        EXPECT_FALSE(r.pending_press);
    }
}

TEST(ScreenElements, AStaleOrPausedScreenEndsAPressWithoutActivation) {
    // Each change makes the pressed screen unknown or different. The first puts the report one
    // field past the greatest accepted age of 12.
    for (const ViewChange& c :
         {ViewChange{"interface report 13 fields old", [](GameView& v) { v.ui_field = v.fields - 13; }},
          ViewChange{"paused", [](GameView& v) { v.paused = true; }},
          ViewChange{"encyclopedia", [](GameView& v) { v = encyclopedia(v.fields); }}}) {
        GestureRecognizer r;
        ASSERT_TRUE(r.element_pointer("mouse", phase_down, 0, 0, play_screen(20), false));
        GameView changed = play_screen(21);
        c.change(changed);
        // The move stays on the menu button, so the changed screen alone ends the press. The event
        // that ends it still counts as consumed.
        EXPECT_TRUE(r.element_pointer("mouse", phase_move, 1, 1, changed, false)) << c.what;
        EXPECT_FALSE(r.element_press) << c.what;
        // The release comes on a fresh play screen and over the same button. A press that was
        // merely suspended would activate here; one that has ended must not.
        r.element_pointer("mouse", phase_up, 1, 1, play_screen(22), false);
        EXPECT_FALSE(r.pending_press) << c.what;
    }
    // A cancel of the pressing pointer ends the press too; another pointer's does not.
    GestureRecognizer r;
    r.element_pointer("1", phase_down, 0, 0, play_screen(20), true);
    // The second finger's cancel is consumed while the press lasts but leaves it in place. Once
    // the first finger's cancel has ended the press, a repeated cancel finds nothing to belong to
    // and returns false.
    EXPECT_TRUE(r.element_pointer("2", phase_cancel, 0, 0, play_screen(20), true));
    EXPECT_TRUE(r.element_press);
    EXPECT_TRUE(r.element_pointer("1", phase_cancel, 0, 0, play_screen(20), true));
    EXPECT_FALSE(r.element_press);
    EXPECT_FALSE(r.element_pointer("1", phase_cancel, 0, 0, play_screen(20), true));
}

TEST(ScreenElements, OnlyFreshRunningScreensAreKnown) {
    struct Case {
        const char* what;
        GameView view;
        std::optional<std::string_view> screen;
    };
    // Takes the view by value, so each case alters its own copy and the shared game and book views
    // stay as they were. The lambdas passed in capture nothing, which lets them convert to a plain
    // function pointer.
    auto with = [](GameView view, void (*change)(GameView&)) {
        change(view);
        return view;
    };
    const GameView game = play_screen(20);
    const GameView book = encyclopedia(20);
    for (const Case& c : {
             // The clock stands at field 20, so a report from field 8 is 12 fields old and
             // accepted, one from field 7 is 13 old and refused, and one from field 21 lies in the
             // future and is refused too. The mode "games" shows that the whole word must match,
             // not just its beginning.
             Case{"game", game, "game"},
             Case{"encyclopedia", book, "encyclopedia"},
             Case{"input active", with(game, [](GameView& v) { v.input_active = true; }), "game"},
             Case{"report 12 fields old", with(game, [](GameView& v) { v.ui_field = 8; }), "game"},
             Case{"report 13 fields old", with(game, [](GameView& v) { v.ui_field = 7; }), std::nullopt},
             Case{"report ahead", with(game, [](GameView& v) { v.ui_field = 21; }), std::nullopt},
             Case{"no report", with(game, [](GameView& v) { v.ui_field.reset(); }), std::nullopt},
             Case{"paused", with(game, [](GameView& v) { v.paused = true; }), std::nullopt},
             Case{"not running", with(game, [](GameView& v) { v.running = false; }), std::nullopt},
             Case{"input not active", with(game, [](GameView& v) { v.input_active = false; }), std::nullopt},
             Case{"no mode", with(game, [](GameView& v) { v.ui_mode.reset(); }), std::nullopt},
             Case{"mode of five letters", with(game, [](GameView& v) { v.ui_mode = "games"; }), std::nullopt},
             Case{"game at 640 x 480", with(game, [](GameView& v) { v.width = 640; v.height = 480; }), std::nullopt},
             Case{"game without a height", with(game, [](GameView& v) { v.height.reset(); }), std::nullopt},
             Case{"menu page 7", with(book, [](GameView& v) { v.ui_token = 263; }), std::nullopt},
             Case{"menu without a token", with(book, [](GameView& v) { v.ui_token.reset(); }), std::nullopt},
             Case{"menu page 8 at 320 x 240", with(book, [](GameView& v) { v.width = 320; v.height = 240; }),
                  std::nullopt},
         }) {
        EXPECT_EQ(classify_screen(c.view), c.screen) << c.what;
    }
}

TEST(ScreenElements, NoPressWhileAnotherGestureHoldsThePointersOrTheController) {
    struct Case {
        const char* what;
        // Brings a new recognizer into the state that should block, either through its own methods
        // or by setting the field directly.
        void (*before)(GestureRecognizer&, const GameView&);
    };
    for (const Case& c : {
             // The two menu click cases differ in their cause: one blocks through game_menu
             // without a pointer being named, the other through a named pointer without game_menu.
             // A click with neither is tried after the loop and does not block.
             Case{"drag", [](GestureRecognizer& r, const GameView&) { r.drag = std::make_shared<Drag>(); }},
             Case{"finger down",
                  [](GestureRecognizer& r, const GameView& v) {
                      r.touch("2", phase_down, 200, 100, v.fields, true, &v);
                  }},
             Case{"two fingers", [](GestureRecognizer& r, const GameView&) { r.two_finger = TwoFingerGesture{}; }},
             Case{"pan", [](GestureRecognizer& r, const GameView&) { r.pan(phase_down, 100, 100); }},
             Case{"minimap press", [](GestureRecognizer& r, const GameView&) { r.minimap = MinimapPress{}; }},
             Case{"pending press",
                  [](GestureRecognizer& r, const GameView& v) { r.press_buttons(button_b, v.fields); }},
             Case{"sequence",
                  [](GestureRecognizer& r, const GameView& v) { r.play_sequence({{button_r, 4}}, v.fields); }},
             Case{"open panel", [](GestureRecognizer& r, const GameView&) { r.panel_open = true; }},
             Case{"game-menu click", [](GestureRecognizer& r, const GameView&) {
                      r.menu_click = std::make_shared<UiState>();
                      r.menu_click->game_menu = true;
                  }},
             Case{"click with its pointer down", [](GestureRecognizer& r, const GameView&) {
                      r.menu_click = std::make_shared<UiState>();
                      r.menu_click->pointer = "2";
                  }},
             Case{"disabled", [](GestureRecognizer& r, const GameView&) { r.enabled = false; }},
         }) {
        GestureRecognizer r;
        const GameView view = play_screen(20);
        c.before(r, view);
        // The point (0, 0) lies on the menu button of this screen, so a refusal can come just from
        // the state set up before. False leaves the event to the next handler, and neither a press
        // nor a hover may be left behind.
        EXPECT_FALSE(r.element_pointer("mouse", phase_down, 0, 0, view, false)) << c.what;
        EXPECT_FALSE(r.element_press) << c.what;
        EXPECT_FALSE(r.element_hover) << c.what;
    }
    // A menu click whose pointer is phase_up, or queued actions, do not block.
    GestureRecognizer r;
    const GameView view = play_screen(20);
    r.menu_click = std::make_shared<UiState>();
    r.queue_action(100, 100, button_a, false, false, source_script);
    EXPECT_TRUE(r.element_pointer("mouse", phase_down, 0, 0, view, false));
    EXPECT_TRUE(r.element_press);
}

TEST(ScreenElements, AnIdleMouseHoversAnElementAndAFingerNever) {
    GestureRecognizer r;
    const GameView view = play_screen(20);
    // A hovering mouse move is consumed, so it returns true. Moving off the element returns false
    // and clears the hover.
    EXPECT_TRUE(r.element_pointer("mouse", phase_move, 5, 230, view, false));
    EXPECT_EQ(r.element_state("map"), "hover");
    EXPECT_EQ(r.element_state("menu"), std::nullopt);
    EXPECT_FALSE(r.element_pointer("mouse", phase_move, 100, 100, view, false));
    EXPECT_EQ(r.element_state("map"), std::nullopt);

    // The hover was cleared just above, so an empty state here shows that the finger did not set
    // one, although it moves over the same point as the mouse did.
    EXPECT_FALSE(r.element_pointer("1", phase_move, 5, 230, view, true));
    EXPECT_EQ(r.element_state("map"), std::nullopt);

    // Not while a finger is phase_down, nor on an unknown screen.
    r.touch("1", phase_down, 200, 100, 20, true, &view);
    EXPECT_FALSE(r.element_pointer("mouse", phase_move, 5, 230, view, false));
    EXPECT_EQ(r.element_state("map"), std::nullopt);
    GestureRecognizer unknown;
    // Changing the mode alone gives a mixture that is neither screen: a menu mode with the play
    // screen's size.
    GameView menu = view;
    menu.ui_mode = "menu";
    EXPECT_FALSE(unknown.element_pointer("mouse", phase_move, 5, 230, menu, false));
    EXPECT_FALSE(unknown.element_hover);

    // A press shows "pressed" and no hover.
    GestureRecognizer pressing;
    // The hover is set first so that the press has one to hide. Without this move the checks below
    // could not tell a hidden hover from one that never existed.
    pressing.element_pointer("mouse", phase_move, 5, 230, view, false);
    pressing.element_pointer("mouse", phase_down, 5, 230, view, false);
    EXPECT_EQ(pressing.element_state("map"), "pressed");
    EXPECT_TRUE(pressing.element_pointer("mouse", phase_move, 5, 10, view, false));  // onto "menu": spoiled
    EXPECT_EQ(pressing.element_state("map"), std::nullopt);
    EXPECT_EQ(pressing.element_state("menu"), std::nullopt);
    // The release ends the press and the hover from before it.
    EXPECT_TRUE(pressing.element_pointer("mouse", phase_up, 5, 10, view, false));
    EXPECT_FALSE(pressing.element_press);
    EXPECT_EQ(pressing.element_state("map"), std::nullopt);
}

}  // namespace
}  // namespace vorn::input

// Taps on the game screen's own command menu: its buttons queued and
// pressed one at a time, the hand-over of drags to the game image, the
// bounds cache and the highlight.
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "input/gestures/gesture_recognizer.h"
#include "input/gestures/menu_items.h"
#include "input/pointer_phase.h"
#include "support/closed_loop_guest.h"
#include "support/game_screens.h"
#include "support/menu_guest.h"

namespace vorn::input {
namespace {

using test_support::Frame;
using test_support::menu_item;
using test_support::MenuRig;
using test_support::notices;
using test_support::PointerEvent;
using test_support::Step;
using test_support::steps;
using test_support::tap;

constexpr uint32_t c_up = button_c_up;
constexpr uint32_t c_left = button_c_left;
constexpr uint32_t c_right = button_c_right;
constexpr uint32_t c_down = button_c_down;

// The game screen with its command menu: bounds and four buttons stacked
// without gaps, each with its mask, the interface context 7 and a label.
void show_command_menu(MenuRig& rig) {
    GameView& view = rig.menu.view();
    view.ui_context = 7;
    view.ui_bounds = UiRect{200, 20, 300, 130, 7};
    // The order of the masks fixes which button each index means: 0 is up, 1 left, 2 right and 3
    // down.
    const uint32_t masks[] = {c_up, c_left, c_right, c_down};
    for (int k = 0; k < 4; ++k) {
        // Rows are 25 high, so button 1 spans y 55 to 80 and its lower limit is the next one's
        // start. The bounds reach 10 units further at the left, top and right, so a point can be
        // over the menu and on no button.
        UiItem button = menu_item(k, 4, 210, 30 + 25.0 * k, 290, 55 + 25.0 * k);
        button.buttons = masks[k];
        button.context = 7;
        button.label = 100 + k;
        // Items are appended, so calling this twice on one rig would leave every button in the
        // view twice.
        view.ui_items.push_back(button);
    }
}

// Returns a reference into the live view: it follows later changes to the item and dangles if the
// list is reallocated. Copy it to keep the original values.
const UiItem& button(MenuRig& rig, size_t k) { return rig.menu.view().ui_items[k]; }

// Aims at the middle of the item, for example (250, 67.5) for the second button, well away from
// the edge it shares with its neighbours.
std::vector<PointerEvent> finger_tap(double field, const UiItem& item, const std::string& finger = "1") {
    return tap(field, finger, (item.x0 + item.x1) / 2, (item.y0 + item.y1) / 2, true);
}

// Keeps the parts in the order given and does not sort, so callers list them by field.
std::vector<PointerEvent> joined(std::initializer_list<std::vector<PointerEvent>> parts) {
    std::vector<PointerEvent> all;
    for (const std::vector<PointerEvent>& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// The step expected for a complete press: the mask held for six fields from the given one.
Step press_of(double field, uint32_t mask) { return {field, 6, static_cast<int32_t>(mask)}; }

TEST(InGameMenu, QuickTapsArePressedInOrderSixFieldsEachEighteenApart) {
    MenuRig rig;
    show_command_menu(rig);
    const std::vector<PointerEvent> taps =
        joined({finger_tap(10, button(rig, 0)), finger_tap(11, button(rig, 1)), finger_tap(12, button(rig, 2))});
    const std::vector<Frame> frames = rig.run(taps, 120);
    // All three taps are in by field 12, while the first press is still held, so the later two
    // must have waited. Each turn takes 18 fields, six held and twelve released: 10, 28, 46.
    EXPECT_EQ(steps(frames), (std::vector<Step>{press_of(10, c_up), press_of(28, c_left), press_of(46, c_right)}));
    EXPECT_TRUE(notices(frames).empty());
    EXPECT_FALSE(rig.recognizer.menu_click);  // dropped once nothing is queued or held
    // Other gestures were idle: the game cursor was never steered.
    for (const Frame& frame : frames) {
        EXPECT_EQ(frame.state.stick_x, 0);
    }
}

TEST(InGameMenu, AReleaseAwayFromThePressOrOnAnotherButtonQueuesNothing) {
    struct Case {
        const char* name;
        double release_dx, release_dy;
        bool mouse_order;  // the order button: never handed over
        bool drag;         // the press became a drag on the game image
    };
    // Each row spoils the click in a different way: too much movement, a change of button with
    // little movement, or the wrong mouse button. Only the first may reach the game image.
    const std::vector<Case> cases = {
        {"11 units away", 11, 0, false, true},
        {"on the next button, 2 units away", 0, 2, false, false},
        {"order press released in place", 0, 0, true, false},
    };
    for (const Case& c : cases) {
        MenuRig rig;
        show_command_menu(rig);
        const double x = 250;
        // The first button spans y 30 to 55, so a release at 56 is on the second one. Two units
        // are too few for a drag, which leaves the change of button as the only reason to refuse
        // the click.
        const double y = 54;  // one unit above the second button
        const std::vector<PointerEvent> events = {{10, "mouse", phase_down, x, y, false, c.mouse_order},
                                                  {11, "mouse", phase_up, x + c.release_dx, y + c.release_dy, false,
                                                   c.mouse_order}};
        const std::vector<Frame> frames = rig.run(events, 80);
        bool held_a = false;
        for (const Frame& frame : frames) {
            const auto buttons = static_cast<uint32_t>(frame.state.buttons);
            EXPECT_EQ(buttons & (c_up | c_left | c_right | c_down), 0u) << c.name << " field " << frame.field;
            // A held alone is the sign that the press was handed over and played as a drag. The
            // whole mask is compared, so A together with another button would not count.
            held_a = held_a || buttons == button_a;
        }
        EXPECT_EQ(held_a, c.drag) << c.name;
    }
}

TEST(InGameMenu, AFingerSlidingOffAButtonBecomesADragOnTheGameImage) {
    MenuRig rig;
    show_command_menu(rig);
    // 254 is still within the button's 210 to 290, so it is the distance of four units that hands
    // the press over, not leaving the button.
    const std::vector<PointerEvent> events = {{10, "1", phase_down, 250, 40, true}, {11, "1", phase_move, 254, 40, true}};
    rig.run(events, 12);
    GestureRecognizer& r = rig.recognizer;
    EXPECT_FALSE(r.menu_click);
    ASSERT_EQ(r.contacts.count("1"), 1u);
    EXPECT_EQ(r.contacts.at("1")->start_x, 250);
    EXPECT_EQ(r.contacts.at("1")->start_field, 10);  // the press replayed at its own field
    ASSERT_TRUE(r.drag);
    EXPECT_EQ(r.drag->x, 254);
    // The drag starts from the press point.
    const std::shared_ptr<Action> start = r.current ? r.current : r.actions.front();
    EXPECT_EQ(start->x, 250);
    EXPECT_EQ(start->drag, 1);
}

TEST(InGameMenu, ASecondFingerBecomesATwoFingerGestureWithoutItsTap) {
    MenuRig rig;
    show_command_menu(rig);
    // The second finger lands at (100, 100), outside the menu's bounds, while the first still
    // holds a button. That ends the click, so the first finger's release in place at 12 no longer
    // counts as a tap.
    const std::vector<PointerEvent> events = {{10, "1", phase_down, 250, 40, true},
                                              {11, "2", phase_down, 100, 100, true},
                                              {12, "2", phase_up, 100, 100, true},
                                              {12, "1", phase_up, 250, 40, true}};
    const std::vector<Frame> frames = rig.run(events, 60);
    EXPECT_TRUE(steps(frames).empty());  // neither the button nor a two-finger B
    EXPECT_FALSE(rig.recognizer.menu_click);
}

TEST(InGameMenu, AReplayedPressNeedsItsPointerStillDown) {
    // The first finger pressed a button and lifted while a second one, which
    // went down on a stale screen, stays: a later slide of the second finger
    // must not bring the lifted finger back as a contact that never ends.
    MenuRig rig;
    show_command_menu(rig);
    // The second press and the first finger's lift both fall in the two fields with a stale
    // report, and the slide at 14 comes when the report is fresh again. That order is what could
    // replay a press whose finger has already gone.
    const std::vector<PointerEvent> events = {{10, "1", phase_down, 250, 40, true},
                                              {11, "2", phase_down, 100, 100, true},
                                              {12, "1", phase_up, 250, 40, true},
                                              {14, "2", phase_move, 120, 100, true},
                                              {15, "2", phase_up, 120, 100, true}};
    const std::vector<Frame> frames = rig.run(events, 80, [](double field, auto& guest, GestureRecognizer&) {
        // The interface report is 13 fields old at fields 11 and 12.
        guest.ui_reports = field < 11 || field > 12;
        // With reports off, the field is set by hand to one more than the 12 fields of age still
        // accepted: at field 11 it becomes -2.
        if (!guest.ui_reports) {
            guest.view.ui_field = field - 13;
        }
    });
    // A first finger brought back by the slide would have no release left to end it and would
    // still be listed here.
    EXPECT_TRUE(rig.recognizer.contacts.empty());
    EXPECT_FALSE(rig.recognizer.panel_open);
    EXPECT_TRUE(steps(frames).empty());
}

TEST(InGameMenu, APressOutsideTheMenuCancelsTheQueue) {
    MenuRig rig;
    show_command_menu(rig);
    const std::vector<PointerEvent> events =
        joined({finger_tap(10, button(rig, 0)), finger_tap(11, button(rig, 1)), tap(12, "1", 60, 200, true)});
    const std::vector<Frame> frames = rig.run(events, 80);
    // Only the first step is pinned, because the tap outside may play steps of its own afterwards.
    // The cancelled second button is looked for by its mask instead.
    const std::vector<Step> played = steps(frames);
    ASSERT_FALSE(played.empty());
    // The press began at 10 and would have lasted until 15, but the tap at 12 ends it after two
    // fields.
    EXPECT_EQ(played.front(), (Step{10, 2, static_cast<int32_t>(c_up)}));  // cut short by the reset
    for (const Frame& frame : frames) {
        EXPECT_NE(static_cast<uint32_t>(frame.state.buttons), c_left) << frame.field;
    }
}

TEST(InGameMenu, AQueuedButtonThatMovesByAPixelDropsTheWholeQueue) {
    MenuRig rig;
    show_command_menu(rig);
    const std::vector<PointerEvent> taps =
        joined({finger_tap(10, button(rig, 0)), finger_tap(11, button(rig, 1)), finger_tap(12, button(rig, 2))});
    const std::vector<Frame> frames = rig.run(taps, 120, [](double field, auto& guest, GestureRecognizer&) {
        // Field 20 lies between the end of the first press and the second one's turn at 28. The
        // button that moves is the third, yet the second, which is unchanged, is not pressed
        // either: one mismatch empties the queue.
        if (field == 20) {
            guest.view.ui_items[2].x1 += 1;
        }
    });
    EXPECT_EQ(steps(frames), (std::vector<Step>{press_of(10, c_up)}));
    EXPECT_FALSE(rig.recognizer.menu_click);
}

TEST(InGameMenu, TheNinthTapWhileEightWaitIsRefused) {
    MenuRig rig;
    show_command_menu(rig);
    std::vector<PointerEvent> taps;
    // All ten taps carry field 10 and cycle through the four buttons, so the mask of each press
    // tells which tap it came from.
    for (int k = 0; k < 10; ++k) {
        for (const PointerEvent& e : finger_tap(10, button(rig, static_cast<size_t>(k % 4)))) {
            taps.push_back(e);
        }
    }
    // Nine taps reach the menu before the frame that takes the first: eight
    // wait, the ninth is refused; the tenth finds a place once one is taken.
    const std::vector<Frame> frames = rig.run(taps, 400);
    EXPECT_EQ(notices(frames), (std::vector<std::pair<double, std::string>>{{10, "Command queue full"}}));
    const std::vector<Step> played = steps(frames);
    // Exactly eight presses follow, in the order of the taps. The last starts at 10 + 18 * 7 =
    // 136, so a run of 400 fields leaves ample room for an extra one to show up.
    ASSERT_EQ(played.size(), 8u);
    const uint32_t masks[] = {c_up, c_left, c_right, c_down};
    for (size_t k = 0; k < played.size(); ++k) {
        EXPECT_EQ(played[k], press_of(10 + 18 * static_cast<double>(k), masks[k % 4])) << k;
    }
}

TEST(InGameMenu, TheQueueIsAbandonedWhenTheGameScreenChanges) {
    struct Case {
        const char* name;
        void (*change)(GameView&);  // applied to every view from field 20 on
    };
    // Each row alters one thing that ties the queue to the screen it was made on: the token, the
    // mode, the pause state, the age of the report, or the waiting button itself.
    const std::vector<Case> cases = {
        {"token", [](GameView& v) { v.ui_token = 4; }},
        {"mode", [](GameView& v) { v.ui_mode = "modal"; }},
        {"paused", [](GameView& v) { v.paused = true; }},
        {"stale", [](GameView& v) { v.ui_field = v.fields - 13; }},
        {"button gone", [](GameView& v) { std::erase_if(v.ui_items, [](const UiItem& i) { return i.id == 1; }); }},
        {"label changed", [](GameView& v) { v.ui_items[1].label = 5; }},
    };
    for (const Case& c : cases) {
        MenuRig rig;
        show_command_menu(rig);
        const std::vector<PointerEvent> taps = joined({finger_tap(10, button(rig, 0)), finger_tap(11, button(rig, 1))});
        const std::vector<Frame> frames = rig.run(taps, 120, [&](double field, auto& guest, GestureRecognizer&) {
            // The change is made again on every field from 20 on, which keeps the stale row at an
            // age of 13 as the fields advance. By then the first press is complete and the second
            // is not due until 28.
            if (field >= 20) {
                c.change(guest.view);
            }
        });
        EXPECT_EQ(steps(frames), (std::vector<Step>{press_of(10, c_up)})) << c.name;
        EXPECT_FALSE(rig.recognizer.menu_click) << c.name;
    }
}

TEST(InGameMenu, AClickEndsAfter360Fields) {
    MenuRig rig;
    show_command_menu(rig);
    // The finger stays down on the menu; the click ends only once it lifts.
    const std::vector<PointerEvent> events = {{10, "1", phase_down, 250, 40, true}, {400, "1", phase_up, 250, 40, true}};
    // The press is at field 10, so its 360 fields end at 370. The runs to 371 and 372 lie on
    // either side of that limit.
    rig.run(events, 371);
    ASSERT_TRUE(rig.recognizer.menu_click);
    EXPECT_FALSE(rig.recognizer.menu_click->spoiled);
    rig.run(events, 372);
    ASSERT_TRUE(rig.recognizer.menu_click);
    // An expired click is marked and kept while the finger is down. The release at 400 therefore
    // still belongs to it and presses nothing, and only then is it removed.
    EXPECT_TRUE(rig.recognizer.menu_click->spoiled);
    const std::vector<Frame> frames = rig.run(events, 402);
    EXPECT_TRUE(steps(frames).empty());
    EXPECT_FALSE(rig.recognizer.menu_click);
}

TEST(InGameMenu, BoundsStayUsableForTwelveFieldsWithoutAReport) {
    struct Case {
        const char* name;
        double later;                 // field of the view without bounds
        std::optional<double> context;  // its interface context
        std::optional<std::string> mode;
        bool usable;
    };
    // The first two rows vary only the age, 112 - 100 = 12 against 13. The others stay at 5
    // fields, so the context or the mode alone must make the bounds unusable.
    const std::vector<Case> cases = {
        {"12 fields later", 112, 7, "game", true},
        {"13 fields later", 113, 7, "game", false},
        {"context changed", 105, 8, "game", false},
        {"context gone", 105, std::nullopt, "game", false},
        {"another mode", 105, 7, "menu", false},
    };
    for (const Case& c : cases) {
        GestureRecognizer r;
        GameView view;
        view.fields = 100;
        view.ui_field = 100;
        view.ui_mode = "game";
        view.ui_context = 7;
        view.ui_bounds = UiRect{200, 20, 300, 130, 7};
        // This call, with bounds in the view, is what fills the recognizer's cache; the later
        // calls get a view without bounds and can only answer from it.
        EXPECT_EQ(current_menu_bounds(r, view), view.ui_bounds);
        view.ui_bounds.reset();
        view.fields = c.later;
        // The interface report stays fresh, so the only thing missing from this view is the
        // bounds.
        view.ui_field = c.later;
        view.ui_context = c.context;
        view.ui_mode = c.mode;
        const std::optional<UiRect> bounds = current_menu_bounds(r, view);
        EXPECT_EQ(bounds.has_value(), c.usable) << c.name;
        if (!c.usable) {
            // Once gone, the bounds stay gone.
            view.ui_context = 7;
            // With context and mode restored, the rows at field 105 would meet every condition
            // again, so an empty answer there means that the earlier call discarded the bounds.
            view.ui_mode = "game";
            EXPECT_FALSE(current_menu_bounds(r, view)) << c.name;
        }
    }
}

// The game cursor does not follow the mouse over the menu: a last target
// inside the bounds (left and top edges included, right and bottom edges
// not) is dropped, unless a pointer is down or the bounds are not known.
TEST(InGameMenu, TheCursorStopsFollowingAPointerOverTheMenu) {
    struct Case {
        const char* name;
        double x;
        double y;
        bool pointer_down;
        bool bounds;
        bool followed;
    };
    const Case cases[] = {
        {"inside", 250, 75, false, true, false},
        {"on the top left corner", 200, 20, false, true, false},
        {"on the right edge", 300, 75, false, true, true},
        {"on the bottom edge", 250, 130, false, true, true},
        {"beside the menu", 150, 75, false, true, true},
        {"inside with a pointer down", 250, 75, true, true, true},
        {"inside without bounds", 250, 75, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GestureRecognizer r;
        GameView view = test_support::play_screen(100);
        view.ui_context = 7;
        if (c.bounds) view.ui_bounds = UiRect{200, 20, 300, 130, 7};
        // The cursor starts at x 100 and every target lies at 150 or more, so a followed target
        // must give a sideways stick movement.
        view.cursor_x = 100;
        view.cursor_y = 100;
        view.cursor_divisor = 3;
        ASSERT_TRUE(r.set_last_target(c.x, c.y, source_mouse));
        if (c.pointer_down) {
            // The contact is entered directly instead of through touch(), so no gesture starts and
            // only the presence of a pointer is tested.
            r.contacts["mouse"] = std::make_shared<Contact>();
            r.contacts["mouse"]->start_field = 100;  // no long press
        }
        const ControllerState state = r.update(view, false);
        // Both effects are checked: the target itself is dropped, not just ignored for one update,
        // and the stick stays at rest sideways.
        EXPECT_EQ(r.last_target.has_value(), c.followed);
        EXPECT_EQ(state.stick_x != 0, c.followed) << "the cursor is steered towards the point";
    }
}

TEST(InGameMenu, ResetForgetsTheBounds) {
    GestureRecognizer r;
    GameView view;
    view.fields = 100;
    view.ui_field = 100;
    view.ui_mode = "game";
    // Neither the bounds nor the view has a context here, and two absent contexts count as a
    // match.
    view.ui_bounds = UiRect{200, 20, 300, 130};
    ASSERT_TRUE(current_menu_bounds(r, view));
    r.reset();
    view.ui_bounds.reset();
    // One field later is well within the twelve that the bounds would otherwise last, so only
    // reset() can have removed them.
    view.fields = 101;
    view.ui_field = 101;
    EXPECT_FALSE(current_menu_bounds(r, view));
}

TEST(InGameMenu, HighlightStrongWhilePressedOrJustQueuedFaintUnderTheMouse) {
    MenuRig rig;
    show_command_menu(rig);
    GestureRecognizer& r = rig.recognizer;
    const GameView& view = rig.menu.view();
    // A copy, because it is also compared with the items of a second rig further down. The point
    // (250, 70) lies on this button, which spans y 55 to 80.
    const UiItem second = button(rig, 1);
    const double x = 250;
    const double y = 70;

    r.menu_pointer("mouse", phase_move, x, y, view, false, false, true);
    MenuHighlight light = r.menu_highlight(view);
    EXPECT_TRUE(light.valid);
    EXPECT_EQ(light.item, second);
    EXPECT_EQ(light.intensity, 0.12);

    // The finger moves over the very point where the mouse just hovered, so its event also has to
    // take away the faint highlight left by the mouse.
    r.menu_pointer("1", phase_move, x, y, view, false, true, true);
    EXPECT_FALSE(r.menu_highlight(view).valid) << "a finger does not hover";

    r.menu_pointer("mouse", phase_down, x, y, view, false, false, true);
    light = r.menu_highlight(view);
    EXPECT_EQ(light.item, second);
    EXPECT_EQ(light.intensity, 0.3) << "held";

    // A finger's tap: strong from its frame for 12 fields, then nothing.
    MenuRig tapped;
    show_command_menu(tapped);
    std::vector<double> strong;
    tapped.run(finger_tap(10, button(tapped, 1)), 40, [&](double field, auto& guest, GestureRecognizer& rec) {
        const MenuHighlight h = rec.menu_highlight(guest.view);
        if (h.valid) {
            EXPECT_EQ(h.intensity, 0.3);
            EXPECT_EQ(h.item, second);
            strong.push_back(field);
        }
    });
    // Must stop the test when nothing was collected, since front() and back() are undefined on an
    // empty vector.
    ASSERT_FALSE(strong.empty());
    EXPECT_EQ(strong.front(), 11);  // the frame after the tap's
    EXPECT_EQ(strong.back(), 21);   // queued at 10 and taken at 10: 12 fields
}

TEST(InGameMenu, ButtonsAreFoundOnlyExactlyAndOnAUsableGameScreen) {
    MenuRig rig;
    show_command_menu(rig);
    GameView view = rig.menu.view();
    const UiItem wanted = view.ui_items[2];
    EXPECT_EQ(find_game_item(wanted, view), wanted);
    // The third button spans y 80 to 105: a point on its first edge belongs to it, while 105
    // already belongs to the fourth.
    EXPECT_EQ(menu_item_at(250, 80, view), wanted);
    EXPECT_EQ(menu_item_at(250, 105, view), view.ui_items[3]) << "y1 is outside";
    EXPECT_FALSE(find_menu_item(std::nullopt, view));
    UiItem not_a_button = wanted;
    not_a_button.group = 3;
    EXPECT_FALSE(find_menu_item(not_a_button, view));
    // The mask is removed from the view's item and not from the copy, so the item is still there
    // but no longer equals the wanted one.
    view.ui_items[2].buttons.reset();
    EXPECT_FALSE(find_menu_item(wanted, view));
    EXPECT_EQ(menu_item_at(250, 80, view), std::nullopt) << "no mask";
    // Takes a new copy to bring the mask back, so that the pause is the only thing that differs
    // below.
    view = rig.menu.view();
    view.paused = true;
    // Pausing separates the lookups: find_menu_item only needs the button in the view, while
    // find_game_item and menu_item_at also need a running game screen.
    EXPECT_TRUE(find_menu_item(wanted, view));
    EXPECT_FALSE(find_game_item(wanted, view));
    EXPECT_FALSE(menu_item_at(250, 80, view));
}

// Absent values and values of 0 are told apart, and a value that never
// equals itself (NaN) never matches.
TEST(InGameMenu, ButtonsMatchOnlyWhenEveryFieldIsEqual) {
    // The optional values are 0 and not absent, so the rows that reset them fail if a missing
    // value is read as 0. The row with -0 must match because -0.0 equals 0.0.
    const UiItem base{.id = 3, .group = 4, .x0 = 1, .y0 = 2, .x1 = 9, .y1 = 8, .buttons = 0, .context = 0, .label = 0};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        const char* change;
        void (*apply)(UiItem&);
        bool same;
    } cases[] = {
        {"nothing", [](UiItem&) {}, true},
        {"mask of -0", [](UiItem& b) { b.buttons = -0.0; }, true},
        {"id", [](UiItem& b) { b.id = 4; }, false},
        {"group", [](UiItem& b) { b.group = 3; }, false},
        {"x0", [](UiItem& b) { b.x0 = 2; }, false},
        {"y0", [](UiItem& b) { b.y0 = 3; }, false},
        {"x1", [](UiItem& b) { b.x1 = 10; }, false},
        {"y1", [](UiItem& b) { b.y1 = 9; }, false},
        {"absent mask", [](UiItem& b) { b.buttons.reset(); }, false},
        {"absent context", [](UiItem& b) { b.context.reset(); }, false},
        {"absent label", [](UiItem& b) { b.label.reset(); }, false},
        {"mask", [](UiItem& b) { b.buttons = 16; }, false},
        {"context", [](UiItem& b) { b.context = 1; }, false},
        {"label", [](UiItem& b) { b.label = 1; }, false},
    };
    for (const auto& c : cases) {
        UiItem changed = base;
        c.apply(changed);
        EXPECT_EQ(same_menu_button(base, changed), c.same) << c.change;
        // Compared in both directions, so a check that looks at absent values on one side only is
        // caught.
        EXPECT_EQ(same_menu_button(changed, base), c.same) << c.change;
    }
    UiItem odd = base;
    odd.label = nan;
    // The button is compared with itself, so a shortcut that treats the same address as equal
    // would fail here.
    EXPECT_FALSE(same_menu_button(odd, odd));
    odd = base;
    odd.y1 = nan;
    EXPECT_FALSE(same_menu_button(odd, odd));
}

TEST(InGameMenu, ASearchForSeveralButtonsFindsEachInAnyOrder) {
    MenuRig rig;
    show_command_menu(rig);
    const GameView& view = rig.menu.view();
    MenuButtonSearch search(view);
    // One search object serves all the lookups. The order jumps back from 3 to 0 and asks for 0
    // twice, so a search must wrap around the list and must not use up what it finds.
    for (const size_t k : {2, 3, 0, 0, 1, 3, 2}) {
        EXPECT_TRUE(search.contains(view.ui_items[k])) << k;
    }
    UiItem moved = view.ui_items[1];
    moved.y1 += 1;
    EXPECT_FALSE(search.contains(moved));
    // A failed lookup passes over the whole list and must leave the search able to find the next
    // button.
    EXPECT_TRUE(search.contains(view.ui_items[1]));
    // A start carried over from a longer view wraps as well.
    EXPECT_TRUE(MenuButtonSearch(view, view.ui_items.size() + 5).contains(view.ui_items[0]));
    const GameView empty;
    // With no items there is no length to wrap the start of 3 by, so the empty view must be
    // handled before any remainder is taken.
    EXPECT_FALSE(MenuButtonSearch(empty, 3).contains(view.ui_items[0]));
}

}  // namespace
}  // namespace vorn::input

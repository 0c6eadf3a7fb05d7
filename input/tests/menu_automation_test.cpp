// Taps on the game's own screens played against the menu guest: the moves
// that walk its selection, their confirmation, retries and time limits, and
// the screens with rules of their own.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "input/gestures/gesture_recognizer.h"
#include "input/pointer_phase.h"
#include "support/button_masks.h"
#include "support/closed_loop_guest.h"
#include "support/menu_guest.h"

namespace vorn::input {
namespace {

using test_support::carousel_around;
using test_support::carousel_entries;
using test_support::Frame;
using test_support::menu_item;
using test_support::MenuRig;
using test_support::notices;
using test_support::PointerEvent;
using test_support::Step;
using test_support::steps;
using test_support::tap;
using test_support::vertical_list;

using test_support::A;
using test_support::B;
using test_support::START;
using test_support::UP;
using test_support::DOWN;
using test_support::LEFT;
using test_support::RIGHT;

using Notices = std::vector<std::pair<double, std::string>>;

double centre_x(const UiItem& item) { return (item.x0 + item.x1) / 2; }
double centre_y(const UiItem& item) { return (item.y0 + item.y1) / 2; }

// Aims at the middle of the item, so the hit does not depend on how edges are treated. The centre
// is computed when the events are built, before the run starts changing the view.
std::vector<PointerEvent> tap_on(double field, const UiItem& item) {
    return tap(field, "1", centre_x(item), centre_y(item), true);
}

// The buttons of each step, in order.
std::vector<int32_t> step_buttons(const std::vector<Step>& played) {
    std::vector<int32_t> result;
    for (const Step& step : played) {
        result.push_back(step.buttons);
    }
    return result;
}

// Gives the id of the selected item in one group, so a selected tab in another group does not
// count. The result is -1 when nothing in the group is selected, and the last match wins if
// several are.
double selected_id(const GameView& view, double group) {
    double id = -1;
    for (const UiItem& item : view.ui_items) {
        if (item.group == group && item.selected) {
            id = item.id;
        }
    }
    return id;
}

// One walk through a list of eight. The target serves both as the index of the tapped item and as
// the id the selection must end on, so it relies on the list's ids matching their positions.
struct ListCase {
    const char* name;
    double selected;
    double target;
    bool horizontal;
    bool activate;
    std::vector<int32_t> expected;
};

// The expected buttons are the distance between the two ids, plus an A when the item activates: 2
// to 5 is three DOWN and one A, while a tap on the item already selected needs no move and leaves
// the A alone.
TEST(MenuAutomation, ListMovesOneStepPerConfirmedMoveThenConfirms) {
    const std::vector<ListCase> cases = {
        {"down to an activating item", 2, 5, false, true, {DOWN, DOWN, DOWN, A}},
        {"down without activate", 2, 5, false, false, {DOWN, DOWN, DOWN}},
        {"up to id 0", 2, 0, false, true, {UP, UP, A}},
        {"horizontal right", 2, 5, true, true, {RIGHT, RIGHT, RIGHT, A}},
        {"horizontal left", 2, 1, true, false, {LEFT}},
        {"already selected", 2, 2, false, true, {A}},
    };
    for (const ListCase& c : cases) {
        // The guest answers quickly or slowly, and the button sequence has to come out the same. A
        // walk that counted moves without waiting for the guest would show up in the selection
        // checks below.
        for (const double delay : {1.0, 6.0}) {
            MenuRig rig;
            rig.menu.show("menu", 258);
            rig.menu.delay = delay;
            rig.menu.view().ui_items = vertical_list(8, 1, c.selected);
            // The flags are set on each item before the target is copied, so the tapped item and
            // its neighbours agree on direction and activation.
            for (UiItem& item : rig.menu.view().ui_items) {
                item.horizontal = c.horizontal;
                item.activate = c.activate;
            }
            // The selection the recognizer saw at each field.
            std::map<double, double> seen;
            const UiItem target = rig.menu.view().ui_items[static_cast<size_t>(c.target)];
            const std::vector<Frame> frames =
                rig.run(tap_on(10, target), 200, [&](double field, test_support::ClosedLoopGuest& guest,
                                                     GestureRecognizer&) { seen[field] = selected_id(guest.view, 1); });
            const std::vector<Step> played = steps(frames);
            EXPECT_EQ(step_buttons(played), c.expected) << c.name << " delay " << delay;
            // Stops this test before played[0] is read, which would be out of bounds on an empty
            // result.
            ASSERT_FALSE(played.empty());
            EXPECT_EQ(played[0].first, 10) << c.name << ": the first step at the tap";
            // When target and selection are equal this gives -1, which does no harm: the one step
            // expected there is the A, and its starting point is taken from the target instead.
            const double direction = c.target > c.selected ? 1 : -1;
            for (size_t k = 0; k < played.size(); ++k) {
                EXPECT_EQ(played[k].count, 4) << c.name << " step " << k;
                // A list is walked with the buttons even when it is horizontal; the stick stays at
                // rest.
                EXPECT_EQ(played[k].stick_x, 0);
                if (k > 0) {
                    // Measured from start to start, so a step that begins at 10 lets the next
                    // begin at 18 at the earliest. A slow guest may stretch the gap, hence no
                    // exact value.
                    EXPECT_GE(played[k].first - played[k - 1].first, 8) << c.name << " 4 on, 4 off";
                }
                // Each move starts from where the previous one left the selection.
                const double expected_from =
                    played[k].buttons == A ? c.target : c.selected + direction * static_cast<double>(k);
                // For 2 to 5 the recognizer must have seen 2, 3 and 4 when it pressed the three
                // DOWN, and 5 when it pressed A. A move sent before the last one was visible would
                // find the old selection here.
                EXPECT_EQ(seen[played[k].first], expected_from) << c.name << " step " << k << " delay " << delay;
            }
            // Checks the guest's own state as well as the buttons sent, so a move too many or too
            // few is caught at its effect.
            EXPECT_EQ(selected_id(rig.menu.view(), 1), c.target) << c.name;
            EXPECT_TRUE(notices(frames).empty()) << c.name;
        }
    }
}

// Twelve items in rows of four. From item 1 (column 1, row 0) to item 6 (column 2, row 1) takes
// one column to the right and one row down, which must come out as two separate stick moves and
// not one diagonal.
TEST(MenuAutomation, GridMovesTheStickByColumnThenRow) {
    MenuRig rig;
    rig.menu.show("menu", 258);
    std::vector<UiItem>& items = rig.menu.view().ui_items;
    for (int id = 0; id < 12; ++id) {
        // The integer remainder and quotient of the id give column and row. Item 6 has column 2
        // and row 1, so it spans x 200 to 240 and y 80 to 110.
        UiItem item = menu_item(id, 1, 100 + 50.0 * (id % 4), 40 + 40.0 * (id / 4), 140 + 50.0 * (id % 4),
                                70 + 40.0 * (id / 4));
        item.columns = 4;
        item.selected = id == 1;
        items.push_back(item);
    }
    const std::vector<Frame> frames = rig.run(tap_on(10, items[6]), 120);
    const std::vector<Step> played = steps(frames);
    // The size must be settled before the two steps are indexed. There is no third step, as these
    // items do not ask for an A.
    ASSERT_EQ(played.size(), 2u);
    EXPECT_EQ(played[0], (Step{10, 4, 0, 0.65, 0}));
    // The second step is compared piece by piece because its starting field hangs on when the
    // guest shows the first move; only its content is fixed. Negative stick_y is down, towards the
    // higher row.
    EXPECT_EQ(played[1].buttons, 0);
    EXPECT_EQ(played[1].stick_x, 0);
    EXPECT_EQ(played[1].stick_y, -0.65);
    EXPECT_EQ(selected_id(rig.menu.view(), 1), 6);
}

TEST(MenuAutomation, IgnoredMovesAreRepeatedThenTheClickIsCancelled) {
    MenuRig rig;
    rig.menu.show("menu", 258);
    rig.menu.view().ui_items = vertical_list(8, 1, 2);
    // The guest keeps its selection at 2 whatever is pressed, so the recognizer never sees the
    // first move take effect.
    rig.menu.ignores_moves = true;
    const std::vector<Frame> frames = rig.run(tap_on(10, rig.menu.view().ui_items[5]), 200);
    const std::vector<Step> played = steps(frames);
    // The move at 10, repeated each time the interface frame is 30 newer while
    // at most 90 fields passed since it; given up 120 fields after it.
    const std::vector<Step> expected = {{10, 4, DOWN}, {40, 4, DOWN}, {70, 4, DOWN}, {100, 4, DOWN}};
    EXPECT_EQ(played, expected);
    // The limit runs from the first DOWN at 10, so 10 + 120 gives 130. The repeats at 40, 70 and
    // 100 do not push it back.
    EXPECT_EQ(notices(frames), (Notices{{130, "Menu did not respond; click cancelled"}}));
    EXPECT_FALSE(rig.recognizer.menu_click);
}

// One frame without the item is not enough to give up. The DOWN of field 10 takes 4 fields on and
// 4 off, so the next decision falls at 18; the notice waits for a newer frame that still lacks it,
// at 19, or at 21 when reports pause.
TEST(MenuAutomation, ATargetOrSelectionMissingFromANewerFrameIsNotExposed) {
    struct Case {
        const char* name;
        bool drop_target;       // else the selection goes
        bool reports_pause;     // no newer interface frame for a few fields
        double notice_field;
    };
    const std::vector<Case> cases = {
        {"target dropped", true, false, 19},
        {"selection gone", false, false, 19},
        // Missing first at the decision of field 18 (frame 16); the next newer frame is 21.
        {"target dropped, reports paused", true, true, 21},
    };
    for (const Case& c : cases) {
        MenuRig rig;
        rig.menu.show("menu", 258);
        rig.menu.view().ui_items = vertical_list(8, 1, 2);
        const std::vector<Frame> frames = rig.run(
            tap_on(10, rig.menu.view().ui_items[5]), 60, [&](double field, auto& guest, GestureRecognizer&) {
                if (c.reports_pause) {
                    // Reports stop for fields 16 to 19, inclusive, which covers the moment of the
                    // first decision after the change.
                    guest.ui_reports = field < 16 || field > 19;
                }
                // Must happen in a single field: repeated, the erase would remove another item
                // each time, since the later ones move up into index 5.
                if (field == 16) {
                    std::vector<UiItem>& items = guest.view.ui_items;
                    if (c.drop_target) {
                        items.erase(items.begin() + 5);
                    } else {
                        // Clears the flag on the whole list, because the DOWN of field 10 may
                        // already have moved the selection away from item 2.
                        for (UiItem& item : items) {
                            item.selected = false;
                        }
                    }
                }
            });
        EXPECT_EQ(notices(frames), (Notices{{c.notice_field, "Menu item is not exposed; use the controller panel"}}))
            << c.name;
        // Only the DOWN of field 10 was played; nothing may be pressed while the item or the
        // selection is in doubt.
        EXPECT_EQ(steps(frames).size(), 1u) << c.name;
    }
}

struct CarouselCase {
    double selected;
    double target;
    double busy;  // fields the wheel is not ready after each turn
    std::vector<int32_t> expected;
};

// LEFT raises the entry by one, RIGHT lowers it, both wrapping at six, and the shorter way is
// taken. From 0 to 4 is four LEFT or two RIGHT, so RIGHT wins; from 4 to 1 is three either way,
// and a tie goes LEFT.
TEST(MenuAutomation, CarouselWalksByItsWheelOfSix) {
    const std::vector<CarouselCase> cases = {
        {0, 1, 10, {LEFT}},         {0, 3, 10, {LEFT, LEFT, LEFT}}, {0, 4, 10, {RIGHT, RIGHT}},
        {0, 5, 10, {RIGHT}},        {4, 1, 10, {LEFT, LEFT, LEFT}}, {5, 0, 10, {LEFT}},
        // A slow wheel, ready again 180 fields after each turn: the third
        // turn comes 362 fields after the tap.
        {0, 3, 178, {LEFT, LEFT, LEFT}},
    };
    for (const CarouselCase& c : cases) {
        MenuRig rig;
        rig.menu.show("menu", 256);
        rig.menu.carousel_busy = c.busy;
        rig.menu.view().ui_items = carousel_entries(c.selected);
        for (UiItem& entry : rig.menu.view().ui_items) {
            entry.activate = true;  // reaching an entry never confirms it
        }
        rig.menu.view().ui_carousel = carousel_around(c.selected, true);
        const UiItem target = rig.menu.view().ui_items[static_cast<size_t>(c.target)];
        // The run is long enough for the slow wheel's three turns. That walk lasts well beyond the
        // 180 fields a single turn may take, so the limit has to start afresh with each turn.
        const std::vector<Frame> frames = rig.run(tap_on(10, target), 700);
        EXPECT_EQ(step_buttons(steps(frames)), c.expected) << c.selected << " to " << c.target;
        EXPECT_EQ(rig.menu.view().ui_carousel->selected, c.target);
        EXPECT_TRUE(notices(frames).empty());
    }
}

// The carousel entry is already in front, so the tap passes on to the list in group 1: its
// selection goes from 2 up to 0, and A follows only if the item activates.
TEST(MenuAutomation, TapOnTheSelectedCarouselEntryConfirmsOnTheFirstEntry) {
    for (const bool activate : {true, false}) {
        MenuRig rig;
        rig.menu.show("menu", 256);
        std::vector<UiItem>& items = rig.menu.view().ui_items;
        items = carousel_entries(3);
        // Works on copies, which are shifted before they are added. The carousel entries stay
        // first in the vector, so items[3] below is still carousel entry 3.
        for (UiItem item : vertical_list(3, 1, 2)) {
            item.activate = activate;
            item.x0 += 200;  // beside the carousel
            item.x1 += 200;
            items.push_back(item);
        }
        rig.menu.view().ui_carousel = carousel_around(3, true);
        const std::vector<Frame> frames = rig.run(tap_on(10, items[3]), 200);
        const std::vector<int32_t> expected = activate ? std::vector<int32_t>{UP, UP, A} : std::vector<int32_t>{UP, UP};
        EXPECT_EQ(step_buttons(steps(frames)), expected) << "activate " << activate;
    }
}

TEST(MenuAutomation, ACarouselThatNeverGetsReadyCancelsTheCampaignClick) {
    MenuRig rig;
    rig.menu.show("menu", 256);
    rig.menu.view().ui_items = carousel_entries(0);
    rig.menu.view().ui_carousel = carousel_around(0, true);
    // The wheel takes the first turn and then stays busy for longer than the run, so the second
    // LEFT that entry 2 needs is never due.
    rig.menu.carousel_busy = 1e9;
    const std::vector<Frame> frames = rig.run(tap_on(10, rig.menu.view().ui_items[2]), 300);
    EXPECT_EQ(steps(frames), (std::vector<Step>{{10, 4, LEFT}}));
    // The turn was sent at 10 and may take 180 fields, up to 190; the click is dropped in the
    // field after that.
    EXPECT_EQ(notices(frames), (Notices{{191, "Campaign did not respond; click cancelled"}}));
}

// The panel opens once a finger has been down for 30 fields. On the two excluded screens the same
// press does nothing, however long it lasts.
TEST(MenuAutomation, AHeldFingerOpensThePanelExceptOnResultsAndWarnings) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"menu", true}, {"intro", true}, {"results", false}, {"campaign_warning", false}};
    for (const auto& [mode, opens] : cases) {
        MenuRig rig;
        rig.menu.show(mode, 270);
        rig.menu.view().ui_items = vertical_list(4, 1, 0);
        const std::vector<PointerEvent> press = {{10, "1", phase_down, 150, 50, true}};
        // A run ends before the field it is given, so the last one here is 39, 29 fields after the
        // press. The next run carries on at 40 with the finger still down.
        rig.run(press, 40);
        EXPECT_FALSE(rig.recognizer.panel_open) << mode << " before 30 fields";
        const std::vector<Frame> frames = rig.run({}, 60);
        EXPECT_EQ(rig.recognizer.panel_open, opens) << mode;
        EXPECT_EQ(rig.recognizer.panel_press_held, opens) << mode;
        EXPECT_TRUE(steps(frames).empty()) << mode;
        // The release comes at field 60, where the third run starts. Without the flag checked
        // above it could be taken for a tap on the menu.
        if (opens) {
            // The release after the panel opened decides nothing.
            const std::vector<Frame> released = rig.run({{60, "1", phase_up, 150, 50, true}}, 100);
            EXPECT_TRUE(steps(released).empty()) << mode;
        }
    }
}

// B goes out at 12, when the second finger lands, without waiting for a release. The later
// releases at 14 and 16 must not add a tap, and the first finger is up long before the 30 fields
// that open the panel.
TEST(MenuAutomation, ASecondFingerWhileTheFirstIsHeldMeansBack) {
    MenuRig rig;
    rig.menu.show("menu", 258);
    rig.menu.view().ui_items = vertical_list(8, 1, 2);
    const std::vector<PointerEvent> events = {{10, "1", phase_down, 150, 150, true},
                                              {12, "2", phase_down, 200, 60, true},
                                              {14, "2", phase_up, 200, 60, true},
                                              {16, "1", phase_up, 150, 150, true}};
    const std::vector<Frame> frames = rig.run(events, 80);
    EXPECT_EQ(steps(frames), (std::vector<Step>{{12, 4, B}}));
    EXPECT_FALSE(rig.recognizer.panel_open);
}

struct ReleaseCase {
    const char* name;
    double press_x, press_y, release_x, release_y;
    std::vector<int32_t> expected;
};

// The carousel turns the way of the swipe, while pages turn against it: a swipe right gives RIGHT
// on the one and LEFT on the other. A distance of 24 is a swipe and 23 is not; 30 by 30 is too
// slanted for a swipe and too far for a tap.
TEST(MenuAutomation, SwipesTurnTheCarouselAndThePages) {
    struct Case {
        const char* name;
        const char* mode;
        double token;
        double guest_mode;
        double dx, dy;
        std::vector<int32_t> expected;
    };
    const std::vector<Case> cases = {
        {"carousel right", "menu", 256, 1, 30, 0, {RIGHT}},
        {"carousel left", "menu", 256, 1, -30, 10, {LEFT}},
        {"carousel, neither swipe nor tap", "menu", 256, 1, 30, 30, {}},
        {"pages right", "menu", 264, 1, 30, 0, {LEFT}},
        {"pages left", "menu", 264, 1, -24, 0, {RIGHT}},
        {"pages, too short for a swipe", "menu", 264, 1, 23, 0, {}},
        {"briefing pages", "briefing", 263, 4, 40, -5, {LEFT}},
        {"briefing tap", "briefing", 263, 4, 2, 2, {A}},
        {"list, not a swipe screen", "menu", 258, 1, 40, 0, {}},
    };
    for (const Case& c : cases) {
        MenuRig rig;
        rig.menu.show(c.mode, c.token);
        rig.menu.view().guest_mode = c.guest_mode;
        // The carousel is set up just for its own screen; on the others the swipe has to be judged
        // by the screen alone.
        if (c.token == 256) {
            rig.menu.view().ui_items = carousel_entries(0);
            rig.menu.view().ui_carousel = carousel_around(0, true);
        }
        const double x = 150;
        const double y = 230;  // inside the carousel
        // The pointer goes half the way at 11 and the whole way at 12, so a swipe of 24 is only 12
        // long at the move and reaches its full length with the release.
        const std::vector<PointerEvent> events = {{10, "mouse", phase_down, x, y, false},
                                                  {11, "mouse", phase_move, x + c.dx / 2, y + c.dy / 2, false},
                                                  {12, "mouse", phase_up, x + c.dx, y + c.dy, false}};
        EXPECT_EQ(step_buttons(steps(rig.run(events, 60))), c.expected) << c.name;
    }
}

// The last flag of the event marks the order button. B starts at 10 with the press, the release at
// 12 adds nothing, and the selection under the pointer stays as it was.
TEST(MenuAutomation, TheMouseOrderButtonMeansBackAtOnce) {
    MenuRig rig;
    rig.menu.show("menu", 258);
    rig.menu.view().ui_items = vertical_list(8, 1, 2);
    const std::vector<PointerEvent> events = {{10, "mouse", phase_down, 200, 150, false, true},
                                              {12, "mouse", phase_up, 200, 150, false, true}};
    const std::vector<Frame> frames = rig.run(events, 60);
    EXPECT_EQ(steps(frames), (std::vector<Step>{{10, 4, B}}));
    EXPECT_EQ(selected_id(rig.menu.view(), 1), 2);
}

// Press and release must fall on the same side of the bounds. A drag from x 205 to 198 crosses the
// left edge at 200 and decides nothing, in either direction; a point exactly on the edge counts as
// inside.
TEST(MenuAutomation, CampaignWarningTapsInsideStartOutsideBack) {
    const std::vector<ReleaseCase> cases = {
        {"inside", 300, 200, 302, 201, {START}},
        {"outside", 50, 50, 52, 50, {B}},
        {"on the edge", 200, 150, 200, 150, {START}},
        {"in then out", 205, 200, 198, 200, {}},
        {"out then in", 195, 200, 202, 200, {}},
    };
    for (const ReleaseCase& c : cases) {
        MenuRig rig;
        rig.menu.show("campaign_warning", 0x02170100);
        rig.menu.view().ui_bounds = UiRect{200, 150, 440, 330, 0};
        const std::vector<PointerEvent> events = {{10, "mouse", phase_down, c.press_x, c.press_y, false},
                                                  {11, "mouse", phase_up, c.release_x, c.release_y, false}};
        EXPECT_EQ(step_buttons(steps(rig.run(events, 60))), c.expected) << c.name;
    }
}

// With exactly four choices, a tap elsewhere confirms with A, and a tap on a choice only moves to
// it: from 0 to 2 is two RIGHT with no A. With three or five the tap is dropped without a notice.
TEST(MenuAutomation, ResultsScreenWorksOnlyWithItsFourChoices) {
    struct Case {
        size_t items;
        bool on_choice;
        std::vector<int32_t> expected;
    };
    const std::vector<Case> cases = {
        {3, false, {}}, {4, false, {A}}, {5, false, {}}, {4, true, {RIGHT, RIGHT}}};
    for (const Case& c : cases) {
        MenuRig rig;
        rig.menu.show("results", 0x80123450);
        // Makes the guest's moves act on the group the tabs are in; otherwise the selection would
        // not follow the RIGHT presses.
        rig.menu.nav_group = 6;
        std::vector<UiItem>& items = rig.menu.view().ui_items;
        for (size_t k = 0; k < c.items; ++k) {
            // The tabs are 68 wide and 80 apart, so choice 2 spans x 392 to 460. They end at y 72,
            // which leaves the tap at 320, 300 clear of them.
            UiItem tab = menu_item(static_cast<double>(k), 6, 232 + 80.0 * static_cast<double>(k), 44,
                                   300 + 80.0 * static_cast<double>(k), 72);
            tab.horizontal = true;
            tab.selected = k == 0;
            items.push_back(tab);
        }
        const std::vector<PointerEvent> events = c.on_choice ? tap_on(10, items[2]) : tap(10, "1", 320, 300, true);
        const std::vector<Frame> frames = rig.run(events, 100);
        EXPECT_EQ(step_buttons(steps(frames)), c.expected) << c.items << " items";
        EXPECT_TRUE(notices(frames).empty());
    }
}

// The tap at 40, 200 lies outside the bounds and first sends B. It is passed on to the game only
// when the menu is seen closed and a cursor report newer than the B has arrived; failing either,
// the click ends without touching the game.
TEST(MenuAutomation, TapOutsideTheBuildMenuClosesItThenTapsTheGame) {
    // How the game closes its build menu after B, and the fields to look at.
    struct Case {
        const char* name;
        double closes_at;  // -1: never
        bool cursor_reports;
        int latency;          // of the cursor report
        double queued_at;     // the tap on the game is queued (-1: never)
    };
    // In the plain case the B takes fields 10 to 17 and the menu closes at 16, so the tap is
    // queued at 18. With a latency of 10, the cursor report of field 11 arrives at 21, which sets
    // the later time.
    const std::vector<Case> cases = {
        {"closes", 16, true, 2, 18},
        {"stays open", -1, true, 2, -1},
        {"no newer cursor report", 16, false, 2, -1},
        // The cursor report of field 11 is the first newer than the B of field 10.
        {"cursor report lags", 16, true, 10, 21},
    };
    for (const Case& c : cases) {
        MenuRig rig;
        rig.menu.show("build", 3, 320, 240);
        rig.menu.view().ui_bounds = UiRect{100, 60, 220, 180, 4};
        rig.guest.latency = c.latency;
        double queued_at = -1;
        const std::vector<Frame> frames =
            rig.run(tap(10, "1", 40, 200, true), 400, [&](double field, auto& guest, GestureRecognizer& r) {
                // Looks at the queue and at the action in progress, as a queued tap may already
                // have been taken up. The test on queued_at keeps the first sighting.
                if (queued_at < 0 && (!r.actions.empty() || r.current)) {
                    queued_at = field - 1;  // by the previous frame
                }
                if (field == 12) {
                    guest.cursor_reports = c.cursor_reports;
                }
                if (field == c.closes_at) {
                    guest.view.ui_mode = "game";
                    guest.view.ui_bounds.reset();
                }
            });
        const std::vector<Step> played = steps(frames);
        ASSERT_FALSE(played.empty()) << c.name;
        EXPECT_EQ(played.front(), (Step{10, 4, B})) << c.name;
        bool pressed_a = false;
        for (const Frame& frame : frames) {
            // The A may only be pressed with the cursor within 1.5 of the tapped point, so a press
            // made before the cursor got there would fail here.
            if (frame.state.buttons == A) {
                pressed_a = true;
                EXPECT_NEAR(frame.cursor.x, 40, 1.5) << c.name;
                EXPECT_NEAR(frame.cursor.y, 200, 1.5) << c.name;
            }
        }
        EXPECT_EQ(pressed_a, c.queued_at >= 0) << c.name;
        EXPECT_EQ(queued_at, c.queued_at) << c.name;
        // Holds for the menu that stays open too: the pending click is given up within the 400
        // fields and does not linger.
        EXPECT_FALSE(rig.recognizer.menu_click) << c.name;
    }
}

TEST(MenuAutomation, APressDuringAStepIsIgnored) {
    MenuRig rig;
    rig.menu.show("intro", 281);
    // Press and release in the same field still make a tap. The step begun at 10 is busy through
    // 17, so 13 is refused and 18 is the first field free again.
    const std::vector<Frame> frames = rig.run(
        {{10, "1", phase_down, 300, 200, true}, {10, "1", phase_up, 300, 200, true},
         {13, "1", phase_down, 300, 200, true}, {13, "1", phase_up, 300, 200, true},
         {18, "1", phase_down, 300, 200, true}, {18, "1", phase_up, 300, 200, true}},
        60);
    // The second tap falls into the first START's 8 fields, the third does not.
    EXPECT_EQ(steps(frames), (std::vector<Step>{{10, 4, START}, {18, 4, START}}));
}

// No pointer event is sent, so the START comes from the waiting time alone, counted from field 0.
// It depends on guest mode 12; in mode 3 the same screen is left as it is.
TEST(MenuAutomation, ABriefingWaitingForStartIsSkippedAfter360Fields) {
    for (const double guest_mode : {12.0, 3.0}) {
        MenuRig rig;
        rig.menu.show("briefing", 263);
        rig.menu.view().guest_mode = guest_mode;
        const std::vector<Frame> frames = rig.run({}, 400);
        const std::vector<Step> expected =
            guest_mode == 12 ? std::vector<Step>{{360, 4, START}} : std::vector<Step>{};
        EXPECT_EQ(steps(frames), expected) << "guest mode " << guest_mode;
    }
}

TEST(MenuAutomation, TheTwoPlayerMenuIsRefusedWithBEvery30Fields) {
    MenuRig rig;
    rig.menu.show("menu", 256);
    rig.run({}, 20);
    // The screen changes between two runs, so field 20 is the first to show it, and the refusal
    // starts there without waiting 30 fields.
    rig.menu.view().ui_token = 267;
    const std::vector<Frame> frames = rig.run({}, 95);
    EXPECT_EQ(steps(frames), (std::vector<Step>{{20, 4, B}, {50, 4, B}, {80, 4, B}}));
    EXPECT_EQ(notices(frames), (Notices{{20, "Two-Player is not supported"},
                                        {50, "Two-Player is not supported"},
                                        {80, "Two-Player is not supported"}}));
    rig.menu.view().ui_token = 256;
    // The next B would have been due at 110. Leaving the menu at 95 has to stop the series, or it
    // would press B on the screen that follows.
    EXPECT_TRUE(steps(rig.run({}, 130)).empty());
    EXPECT_FALSE(rig.recognizer.two_player.active);
}

// The second entry of this menu is turned down in the field of the tap, before any move is sent,
// and no click is left pending.
TEST(MenuAutomation, TheTwoPlayerEntryIsRefused) {
    MenuRig rig;
    rig.menu.show("menu", 256);
    rig.menu.view().ui_items = vertical_list(3, 1, 0);
    const std::vector<Frame> frames = rig.run(tap_on(10, rig.menu.view().ui_items[1]), 60);
    EXPECT_TRUE(steps(frames).empty());
    EXPECT_EQ(notices(frames), (Notices{{10, "Two-Player is not supported"}}));
    EXPECT_FALSE(rig.recognizer.menu_click);
}

// A report up to 12 fields old still counts, and the press at 12 starts a click. At 13 it is too
// old: the recognizer drops its state and says that it waits.
TEST(MenuAutomation, AStaleInterfaceReportResetsAndWaits) {
    for (const double age : {12.0, 13.0}) {
        MenuRig rig;
        rig.menu.show("menu", 258);
        rig.menu.view().ui_items = vertical_list(4, 1, 0);
        // An action that has nothing to do with the press, queued so that the reset can be seen to
        // empty the queue as well.
        rig.recognizer.queue_action(100, 100, button_a, false, false, source_script);
        rig.guest.ui_reports = false;  // the report of field 0 ages
        rig.guest.view.ui_field = 0;
        const std::vector<PointerEvent> press = {{age, "1", phase_down, 150, 50, true}};
        const std::vector<Frame> frames = rig.run(press, age + 1);
        if (age <= 12) {
            EXPECT_TRUE(notices(frames).empty());
            EXPECT_TRUE(rig.recognizer.menu_click);
        } else {
            EXPECT_EQ(notices(frames), (Notices{{13, "Waiting for interface frame"}}));
            EXPECT_FALSE(rig.recognizer.menu_click);
            EXPECT_TRUE(rig.recognizer.actions.empty());
        }
    }
}

// The message appears at 20, so 20 + 60 gives 80. The tap at 30 is too early to act on but is not
// lost, and it yields a single A although the run goes on to 120.
TEST(MenuAutomation, AMessageIsConfirmedOnce60FieldsPassedSinceItShowed) {
    MenuRig rig;
    rig.menu.show("menu", 258);
    rig.run({}, 20);
    rig.menu.show("message", 0x5000);
    const std::vector<Frame> frames = rig.run(tap(30, "1", 300, 200, true), 120);
    EXPECT_EQ(steps(frames), (std::vector<Step>{{80, 4, A}}));
}

TEST(MenuAutomation, ATapOnAnotherScreenOrOnATabThatChangedCancels) {
    // The screen changes between the press and the release, or the target's
    // tab is no longer the selected one.
    for (const bool change_screen : {true, false}) {
        MenuRig rig;
        rig.menu.show("menu", 258);
        std::vector<UiItem>& items = rig.menu.view().ui_items;
        UiItem tab0 = menu_item(0, 2, 100, 10, 200, 30);
        tab0.selected = true;
        UiItem tab1 = menu_item(1, 2, 200, 10, 300, 30);
        items = {tab0, tab1};
        for (UiItem entry : vertical_list(6, 3, 0)) {
            items.push_back(entry);
        }
        // Directs the guest's moves to the list in group 3, so that they do not switch the tabs in
        // group 2.
        rig.menu.nav_group = 3;
        const std::vector<PointerEvent> events = {{10, "1", phase_down, 200, 140, true},
                                                  {12, "1", phase_up, 200, 140, true}};
        const std::vector<Frame> frames = rig.run(events, 100, [&](double field, auto& guest, GestureRecognizer&) {
            if (field == 11 && change_screen) {
                guest.view.ui_token = 259;
            }
            // By field 21 the walk has begun, so this tests a change in the middle of it; the
            // other case changes the screen at 11, before the release at 12 can start anything.
            if (field == 21 && !change_screen) {
                guest.view.ui_items[0].selected = false;
                guest.view.ui_items[1].selected = true;
            }
        });
        const std::vector<Step> played = steps(frames);
        // Two moves had gone out before the tab changed, and the rest of the walk is dropped. Both
        // cases end quietly, without a notice, as the screen the user aimed at is no longer there.
        EXPECT_EQ(played.size(), change_screen ? 0u : 2u) << "change screen " << change_screen;
        EXPECT_FALSE(rig.recognizer.menu_click);
        EXPECT_TRUE(notices(frames).empty());
    }
}

}  // namespace
}  // namespace vorn::input

// The touch HUD layer: its fixed item order, and what one frame's update
// makes of the on-screen controller, the menu highlight, the screen-element
// marks, the controller panel and the hint line, in reference units over
// several window and image sizes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "input/gestures/menu_screens.h"
#include "shell/command_buttons.h"
#include "shell/input_controller.h"
#include "shell/tests/support/touch_rig.h"

namespace vorn::shell {
namespace {

using desktop::OverlayItem;
using testing::running_view;
using testing::TouchRig;
using Color = std::array<double, 4>;

// Sets the input model, the game view and the window size by hand, runs the touch controller's
// update and reads back the overlay items it left. The items exist in a fixed order once the
// controller has started, and the tests find them through the index tables it keeps. Item
// positions are centres in a 960 x 720 space with y upwards, while game rectangles are in guest
// pixels with y downwards. Notices run on the frame time passed to update and not on a clock, so a
// few calls stand for several seconds.
constexpr double hud_now = 100;
constexpr const char* key_hint_1 = "F3 touch pad | F4 edit layout | F6 player 1";

void expect_color(const OverlayItem& item, const Color& color) {
    for (size_t i = 0; i < 4; ++i) EXPECT_NEAR(item.color[i], color[i], 1e-12) << "channel " << i;
}

// Here x and y are the centre of the box, not a corner. The tolerance absorbs rounding in expected
// values that are worked out from a scale.
void expect_box(const OverlayItem& item, double x, double y, double width, double height) {
    EXPECT_NEAR(item.x, x, 1e-9);
    EXPECT_NEAR(item.y, y, 1e-9);
    EXPECT_NEAR(item.width, width, 1e-9);
    EXPECT_NEAR(item.height, height, 1e-9);
}

// The pad flag and the view are set after start(), and no update has run yet. A test has to call
// update before it reads a position, a state colour or a visible flag.
struct Hud : TouchRig {
    explicit Hud(bool pad_shown, const std::string& settings = "") : TouchRig(settings) {
        touch.start();
        model.pad.visible = pad_shown;
        native.view = running_view(hud_now);
    }
    const OverlayItem& item(size_t index) const { return touch.items.at(index); }
    const OverlayItem& hint() const { return item(touch.hint_item); }
    const OverlayItem& control(const char* name) const { return item(touch.control_items.at(name).quad); }
    const OverlayItem& outer(const char* mark) const { return item(touch.mark_items.at(mark).outer); }
    const OverlayItem& inner(const char* mark) const { return item(touch.mark_items.at(mark).inner); }
};

TEST(TouchHud, TheLayerIsBuiltInItsFixedOrder) {
    Hud hud(false);
    const TouchController& t = hud.touch;
    // 15 controls with a box and a label make 30, the hint 1, the highlight bars 4 and the six
    // panel buttons 12. The marks take 23: 5 each for menu, map and back, and 4 each for prev and
    // next.
    ASSERT_EQ(t.items.size(), 70u);
    const char* controls[] = {"stick", "a", "b", "z", "start", "l", "r", "cup",
                              "cdown", "cleft", "cright", "dup", "ddown", "dleft", "dright"};
    const char* labels[] = {"STICK", "A", "B", "Z", "START", "L", "R", "C UP", "C DN", "C LT", "C RT",
                            "UP", "DOWN", "LEFT", "RIGHT"};
    for (size_t i = 0; i < 15; ++i) {
        SCOPED_TRACE(controls[i]);
        const ItemPair pair = t.control_items.at(controls[i]);
        EXPECT_EQ(pair.quad, 2 * i);
        EXPECT_EQ(pair.label, 2 * i + 1);
        EXPECT_EQ(hud.item(pair.quad).kind, desktop::overlay_quad);
        EXPECT_EQ(hud.item(pair.label).kind, desktop::overlay_text);
        EXPECT_EQ(hud.item(pair.label).text, labels[i]);
        EXPECT_EQ(hud.item(pair.label).text_size, 0.55);
    }
    EXPECT_EQ(t.hint_item, 30u);
    EXPECT_EQ(hud.hint().kind, desktop::overlay_text);
    EXPECT_EQ(t.highlight_items, (std::array<size_t, 4>{31, 32, 33, 34}));
    ASSERT_EQ(t.panel_items.size(), 6u);
    for (size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(command_buttons[i].label);
        // The panel follows the four bars, so its first button has items 35 and 36 and its sixth
        // 45 and 46. Size, colour and text are set from the start; the position stays at 0, 0
        // until an update.
        EXPECT_EQ(t.panel_items[i].quad, 35 + 2 * i);
        EXPECT_EQ(t.panel_items[i].label, 36 + 2 * i);
        expect_box(hud.item(t.panel_items[i].quad), 0, 0, 120, 46);
        expect_color(hud.item(t.panel_items[i].quad), {0.06, 0.12, 0.17, 0.94});
        EXPECT_EQ(hud.item(t.panel_items[i].label).text, command_buttons[i].label);
    }
    struct Mark {
        const char* name;
        size_t outer;
        std::vector<size_t> parts;
    };
    // A mark takes its outer box, its inner box and then the parts of its icon in a row. The map
    // has 52 and 53 for the boxes and 54 to 56 for the parts, so the next mark starts at 57.
    const Mark marks[] = {{"menu", 47, {49, 50, 51}},
                          {"map", 52, {54, 55, 56}},
                          {"back", 57, {59, 60, 61}},
                          {"prev", 62, {64, 65}},
                          {"next", 66, {68, 69}}};
    for (const Mark& mark : marks) {
        SCOPED_TRACE(mark.name);
        EXPECT_EQ(t.mark_items.at(mark.name).outer, mark.outer);
        EXPECT_EQ(t.mark_items.at(mark.name).inner, mark.outer + 1);
        EXPECT_EQ(t.mark_items.at(mark.name).parts, mark.parts);
    }
    // Icon parts keep their own rotation and light or dark colour.
    EXPECT_EQ(hud.item(64).rotation, 45);
    EXPECT_EQ(hud.item(65).rotation, -45);
    EXPECT_EQ(hud.item(68).rotation, -45);
    expect_color(hud.item(55), {0.03, 0.04, 0.12, 0.82});
    expect_color(hud.item(56), {0.82, 0.82, 1, 0.95});
    for (const OverlayItem& item : t.items) {
        EXPECT_FALSE(item.wrap);
        EXPECT_EQ(item.x, 0);
        EXPECT_EQ(item.y, 0);
    }
}

TEST(TouchHud, ControlsFollowTheLayoutInReferenceUnitsWhateverTheWindow) {
    // The windows differ in size but share the 4:3 shape, so the box must come out the same in
    // each. 864 is 0.9 of 960, 158.4 is 0.22 of 720 and 61.2 is 0.085 of 720.
    for (const auto& [width, height] : {std::array<double, 2>{960, 720}, {1920, 1440}, {640, 480}}) {
        SCOPED_TRACE(width);
        Hud hud(true);
        hud.native.output = {width, height};
        hud.touch.update(0.016);
        const OverlayItem& a = hud.control("a");
        EXPECT_TRUE(a.visible);
        expect_box(a, 864, 158.4, 61.2, 61.2);
        expect_color(a, {0.12, 0.25, 0.4, 0.45});
        const OverlayItem& label = hud.item(hud.touch.control_items.at("a").label);
        EXPECT_TRUE(label.visible);
        EXPECT_NEAR(label.x, 864, 1e-9);
        EXPECT_NEAR(label.y, 158.4, 1e-9);
    }
}

TEST(TouchHud, AControlsColourShowsEditingSelectionAndAFingerOnIt) {
    struct Case {
        bool editing;
        const char* selected;
        bool held;
        Color color;
    };
    // Red rises to 0.7 for the selected control while editing, and green rises to 0.7 for a
    // control with a contact; neither affects the other. In the first row start is selected but
    // nothing is edited, so red stays at 0.12. In the last row another control is selected, so
    // just green changes. The fourth channel is the layout's opacity.
    const Case cases[] = {
        {false, "start", false, {0.12, 0.25, 0.4, 0.6}},
        {false, "start", true, {0.12, 0.7, 0.4, 0.6}},
        {true, "start", false, {0.7, 0.25, 0.4, 0.6}},
        {true, "start", true, {0.7, 0.7, 0.4, 0.6}},
        {true, "a", true, {0.12, 0.7, 0.4, 0.6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.editing << " " << c.selected << " " << c.held);
        Hud hud(true);
        hud.model.pad.layout.at("start").opacity = 0.6;
        hud.model.pad.editing = c.editing;
        hud.model.pad.selected = c.selected;
        if (c.held) hud.model.pad.touches["1"] = input::TouchContact{"start", 480, 72};
        hud.touch.update(0.016);
        expect_color(hud.control("start"), c.color);
    }
}

TEST(TouchHud, ControlsShowOnlyWhileThePadIsActive) {
    Hud hud(true);
    hud.touch.update(0.016);
    EXPECT_TRUE(hud.control("stick").visible);
    // The test leaves the pad's visible flag set. The connected gamepad alone takes the controls,
    // their labels and the hint line off the screen.
    hud.model.pad.set_gamepad_connected(0, true);
    hud.touch.update(0.016);
    EXPECT_FALSE(hud.control("stick").visible);
    EXPECT_FALSE(hud.item(hud.touch.control_items.at("stick").label).visible);
    EXPECT_FALSE(hud.hint().visible);
}

// The game screen's command menu with one button at (10, 20)-(50, 40).
input::GameView menu_screen(double width, double height) {
    input::GameView view = running_view(hud_now, width, height, "game");
    view.ui_bounds = input::UiRect{0, 0, width, height};
    input::UiItem button;
    button.id = 1;
    button.group = input::group_menu_button;
    button.buttons = 0x1000;
    button.x0 = 10;
    button.y0 = 20;
    button.x1 = 50;
    button.y1 = 40;
    view.ui_items = {button};
    return view;
}

TEST(TouchHud, HighlightBarsFrameTheItemInsideItsRectangle) {
    struct Case {
        const char* name;
        double window_width, window_height, image_width, image_height;
        double thickness;
        std::array<double, 4> top;  // centre and size
    };
    // In the first row a guest pixel is 960 / 320 = 3 units, so the button's centre is 30 x 3 = 90
    // and its width 40 x 3 = 120. Its upper edge is (240 - 20) x 3 = 660, and the bar hangs below
    // that, centred at 660 - 1.5 = 658.5. In the last row a guest pixel is 1.5 units but the bar
    // is 2 thick, so the thickness does not simply follow the scale.
    const Case cases[] = {
        {"320 x 240 in 960 x 720", 960, 720, 320, 240, 3, {90, 658.5, 120, 3}},
        {"320 x 240 in 1920 x 1440", 1920, 1440, 320, 240, 3, {90, 658.5, 120, 3}},
        {"640 x 480 in 960 x 720", 960, 720, 640, 480, 2, {45, 689, 60, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Hud hud(false);
        hud.native.output = {c.window_width, c.window_height};
        hud.native.view = menu_screen(c.image_width, c.image_height);
        hud.model.gestures.menu_hover = input::Point{30, 30};
        hud.touch.update(0.016);
        const auto [top, bottom, left, right] = hud.touch.highlight_items;
        for (const size_t bar : hud.touch.highlight_items) {
            EXPECT_TRUE(hud.item(bar).visible);
            expect_color(hud.item(bar), {0.8, 0.66, 0.3, 0.3});
        }
        expect_box(hud.item(top), c.top[0], c.top[1], c.top[2], c.top[3]);
        const double scale = c.top[2] / 40;  // reference units per guest pixel
        // The lower edge of the button, in the first row 658.5 + 1.5 - 60 = 600. The side bars are
        // centred 10 guest pixels above it, at 630, and the left one lies just inside its edge, at
        // 30 + 1.5 = 31.5.
        const double y_low = c.top[1] + c.thickness / 2 - 20 * scale;
        expect_box(hud.item(bottom), c.top[0], y_low + c.thickness / 2, c.top[2], c.thickness);
        expect_box(hud.item(left), 10 * scale + c.thickness / 2, y_low + 10 * scale, c.thickness, 20 * scale);
        expect_box(hud.item(right), 50 * scale - c.thickness / 2, y_low + 10 * scale, c.thickness, 20 * scale);
    }
}

TEST(TouchHud, HighlightBarsAreStrongForAClicksTargetAndHiddenWhenNotApplicable) {
    Hud hud(false);
    hud.native.view = menu_screen(320, 240);
    // A click under way on the button. No hover point is set, so the bars come from the click
    // alone, with twice the opacity of a hover.
    auto click = std::make_shared<input::UiState>();
    click->game_menu = true;
    click->item_pressed = true;
    click->pressed_item = hud.native.view.ui_items.front();
    hud.model.gestures.menu_click = click;
    hud.touch.update(0.016);
    const size_t top = hud.touch.highlight_items[0];
    EXPECT_TRUE(hud.item(top).visible);
    EXPECT_EQ(hud.item(top).color[3], 0.6);

    // Each condition is undone before the next is set, so each has to hide the bars by itself
    // while the click stays in place.
    hud.model.gestures.panel_open = true;
    hud.touch.update(0.016);
    EXPECT_FALSE(hud.item(top).visible) << "the panel is open";
    hud.model.gestures.panel_open = false;
    hud.model.pad.visible = true;
    hud.touch.update(0.016);
    EXPECT_FALSE(hud.item(top).visible) << "the on-screen controller is shown";
    hud.model.pad.visible = false;
    hud.native.output = {0, 0};
    hud.touch.update(0.016);
    EXPECT_FALSE(hud.item(top).visible) << "no window";
}

TEST(TouchHud, MarksSitAtTheirElementsAndKeepTheirSizeOnTheEncyclopedia) {
    struct Case {
        const char* name;
        double window_width, window_height;
        input::GameView view;
        const char* shown;   // a mark of the screen
        const char* hidden;  // a mark of the other screen
        double inner;        // the fill: the mark less a border of one guest pixel
    };
    input::GameView encyclopedia = running_view(hud_now, 640, 480, "menu");
    encyclopedia.ui_token = 256 + 8;
    // On the 320 x 240 game image a guest pixel is 3 units, which leaves 36 - 2 x 3 = 30 for the
    // fill. On the 640 x 480 encyclopedia it is 1.5 units, which leaves 36 - 2 x 1.5 = 33.
    const Case cases[] = {
        {"game in 960 x 720", 960, 720, running_view(hud_now), "menu", "back", 30},
        {"game in 1920 x 1440", 1920, 1440, running_view(hud_now), "menu", "back", 30},
        {"encyclopedia in 960 x 720", 960, 720, encyclopedia, "back", "menu", 33},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Hud hud(false);
        hud.native.output = {c.window_width, c.window_height};
        hud.native.view = c.view;
        hud.touch.update(0.016);
        EXPECT_TRUE(hud.outer(c.shown).visible);
        // A centre of 24, 696 with a size of 36 leaves 6 units to the left edge and 6 to the top
        // edge, on either image.
        expect_box(hud.outer(c.shown), 24, 696, 36, 36);
        expect_color(hud.outer(c.shown), {0.12, 0.25, 0.6, 0.85});
        expect_box(hud.inner(c.shown), 24, 696, c.inner, c.inner);
        // The three bars of the menu icon and the back icon alike.
        const std::vector<size_t>& parts = hud.touch.mark_items.at(c.shown).parts;
        expect_box(hud.item(parts[0]), 24, 696 + 0.22 * 36, 0.56 * 36, 0.1 * 36);
        for (const size_t part : parts) EXPECT_TRUE(hud.item(part).visible);
        EXPECT_FALSE(hud.outer(c.hidden).visible);
        EXPECT_FALSE(hud.inner(c.hidden).visible);
    }
}

TEST(TouchHud, MarksShowTheElementsStateAndTheMinimap) {
    Hud hud(false);
    const size_t square = hud.touch.mark_items.at("map").parts[2];
    hud.touch.update(0.016);
    EXPECT_TRUE(hud.item(square).visible);
    EXPECT_EQ(hud.item(square).color[3], 0.4) << "faint without a minimap";
    // The map's mark: top-left corner at guest (2, 226).
    expect_box(hud.outer("map"), 24, (240 - 226) * 3 - 18, 36, 36);

    hud.native.view.minimap = input::UiRect{2, 180, 62, 238, 77};
    hud.model.gestures.element_hover = "map";
    hud.touch.update(0.016);
    EXPECT_EQ(hud.item(square).color[3], 0.95);
    expect_color(hud.outer("map"), {0.8, 0.66, 0.3, 0.95});
    expect_color(hud.inner("map"), {0.03, 0.04, 0.12, 0.82});

    // The hover is still set, so the border keeps its colour and the press shows in the inner box.
    // The menu mark must not change, as both states name the map alone.
    hud.model.gestures.element_press = input::ElementPress{"mouse", "map", "game", {"mouse"}, false};
    hud.touch.update(0.016);
    expect_color(hud.outer("map"), {0.8, 0.66, 0.3, 0.95});
    expect_color(hud.inner("map"), {0.18, 0.14, 0.05, 0.9});
    expect_color(hud.outer("menu"), {0.12, 0.25, 0.6, 0.85});

    // Each change is made alone on a fresh rig. An icon part is checked besides the outer box,
    // because the parts are separate items with visible flags of their own.
    for (void (*hide)(Hud&) : {+[](Hud& h) { h.model.gestures.panel_open = true; },
                               +[](Hud& h) { h.model.pad.visible = true; },
                               +[](Hud& h) { h.model.gestures.enabled = false; },
                               +[](Hud& h) { h.native.view.paused = true; },
                               +[](Hud& h) { h.native.view = testing::launcher_view(); }}) {
        Hud hidden(false);
        hide(hidden);
        hidden.touch.update(0.016);
        EXPECT_FALSE(hidden.outer("menu").visible);
        EXPECT_FALSE(hidden.item(hidden.touch.mark_items.at("map").parts[2]).visible);
    }
}

TEST(TouchHud, ThePanelsButtonsShowAtTheirCentresWhileItIsOpen) {
    Hud hud(false);
    hud.model.gestures.panel_open = true;
    hud.touch.update(0.016);
    // The grid is centred on 480, 360. Columns are 126 apart, a button's 120 and a gap of 6; rows
    // are 52 apart, 46 and 6. The first three buttons form the upper row.
    const std::array<std::array<double, 2>, 6> centres = {
        {{354, 386}, {480, 386}, {606, 386}, {354, 334}, {480, 334}, {606, 334}}};
    for (size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        for (const size_t index : {hud.touch.panel_items[i].quad, hud.touch.panel_items[i].label}) {
            EXPECT_TRUE(hud.item(index).visible);
            EXPECT_EQ(hud.item(index).x, centres[i][0]);
            EXPECT_EQ(hud.item(index).y, centres[i][1]);
        }
    }
    hud.model.gestures.reset();
    hud.touch.update(0.016);
    for (const ItemPair& pair : hud.touch.panel_items) EXPECT_FALSE(hud.item(pair.quad).visible);
}

TEST(TouchHud, TheHintLineNamesTheKeysForThePlayerOrTheEditingKeys) {
    Hud hud(true);
    hud.touch.update(0.016);
    EXPECT_TRUE(hud.hint().visible);
    EXPECT_EQ(hud.hint().text, key_hint_1);
    EXPECT_EQ(hud.hint().x, 480);
    EXPECT_EQ(hud.hint().y, 702);
    hud.model.pad.player = 2;
    hud.touch.update(0.016);
    EXPECT_EQ(hud.hint().text, "F3 touch pad | F4 edit layout | F6 player 2");
    // The player is still 2 here, so the editing line has to win over the one that names the
    // player.
    hud.model.pad.editing = true;
    hud.touch.update(0.016);
    EXPECT_EQ(hud.hint().text, "Drag to move | +/- size | [ ] opacity | R reset | F4 save");
}

TEST(TouchHud, ALoadNoticeShowsForFiveSecondsOfFrameTimeEvenWithThePadHidden) {
    // Uses TouchRig itself, because Hud starts the controller in its constructor and the broken
    // file has to be in place before start().
    TouchRig rig;
    rig.folder.write(testing::layout_file_name, "not json");
    rig.touch.start();
    ASSERT_FALSE(rig.model.pad.visible);
    for (int frame = 1; frame <= 6; ++frame) {
        SCOPED_TRACE(frame);
        rig.touch.update(1.0);
        const OverlayItem& hint = rig.touch.items[rig.touch.hint_item];
        // The first update already counts its second: 5 - 1 leaves 4 after frame 1, frame 4 leaves
        // 1, and frame 5 reaches 0 and hides the line. Five seconds thus give four visible frames
        // of one second.
        EXPECT_EQ(hint.visible, frame <= 4);
        if (frame <= 4) {
            EXPECT_EQ(hint.text, "Layout could not be loaded; using defaults");
        }
    }
}

TEST(TouchHud, ARecognizerNoticeTakesTheHintLineForFourSeconds) {
    Hud hud(false);
    hud.model.gestures.notice = "Use at most two fingers";
    hud.touch.update(0.5);
    EXPECT_TRUE(hud.hint().visible);
    EXPECT_EQ(hud.hint().text, "Use at most two fingers");
    EXPECT_EQ(hud.model.gestures.notice, "") << "taken over";
    // The update that takes the notice over uses up none of its time, so all 4 seconds remain
    // after a frame of 0.5. Three updates of 1.0 then leave 1, and the fourth reaches 0 and hides
    // the line.
    EXPECT_EQ(hud.touch.notice_seconds, 4.0);
    for (int frame = 0; frame < 3; ++frame) hud.touch.update(1.0);
    EXPECT_TRUE(hud.hint().visible);
    hud.touch.update(1.0);
    EXPECT_FALSE(hud.hint().visible);

    // With the pad shown the key hints come back after the notice.
    hud.model.pad.visible = true;
    hud.touch.update(0.016);
    EXPECT_TRUE(hud.hint().visible);
    EXPECT_EQ(hud.hint().text, key_hint_1);
}

// A notice the input controller takes from the session (a save that failed)
// goes to the hint line, with the pad hidden, for five seconds of the HUD's
// frame time counted from the first frame shown: one raised while the game
// runs but before its first frame (the launcher still up) waits for it. An
// error while no game runs is the launcher's alone, even once a game shows
// frames later.
TEST(TouchHud, AnErrorNoticeOfTheGameTakesTheHintLineForFiveSecondsOfShownFrames) {
    constexpr const char* text = "Could not save the game to vorn.fla (disk full); the next save tries again";
    // Frames last one second. In the second row the game runs from frame 1 but presents its first
    // image in frame 4, so the notice waits and fills frames 4 to 8. In the third row the game
    // does not run before frame 3, too late for a notice raised in frame 1.
    const struct {
        const char* name;
        bool game_runs;     // when the notice is raised, in frame 1
        NoticeKind kind;
        int first_shown;    // the first frame with a presented image; the game runs from then on
        int hint_from;      // the first frame whose hint line shows the notice, 0 for none
    } cases[] = {
        {"error during play", true, NoticeKind::error, 1, 1},
        {"error before the first frame", true, NoticeKind::error, 4, 4},
        {"error while no game runs", false, NoticeKind::error, 3, 0},
        {"progress during play", true, NoticeKind::progress, 1, 0},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        Hud hud(false);
        InputController input(&hud.model, &hud.native, &hud.settings);
        hud.native.notices.push_back({static_cast<int32_t>(item.kind), text});
        for (int frame = 1; frame <= item.first_shown + 6; ++frame) {
            SCOPED_TRACE(frame);
            const bool shown = frame >= item.first_shown;
            // A row without a running game starts to run when its first image comes. The presented
            // count is 0 before that frame and 1 in it.
            hud.native.view.running = item.game_runs || shown;
            hud.native.view.presented = shown ? frame - item.first_shown + 1 : 0;
            // The input controller has to go first: it takes the notice from the session, and the
            // HUD's update after it can then show the text in the same frame, as the first row
            // expects.
            input.update(1.0);
            hud.touch.update(1.0);
            // Five whole frames, from hint_from to hint_from + 4. The first frame that shows the
            // text takes nothing off its time, unlike the load notice above. A hint_from of 0
            // expects the line in no frame.
            EXPECT_EQ(hud.hint().visible, item.hint_from > 0 && frame >= item.hint_from && frame < item.hint_from + 5);
            if (hud.hint().visible) {
                EXPECT_EQ(hud.hint().text, text);
            }
            // Checked in every row, so the status text must be set for a progress notice and
            // without a running game too, where the hint line stays hidden.
            if (frame == 1) {
                EXPECT_EQ(hud.model.status_text, text) << "the launcher's status at once, as before";
            }
        }
    }
}

// Icons 2 and 3 start with the same part turned opposite ways, 45 and -45, like items 64 and 68 of
// the layer. A number below or above the range gives an empty list, not an error.
TEST(TouchHud, IconsHaveTheirPartsAndOtherNumbersNone) {
    EXPECT_EQ(icon_parts(0).size(), 3u);
    EXPECT_EQ(icon_parts(1).size(), 3u);
    EXPECT_TRUE(icon_parts(1)[1].dark);
    EXPECT_EQ(icon_parts(2)[0], (IconPart{0, 0.12, 0.34, 0.09, 45, false}));
    EXPECT_EQ(icon_parts(3)[0], (IconPart{0, 0.12, 0.34, 0.09, -45, false}));
    EXPECT_TRUE(icon_parts(4).empty());
    EXPECT_TRUE(icon_parts(-1).empty());
}

}  // namespace
}  // namespace vorn::shell

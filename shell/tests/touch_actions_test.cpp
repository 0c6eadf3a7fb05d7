// The touch controller as the first receiver of input events: the on-screen
// controller's command keys, fingers and the mouse to the on-screen
// controller or the game image, the controller panel key, and the
// "VORN touch" log line.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "input/n64_buttons.h"
#include "shell/input_controller.h"
#include "shell/layout_json.h"
#include "shell/tests/support/touch_rig.h"

namespace vorn::shell {
namespace {

using testing::running_view;
using testing::TouchRig;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Feeds hand-made action events to a touch controller and checks whether handle_action consumed
// them, what changed in the input model, and what was saved or logged. The helpers key, mouse,
// finger and fingers build the events; the results are read from the model's pad and gestures,
// which the tests also preset directly. A Rig starts the controller before a test sets any state.
// The last test joins an input controller to the same model and follows a finger from the drawn
// stick to the stick value sent to the game.
constexpr double now = 100;
// The default layout's "a" button and stick centres in the 960 x 720 space.
constexpr double a_x = 864;
constexpr double a_y = 158.4;
constexpr double stick_x = 144;
constexpr double stick_y = 158.4;

ActionEvent key(const char* action, bool pressed = true) {
    ActionEvent event;
    event.action = action;
    event.pressed = pressed;
    event.released = !pressed;
    return event;
}

// The two flags are separate because a pointer has three phases: pressed, released, or a plain
// move with both false. An empty action stands for a move that is bound to no action.
ActionEvent mouse(std::optional<std::string> action, double x, double y, bool pressed, bool released = false) {
    ActionEvent event;
    event.action = std::move(action);
    event.pressed = pressed;
    event.released = released;
    event.x = x;
    event.y = y;
    return event;
}

// A finger goes down by default. A move needs began false, and a lift needs began false together
// with ended true. The id ties the later events of a finger to its first one.
TouchPoint finger(const char* id, double x, double y, bool began = true, bool ended = false) {
    return TouchPoint{id, began, ended, x, y, std::nullopt, std::nullopt};
}

ActionEvent fingers(std::vector<TouchPoint> points) {
    ActionEvent event;
    event.action = "touch_multi";
    event.touches = std::move(points);
    return event;
}

// A started touch controller over a running game, with the on-screen
// controller shown or hidden.
struct Rig : TouchRig {
    // The visible flag and the view are set after start(), so they hold whatever start() made of
    // the settings.
    explicit Rig(bool pad_shown, const std::string& settings = "") : TouchRig(settings) {
        touch.start();
        model.pad.visible = pad_shown;
        native.view = running_view(now);
    }
};

// Every row gets a fresh rig prepared in the same way, so rows differ just in the key, the two pad
// flags and the expected result. Where consumed is false the event is left to later receivers, and
// the row also checks that the key changed nothing.
TEST(TouchCommands, KeysActOnlyWhenPressedAndWhenTheirConditionHolds) {
    struct Case {
        const char* name;
        ActionEvent event;
        bool pad_shown;
        bool editing;
        bool consumed;
        // Given the layout before the key.
        void (*check)(const Rig&, const input::TouchLayout& before);
    };
    const Case cases[] = {
        {"toggle shows the pad", key("touch_toggle"), false, false, true,
         [](const Rig& rig, const input::TouchLayout&) {
             EXPECT_TRUE(rig.model.pad.visible);
             EXPECT_TRUE(rig.model.pad.touches.empty());
             EXPECT_FALSE(rig.model.gestures.panel_open);
         }},
        {"toggle hides the pad", key("touch_toggle"), true, false, true,
         [](const Rig& rig, const input::TouchLayout&) { EXPECT_FALSE(rig.model.pad.visible); }},
        {"a toggle key's release is no command", key("touch_toggle", false), false, false, false,
         [](const Rig& rig, const input::TouchLayout&) { EXPECT_FALSE(rig.model.pad.visible); }},
        {"edit enters editing", key("touch_edit"), true, false, true,
         [](const Rig& rig, const input::TouchLayout&) { EXPECT_TRUE(rig.model.pad.editing); }},
        {"edit without the pad falls through", key("touch_edit"), false, false, false,
         [](const Rig& rig, const input::TouchLayout&) { EXPECT_FALSE(rig.model.pad.editing); }},
        {"edit leaves editing after saving", key("touch_edit"), true, true, true,
         [](const Rig& rig, const input::TouchLayout&) {
             EXPECT_FALSE(rig.model.pad.editing);
             EXPECT_TRUE(std::filesystem::exists(rig.layout_path()));
             EXPECT_EQ(rig.touch.notice, "Touch layout saved");
         }},
        {"player switches to 2", key("touch_player"), false, false, true,
         [](const Rig& rig, const input::TouchLayout&) { EXPECT_EQ(rig.model.pad.player, 2); }},
        {"larger", key("touch_larger"), true, true, true,
         [](const Rig& rig, const input::TouchLayout& d) {
             // No row selects a control, so the stick is what these keys change in a fresh model.
             // One press moves the size by 0.01 or the opacity by 0.05.
             EXPECT_DOUBLE_EQ(rig.model.pad.layout.at("stick").size, d.at("stick").size + 0.01);
         }},
        {"smaller", key("touch_smaller"), true, true, true,
         [](const Rig& rig, const input::TouchLayout& d) {
             EXPECT_DOUBLE_EQ(rig.model.pad.layout.at("stick").size, d.at("stick").size - 0.01);
         }},
        {"opacity up", key("touch_opacity_up"), true, true, true,
         [](const Rig& rig, const input::TouchLayout& d) {
             EXPECT_DOUBLE_EQ(rig.model.pad.layout.at("stick").opacity, d.at("stick").opacity + 0.05);
         }},
        {"opacity down", key("touch_opacity_down"), true, true, true,
         [](const Rig& rig, const input::TouchLayout& d) {
             EXPECT_DOUBLE_EQ(rig.model.pad.layout.at("stick").opacity, d.at("stick").opacity - 0.05);
         }},
        {"larger outside editing falls through", key("touch_larger"), true, false, false,
         [](const Rig& rig, const input::TouchLayout& d) { EXPECT_EQ(rig.model.pad.layout, d); }},
        {"opacity outside editing falls through", key("touch_opacity_up"), true, false, false,
         [](const Rig& rig, const input::TouchLayout& d) { EXPECT_EQ(rig.model.pad.layout, d); }},
        {"a larger key's release is no command", key("touch_larger", false), true, true, false,
         [](const Rig& rig, const input::TouchLayout& d) { EXPECT_EQ(rig.model.pad.layout, d); }},
        {"reset outside editing falls through", key("touch_reset"), true, false, false,
         [](const Rig& rig, const input::TouchLayout& d) { EXPECT_EQ(rig.model.pad.layout, d); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(c.pad_shown);
        rig.model.pad.editing = c.editing;
        // Moves the layout away from the default, so a reset that ran outside editing would show
        // up as a difference. The copy has to be taken after this change.
        rig.model.pad.layout.at("a").x = 0.5;
        const input::TouchLayout before = rig.model.pad.layout;
        // A held contact and an open panel give the first row something to clear. On an empty
        // model its checks would pass with no work done.
        rig.model.pad.touches["5"] = input::TouchContact{"b", 1, 1};
        rig.model.gestures.panel_open = true;
        EXPECT_EQ(rig.touch.handle_action(c.event), c.consumed);
        c.check(rig, before);
    }
}

// The second press has to lead back to 1, not on to a third player. Contacts are dropped at the
// switch, since a button held for one player would otherwise carry over to the other.
TEST(TouchCommands, PlayerFlipsBetweenOneAndTwoAndReleasesThePad) {
    Rig rig(true);
    rig.model.pad.touches["5"] = input::TouchContact{"b", 1, 1};
    EXPECT_TRUE(rig.touch.handle_action(key("touch_player")));
    EXPECT_EQ(rig.model.pad.player, 2);
    EXPECT_TRUE(rig.model.pad.touches.empty());
    EXPECT_TRUE(rig.touch.handle_action(key("touch_player")));
    EXPECT_EQ(rig.model.pad.player, 1);
}

TEST(TouchCommands, ResetRestoresTheDefaultLayoutWhileEditing) {
    Rig rig(true);
    ASSERT_TRUE(rig.touch.handle_action(key("touch_edit")));
    rig.model.pad.layout.at("a").x = 0.5;
    rig.model.pad.layout.at("stick").size = 0.3;
    rig.model.pad.touches["5"] = input::TouchContact{"b", 1, 1};
    EXPECT_TRUE(rig.touch.handle_action(key("touch_reset")));
    EXPECT_EQ(rig.model.pad.layout, input::make_touch_layout(nullptr));
    EXPECT_TRUE(rig.model.pad.touches.empty());
    EXPECT_TRUE(rig.model.pad.editing);
}

TEST(TouchCommands, AFailedSaveKeepsEditingAndShowsItsNotice) {
    Rig rig(true);
    // Here blocker is a plain file, and nothing can be created below a plain file, so the save
    // must fail. The store is swapped after start(), so the failure meets the save and not the
    // first load.
    FileLayoutStore failing(rig.folder.write("blocker", "") / testing::layout_file_name);
    rig.touch.store = &failing;
    ASSERT_TRUE(rig.touch.handle_action(key("touch_edit")));
    // The second press tries to save before it leaves editing. As the save fails, the edited
    // layout stays open and can be saved again.
    EXPECT_TRUE(rig.touch.handle_action(key("touch_edit")));
    EXPECT_TRUE(rig.model.pad.editing);
    EXPECT_THAT(rig.touch.notice, HasSubstr("Could not save the touch layout to "));
    EXPECT_EQ(rig.native.warning_lines.size(), 1u);
}

TEST(TouchCommands, EditedLayoutIsSavedOnLeavingEditingAndReadByTheNextStart) {
    Rig rig(true);
    const input::ControlPlacement before = rig.model.pad.layout.at("stick");
    for (const char* action : {"touch_edit", "touch_larger", "touch_larger", "touch_opacity_down", "touch_edit"}) {
        ASSERT_TRUE(rig.touch.handle_action(key(action))) << action;
    }
    FileLayoutStore reader(rig.layout_path());
    const input::TouchLayout saved = layout_from_json(reader.load());
    // Two steps of 0.01 and one of 0.05. The comparison allows for rounding, because adding 0.01
    // twice need not give the same double as adding 0.02 once.
    EXPECT_NEAR(saved.at("stick").size, before.size + 0.02, 1e-12);
    EXPECT_NEAR(saved.at("stick").opacity, before.opacity - 0.05, 1e-12);
    EXPECT_EQ(saved.at("a"), input::make_touch_layout(nullptr).at("a"));

    // The second controller gets a new model, so the edited layout found there after start() must
    // have come from the file. The empty notice shows that the load raised no complaint.
    input::InputModel next_model;
    TouchController next(&next_model, &rig.native, &rig.settings, &reader);
    next.start();
    EXPECT_EQ(next_model.pad.layout, saved);
    EXPECT_EQ(next.notice, "");
}

TEST(TouchPointers, WhileThePadShowsFingersAndTheMouseGoToIt) {
    Rig rig(true);
    EXPECT_TRUE(rig.touch.handle_action(mouse("touch_mouse", a_x, a_y, true)));
    EXPECT_EQ(rig.model.pad.touches.at("mouse").control, "a");
    EXPECT_TRUE(rig.touch.handle_action(mouse("touch_mouse", a_x, a_y, false, true)));
    EXPECT_EQ(rig.model.pad.touches.count("mouse"), 0u);
    EXPECT_FALSE(rig.touch.handle_action(mouse("touch_mouse", 480, 600, true))) << "nothing there";
    EXPECT_FALSE(rig.touch.handle_action(key("a"))) << "other actions go on";

    EXPECT_TRUE(rig.touch.handle_action(fingers({finger("1", 480, 600), finger("2", stick_x, stick_y)})))
        << "one finger on a control is enough";
    EXPECT_TRUE(rig.model.pad.touch_seen);
    EXPECT_EQ(rig.model.pad.touches.count("mouse"), 0u) << "the first finger releases the pad";
    EXPECT_EQ(rig.model.pad.touches.at("2").control, "stick");
    EXPECT_FALSE(rig.touch.handle_action(fingers({}))) << "no fingers";

    // Once a finger was seen the mouse is left to the input controller.
    EXPECT_FALSE(rig.touch.handle_action(mouse("touch_mouse", a_x, a_y, true)));
    EXPECT_FALSE(rig.touch.handle_action(mouse(std::nullopt, a_x, a_y, false)));
    EXPECT_EQ(rig.model.pad.touches.count("mouse"), 0u);
}

// With the pad shown, a paused game marks it suspended and leaves even a press right on a control
// unconsumed. With the pad hidden, any one of three view flags is enough to block the image.
TEST(TouchPointers, APausedGameSuspendsThePadAndBlocksTheImage) {
    Rig shown(true);
    shown.native.view.paused = true;
    EXPECT_FALSE(shown.touch.handle_action(mouse("touch_mouse", a_x, a_y, true)));
    EXPECT_TRUE(shown.model.pad.suspended);

    // The unary plus turns each lambda into a plain function pointer. Every lambda has a type of
    // its own, and the braced list needs a single one to loop over.
    for (void (*block)(input::GameView&) : {+[](input::GameView& v) { v.paused = true; },
                                            +[](input::GameView& v) { v.running = false; },
                                            +[](input::GameView& v) { v.input_active = false; }}) {
        Rig hidden(false);
        block(hidden.native.view);
        hidden.model.gestures.panel_open = true;
        EXPECT_FALSE(hidden.touch.handle_action(mouse("touch_mouse", 480, 360, true)));
        EXPECT_FALSE(hidden.touch.handle_action(key("pointer_commands")));
        EXPECT_FALSE(hidden.model.gestures.panel_open) << "the gestures are reset";
        EXPECT_TRUE(hidden.model.gestures.contacts.empty());
    }
}

TEST(TouchPointers, WithoutThePadPointersGoToTheImageUntilAFingerIsSeen) {
    Rig rig(false);
    EXPECT_TRUE(rig.touch.handle_action(mouse("touch_mouse", 480, 360, true)));
    EXPECT_EQ(rig.model.gestures.contacts.count("mouse"), 1u);
    EXPECT_TRUE(rig.touch.handle_action(mouse("touch_mouse", 480, 360, false, true)));
    EXPECT_FALSE(rig.touch.handle_action(key("a"))) << "other actions go on";

    // Finger 1 at x = 2000 is far outside the 960 units of the window, and finger 2 lies on the
    // image. Just the second must become a contact, but the event as a whole is consumed.
    EXPECT_TRUE(rig.touch.handle_action(fingers({finger("1", 2000, 360), finger("2", 240, 180)})))
        << "one finger on the image is enough";
    EXPECT_TRUE(rig.model.pad.touch_seen);
    EXPECT_EQ(rig.model.gestures.contacts.count("2"), 1u);
    EXPECT_FALSE(rig.touch.handle_action(fingers({}))) << "no fingers";

    EXPECT_FALSE(rig.touch.handle_action(mouse("touch_mouse", 600, 360, true)));
    EXPECT_FALSE(rig.touch.handle_action(mouse("pointer_order", 600, 360, true)));
    EXPECT_EQ(rig.model.gestures.contacts.count("mouse"), 0u);
    EXPECT_TRUE(rig.model.gestures.actions.empty());
}

TEST(TouchPointers, TheCommandsKeyOpensThePanelEvenWhenOpen) {
    Rig rig(false);
    // Stands for a panel opened by a pointer that is still down, whose release would be swallowed.
    // The key has to clear this, or the first choice made with the mouse afterwards would be lost.
    rig.model.gestures.panel_press_held = true;
    rig.model.gestures.last_target = input::LastTarget{10, 10, input::source_mouse, nullptr};
    EXPECT_TRUE(rig.touch.handle_action(key("pointer_commands")));
    EXPECT_TRUE(rig.model.gestures.panel_open);
    EXPECT_FALSE(rig.model.gestures.panel_press_held) << "a key has no release to swallow";
    EXPECT_FALSE(rig.model.gestures.last_target);
    EXPECT_TRUE(rig.touch.handle_action(key("pointer_commands")));
    EXPECT_TRUE(rig.model.gestures.panel_open);
    EXPECT_FALSE(rig.touch.handle_action(key("pointer_commands", false)));

    // The next release chooses at once.
    EXPECT_TRUE(rig.touch.handle_action(mouse("touch_mouse", 354, 386, false, true)));
    // The release was at 354, 386, the centre of the panel's first button. It needs no press
    // before it, and the chosen button then waits in pending_press.
    ASSERT_TRUE(rig.model.gestures.pending_press);
    EXPECT_EQ(rig.model.gestures.pending_press->buttons, input::button_a);
}

TEST(TouchPointers, TheTouchLineDescribesEachPadPointerWithDebugInput) {
    Rig rig(true, "vorn.debug_input=1");
    ASSERT_TRUE(rig.touch.handle_action(mouse("touch_mouse", a_x, a_y, true)));
    // The mouse is still down when this first finger arrives. Its contact is dropped without a log
    // line of its own: the list below has exactly four entries, one for each event sent.
    ASSERT_TRUE(rig.touch.handle_action(fingers({finger("4", stick_x, stick_y)})));
    ASSERT_TRUE(rig.touch.handle_action(fingers({finger("4", stick_x + 100, stick_y, false)})));
    ASSERT_TRUE(rig.touch.handle_action(fingers({finger("4", stick_x + 100, stick_y, false, true)})));
    // Buttons 32768 is 0x8000, the bit of the A button. The move by 100 units reaches the rim or
    // passes it, so x reads 1. The line for the lift reports the state after it, with the stick
    // back at 0.
    ASSERT_THAT(rig.native.debug_lines,
                ElementsAre(R"(VORN touch {"buttons":32768,"id":"mouse","phase":"down","player":1,"x":0,"y":0})",
                            HasSubstr(R"("id":"4","phase":"down")"),
                            R"(VORN touch {"buttons":0,"id":"4","phase":"move","player":1,"x":1,"y":0})",
                            R"(VORN touch {"buttons":0,"id":"4","phase":"up","player":1,"x":0,"y":0})"));

    // A value of 2 leaves the log off: the press is consumed as before, but no line is written.
    Rig quiet(true, "vorn.debug_input=2");
    ASSERT_TRUE(quiet.touch.handle_action(mouse("touch_mouse", a_x, a_y, true)));
    EXPECT_TRUE(quiet.native.debug_lines.empty());
}

// The stick as drawn by the HUD and read by the input controller: a finger
// on its centre rests it, one moved to its rim deflects it fully and one
// half way there by (0.5 - 0.15) / 0.85, whatever the touch surface's size.
TEST(TouchPointers, AFingerOnTheDrawnStickDeflectsItInTheSpaceItIsDrawnIn) {
    struct Case {
        const char* surface;
        double to_x;  // where the finger moves, in drawn radii from the centre
        double to_y;
    };
    // The large surface doubles the 960 x 720 space in both directions. The wide one has another
    // shape too, 8:3 in place of 4:3, so a scale taken from one axis alone would show.
    const char* const large = "display.width=1920\ndisplay.height=1440";
    const char* const wide = "display.width=1920\ndisplay.height=720";
    const Case cases[] = {
        {"", 1, 0},       {"", 0, 0.5},   {"", -0.1, 0},  {large, 1, 0}, {large, 0, -1},
        {large, -0.5, 0}, {wide, 0.5, 0}, {wide, 0, 0.5}, {wide, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.surface) + " to " + std::to_string(c.to_x) + ", " + std::to_string(c.to_y));
        Rig rig(true, c.surface);
        // Shares the model with the touch controller: handle_action stores the contact there, and
        // update turns it into the stick value sent to the native side.
        InputController input(&rig.model, &rig.native, &rig.settings);
        rig.touch.update(0);
        // The finger positions come from the drawn quad and not from the constants above, so the
        // test fails if the HUD and the input side disagree about the space.
        const desktop::OverlayItem& drawn = rig.touch.items.at(rig.touch.control_items.at("stick").quad);
        // Clears the record first, so that at(0) is the state of this frame and not of an earlier
        // one.
        const auto sent_stick = [&] {
            rig.native.controllers.clear();
            input.update(1.0 / 60);
            EXPECT_EQ(rig.native.controllers.at(0).port, 1);
            return input::Point{rig.native.controllers.at(0).stick_x, rig.native.controllers.at(0).stick_y};
        };

        ASSERT_TRUE(rig.touch.handle_action(fingers({finger("1", drawn.x, drawn.y)})));
        EXPECT_EQ(sent_stick(), (input::Point{0, 0})) << "on the centre";
        const double x = drawn.x + c.to_x * drawn.width / 2;
        const double y = drawn.y + c.to_y * drawn.height / 2;
        ASSERT_TRUE(rig.touch.handle_action(fingers({finger("1", x, y, false)})));
        const double distance = std::hypot(c.to_x, c.to_y);
        // Dividing by the distance gives one factor for both axes, which keeps the direction. At
        // 0.5 radii, 0.35 / 0.85 = 0.4118, divided by 0.5 is 0.8235, and 0.5 x 0.8235 gives 0.4118
        // again. At 0.1 the clamp gives 0. The distance must not be 0, which holds in every row.
        const double deflection = std::clamp((distance - 0.15) / 0.85, 0.0, 1.0) / distance;
        const input::Point moved = sent_stick();
        EXPECT_NEAR(moved.x, c.to_x * deflection, 1e-9);
        EXPECT_NEAR(moved.y, c.to_y * deflection, 1e-9);
    }
}

}  // namespace
}  // namespace vorn::shell

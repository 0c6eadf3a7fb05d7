// Actions that reach the input controller: the user pause, the device
// mapping's gate, the launcher's keys and buttons, gamepads, window events
// and the input telemetry line.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "input/n64_buttons.h"
#include "shell/tests/support/input_rig.h"
#include "shell/tests/support/touch_rig.h"

namespace vorn::shell {
namespace {

using testing::InputRig;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Feeds actions and window events to the input controller and reads the outcome from three places:
// the calls recorded by the rig's native side, the shared model, and the controller state held by
// the device mapping. The helpers build the events, from a plain key press to a mouse position or
// a list of fingers. Each test first sets the view to a launcher or a running game, because the
// same action is handled differently in each.
ActionEvent press(bool pressed = true) {
    ActionEvent event;
    event.pressed = pressed;
    event.released = !pressed;
    return event;
}

// Built on press(), so released is the opposite of pressed here too. A click made with press()
// alone has no position and can hit no button.
ActionEvent mouse(double x, double y, bool pressed) {
    ActionEvent event = press(pressed);
    event.x = x;
    event.y = y;
    return event;
}

// The press and release flags live in each touch point, in the order id, pressed, released, x, y.
// The event's own flags stay as they were constructed.
ActionEvent fingers(std::vector<TouchPoint> touches) {
    ActionEvent event;
    event.touches = std::move(touches);
    return event;
}

TEST(InputActions, PauseTogglesOnlyOnAPressWhileAGameRuns) {
    struct Case {
        const char* name;
        bool running;
        std::vector<bool> presses;  // pressed, else released
        std::vector<std::string> calls;
        bool paused;
    };
    // Two presses without a release between them toggle twice. The last two rows expect no call: a
    // release does not toggle, and neither does a press in the launcher.
    const Case cases[] = {
        {"twice", true, {true, true}, {"set_paused 1", "set_paused 0"}, false},
        {"once", true, {true}, {"set_paused 1"}, true},
        {"released", true, {false}, {}, false},
        {"no game", false, {true}, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InputRig rig;
        rig.native.view = c.running ? testing::running_view(10) : testing::launcher_view();
        for (const bool pressed : c.presses) rig.controller.handle_action("pause", press(pressed));
        EXPECT_THAT(rig.native.calls, ElementsAreArray(c.calls));
        // The model's flag and the controller's own record of a pause by key must agree after each
        // sequence.
        EXPECT_EQ(rig.model.paused, c.paused);
        EXPECT_EQ(rig.controller.paused_by_key, c.paused);
    }
}

TEST(InputActions, InactiveInputBlocksKeysButNotPauseOrTheLauncher) {
    InputRig rig;
    rig.native.view = testing::launcher_view();
    rig.native.view.input_active = false;
    rig.controller.handle_action("a", press());
    // The press came while input was inactive, so it must not have reached the mapping.
    EXPECT_EQ(rig.controller.devices.controller_state(1, 0).buttons, 0);
    rig.controller.handle_action("open_rom", press());
    EXPECT_THAT(rig.native.calls, ElementsAre("choose_rom_file"));

    // The same key now works, which shows that the zero above came from the inactive input and not
    // from a key without a mapping.
    rig.native.view = testing::running_view(10);
    rig.controller.handle_action("a", press());
    EXPECT_EQ(rig.controller.devices.controller_state(1, 10).buttons, static_cast<int32_t>(input::button_a));
    // The game is still running, and pause gets through although game keys would be blocked.
    rig.native.view.input_active = false;
    rig.controller.handle_action("pause", press());
    EXPECT_TRUE(rig.model.paused);
}

TEST(InputActions, LauncherRequests) {
    struct Case {
        const char* name;
        std::string action;
        ActionEvent event;
        bool module_offered;
        std::vector<std::string> calls;
        std::optional<int32_t> choice;
        std::string pointer;
        bool released;
    };
    // Edges count as inside: y 120 hits and 120.5 misses. At x 140 both buttons match and the ROM
    // button, first in the list, wins. Of the fingers, "4" is inside but not newly down, "5"
    // misses, "6" hits at x 60, and "9" would hit the module button but comes later. A ROM key
    // counts as released at once, since no pointer will lift later.
    const Case cases[] = {
        {"a ROM key", "open_rom", press(), false, {"choose_rom_file"}, 0, "", true},
        {"a released ROM key", "open_rom", press(false), false, {}, std::nullopt, "", false},
        {"a module key with the offer", "open_module", press(), true, {"choose_module_file"}, std::nullopt, "", true},
        {"a module key without the offer", "open_module", mouse(100, 100, true), false, {}, std::nullopt, "", false},
        {"a click on the top edge of the ROM button", "touch_mouse", mouse(100, 120, true), false,
         {"choose_rom_file"}, 0, "mouse", false},
        {"a click on the overlap", "touch_mouse", mouse(140, 100, true), false, {"choose_rom_file"}, 0, "mouse", false},
        {"a click just outside", "touch_mouse", mouse(100, 120.5, true), false, {}, std::nullopt, "", false},
        {"a click without a position", "touch_mouse", press(), false, {}, std::nullopt, "", false},
        {"the first finger down that hits", "touch_multi",
         fingers({{"4", false, false, 100, 100}, {"5", true, false, 500, 500}, {"6", true, false, 60, 100},
                  {"9", true, false, 200, 100}}),
         false, {"choose_rom_file"}, 0, "6", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InputRig rig;
        rig.native.view = testing::launcher_view();
        rig.native.readiness.module_import_offered = c.module_offered;
        // The ROM button spans x 50..150 and y 80..120; the module button overlaps it from x 130.
        rig.model.launcher_buttons = {{0, "ROM", 100, 100, 100, 40}, {1, "Module", 180, 100, 100, 40}};
        // A set clock makes the choice time checked below predictable.
        rig.controller.clock = 2;
        rig.controller.handle_action(c.action, c.event);
        EXPECT_THAT(rig.native.calls, ElementsAreArray(c.calls));
        EXPECT_EQ(rig.model.launcher_choice, c.choice);
        // Pointer, release and time describe a choice, so they are compared just for the rows that
        // expect one.
        if (c.choice) {
            EXPECT_EQ(rig.model.choice_pointer, c.pointer);
            EXPECT_EQ(rig.model.choice_released, c.released);
            EXPECT_EQ(rig.model.choice_time, 2);
        }
    }
}

TEST(InputActions, AModuleDialogErrorShowsAndClearsThePress) {
    InputRig rig;
    rig.native.view = testing::launcher_view();
    rig.model.launcher_buttons = {{1, "Module", 100, 100, 100, 40}};
    rig.controller.handle_action("touch_mouse", mouse(100, 100, true));
    EXPECT_EQ(rig.model.status_kind, 2);
    EXPECT_EQ(rig.model.status_text, "Choosing a game module is not supported");
    // The click did land on the button, so the empty choice shows that an error leaves no press
    // behind.
    EXPECT_FALSE(rig.model.launcher_choice);
}

TEST(InputActions, OnlyThePressingPointerReleasesTheLauncherPress) {
    InputRig rig;
    rig.native.view = testing::launcher_view();
    rig.model.launcher_buttons = {{0, "ROM", 100, 100, 100, 40}};
    rig.controller.handle_action("touch_multi", fingers({{"7", true, false, 100, 100}}));
    ASSERT_EQ(rig.model.choice_pointer, "7");
    // The mouse and finger "8" both lift right on the button, so position alone would release it.
    // The pointer id recorded at the press decides.
    rig.controller.handle_action("touch_mouse", mouse(100, 100, false));
    rig.controller.handle_action("touch_multi", fingers({{"8", false, true, 100, 100}}));
    EXPECT_FALSE(rig.model.choice_released);
    rig.controller.handle_action("touch_multi", fingers({{"7", false, true, 100, 100}}));
    EXPECT_TRUE(rig.model.choice_released);
}

TEST(InputActions, GamepadsConnectAndDisconnect) {
    InputRig rig;
    rig.native.view = testing::running_view(10);
    // The touch pad must be visible for active() to depend on the gamepad. A connected gamepad
    // makes it inactive, and losing that gamepad brings it back.
    rig.model.pad.visible = true;
    ActionEvent event;
    event.gamepad = 1;
    rig.controller.handle_action("connected", event);
    EXPECT_FALSE(rig.model.pad.active());
    ActionEvent button = press();
    button.gamepad = 1;
    rig.controller.handle_action("a", button);
    // Gamepad 1 drives controller 2, where the keys in the other tests drive controller 1.
    EXPECT_NE(rig.controller.devices.controller_state(2, 10).buttons, 0);
    // The button has not been released. Disconnecting must drop it, or it would stay held with no
    // device left to let it go.
    rig.controller.handle_action("disconnected", event);
    EXPECT_TRUE(rig.model.pad.active());
    EXPECT_EQ(rig.controller.devices.controller_state(2, 10).buttons, 0) << "the device mapping dropped it";
    rig.controller.handle_action("connected", ActionEvent{});
    EXPECT_TRUE(rig.model.pad.active()) << "no gamepad id, no connection";
}

TEST(InputActions, TheInputLine) {
    struct Case {
        ActionEvent event;
        const char* line;
    };
    ActionEvent axis;
    axis.value = 0.5;
    axis.gamepad = 1;
    axis.released = true;
    // Fields left at their defaults are omitted: press() sets released to false and the line does
    // not show it. With no field to show, the text is null and not an empty object. The keys come
    // out in sorted order, not in the order they were set.
    const Case cases[] = {
        {ActionEvent{}, "VORN input x null"},
        {press(), R"(VORN input x {"pressed":true})"},
        {axis, R"(VORN input x {"gamepad":1,"released":true,"value":0.5})"},
    };
    for (const Case& c : cases) {
        InputRig rig("vorn.debug_input=1");
        rig.controller.handle_action("x", c.event);
        EXPECT_THAT(rig.native.debug_lines, ElementsAre(c.line));
    }
    // Without the setting the same action writes no line.
    InputRig quiet;
    quiet.controller.handle_action("x", press());
    EXPECT_THAT(quiet.native.debug_lines, IsEmpty());
}

TEST(InputActions, WindowEventsDropHeldInput) {
    struct Case {
        int32_t kind;
        bool drops;
        bool clears_choice;
    };
    // Kinds 0 and 2 drop held input and the launcher choice. Kind 4 drops held input but keeps the
    // choice. Kinds 1, 3 and 5 must change nothing.
    const Case cases[] = {{0, true, true}, {1, false, false}, {2, true, true},
                          {3, false, false}, {4, true, false}, {5, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        InputRig rig;
        rig.native.view = testing::running_view(10);
        rig.controller.handle_action("a", press());
        // The choice, the panel and the held pad key are written straight into the model, so each
        // kind starts with something to drop in every place checked below.
        rig.model.launcher_choice = 0;
        rig.model.gestures.panel_open = true;
        rig.model.pad.hold_until["a"] = 100;
        rig.controller.window_event(c.kind);
        // Comparing with c.drops tests both directions: a kind that should not drop input fails
        // here if it does.
        EXPECT_EQ(rig.controller.devices.controller_state(1, 10).buttons == 0, c.drops);
        EXPECT_EQ(rig.model.gestures.panel_open, !c.drops);
        EXPECT_EQ(rig.model.pad.hold_until.empty(), c.drops);
        EXPECT_EQ(!rig.model.launcher_choice, c.clears_choice);
    }
}

TEST(InputActions, StopForgetsTheImageRectAndReleasesEverything) {
    InputRig rig;
    rig.model.gestures.panel_open = true;
    rig.model.pad.hold_until["a"] = 100;
    rig.controller.stop();
    // Stopping sends one image rect to the native side, marked invalid, so the earlier rect is no
    // longer used. The panel and held pad keys are cleared in the same call.
    ASSERT_EQ(rig.native.image_rects.size(), 1u);
    EXPECT_FALSE(rig.native.image_rects[0].valid);
    EXPECT_FALSE(rig.model.gestures.panel_open);
    EXPECT_TRUE(rig.model.pad.hold_until.empty());
}

}  // namespace
}  // namespace vorn::shell

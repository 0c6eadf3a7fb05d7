/*
 * Feeds hand-built platform events straight into the app's event callback and compares what comes
 * out with tables of expected results: the actions received by the touch and input controllers,
 * the window and session calls, the app state and the returned result. The fixture owns a rig
 * whose state keeps changing across the events of one test and whose recorder logs the deliveries.
 * Because both accumulate, a test has to drain or clear the log between steps, and the order of
 * steps matters wherever slots or held axes carry over. The pointer conversion test needs no rig
 * and calls the position functions directly.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/app_callbacks.h"
#include "app/pointer_position.h"
#include "platform/virtual_gamepad.h"
#include "support/recording_parts.h"

namespace vorn::app {
namespace {

using platform::AppResult;
using platform::Event;
using platform::EventType;
using testing::AppRig;

// GoogleTest builds a new fixture for each test, so slots, held axes and recorded actions never
// leak from one test into another.
class AppEvents : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so no event is sent to an app that
    // did not initialise.
    void SetUp() override { ASSERT_EQ(rig.init(), AppResult::continue_running) << platform::last_error(); }

    AppResult send(const Event& event) { return app_event(&rig.state(), event); }
    // Sets the event type and the down flag from the same argument, so the two cannot disagree. A
    // repeat differs from a first press only in its repeat flag.
    AppResult key(uint32_t scancode, bool down, bool repeat = false) {
        Event event;
        event.type = down ? EventType::key_down : EventType::key_up;
        event.key.scancode = scancode;
        event.key.down = down;
        event.key.repeat = repeat;
        return send(event);
    }
    // Fills in just the type and the device id. Tests of buttons must still set the button and its
    // down flag themselves, as axis() does for its own fields.
    Event gamepad(EventType type, uint32_t id) {
        Event event;
        event.type = type;
        event.gamepad.which = id;
        return event;
    }
    Event axis(uint32_t id, platform::GamepadAxis which, int16_t value) {
        Event event = gamepad(EventType::gamepad_axis_motion, id);
        event.gamepad.axis = which;
        event.gamepad.value = value;
        return event;
    }
    // Returns the input controller's actions and then empties the whole log, including deliveries
    // to other receivers. Each call therefore reports only what was sent since the previous one;
    // without the clear, the exact counts below would grow from step to step.
    std::vector<shell::ActionEvent> take_input() {
        auto seen = rig.recorder.input_actions();
        rig.recorder.actions.clear();
        return seen;
    }

    AppRig rig;
};

TEST_F(AppEvents, EveryKeyOfTheTableSendsItsActionOnPressAndReleaseAndRepeatsSendNothing) {
    // Several keys may share an action, as 40 and 88 do for "start", but a scancode has one row.
    const struct {
        uint32_t scancode;
        const char* action;
    } keys[] = {
        {27, "a"}, {6, "b"}, {41, "escape_back"}, {platform::scancode_ac_back, "android_back"}, {40, "start"},
        {88, "start"}, {29, "z"}, {20, "l"}, {8, "r"}, {12, "cup"}, {14, "cdown"}, {13, "cleft"},
        {15, "cright"}, {80, "dleft"}, {87, "touch_larger"}, {47, "touch_opacity_down"},
        {43, "pointer_commands"}, {79, "dright"}, {82, "dup"}, {81, "ddown"}, {4, "left"}, {7, "right"},
        {26, "up"}, {22, "down"}, {19, "pause"}, {18, "open_rom"}, {16, "open_module"}, {60, "touch_toggle"},
        {61, "touch_edit"}, {63, "touch_player"}, {46, "touch_larger"}, {45, "touch_smaller"},
        {48, "touch_opacity_up"}, {21, "touch_reset"},
    };
    for (const auto& row : keys) {
        // Four events go in per key: press, repeated press, release, repeated release. Exactly two
        // actions must come out, the press at index 0 and the release at index 1.
        EXPECT_EQ(key(row.scancode, true), AppResult::continue_running);
        key(row.scancode, true, true);
        key(row.scancode, false);
        key(row.scancode, false, true);
        const auto seen = take_input();
        ASSERT_EQ(seen.size(), 2u) << row.action;
        for (size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(seen[i].action, row.action);
            EXPECT_EQ(seen[i].pressed, i == 0) << row.action;
            EXPECT_EQ(seen[i].released, i == 1) << row.action;
            // These fields are optionals, so the check is that they are unset. A key action
            // carrying a slot number of 0 or a value of 0.0 would fail here.
            EXPECT_FALSE(seen[i].gamepad || seen[i].value || seen[i].x) << row.action;
        }
    }
    // SDL 2's own AC Back number (and anything unlisted) sends nothing.
    key(270, true);
    key(100, true);
    EXPECT_TRUE(take_input().empty());
}

TEST_F(AppEvents, GamepadsTakeTheFirstFreeSlotAndAThirdIsNotOpened) {
    uint32_t ids[4];
    // The ids come from real virtual devices, while the added and removed events are sent by hand,
    // which lets the test choose their order and duplicate them.
    for (uint32_t& id : ids) {
        const auto attached = platform::attach_virtual_gamepad();
        ASSERT_TRUE(attached) << platform::last_error();
        id = *attached;
    }
    // Drains the log into lines of action and slot, such as "connected 0". A missing slot shows as
    // -1, so it cannot be mistaken for slot 0.
    const auto sent = [&]() {
        std::vector<std::string> lines;
        for (const auto& event : take_input()) {
            lines.push_back(*event.action + " " + std::to_string(event.gamepad.value_or(-1)));
        }
        return lines;
    };
    send(gamepad(EventType::gamepad_added, ids[0]));
    send(gamepad(EventType::gamepad_added, ids[0]));  // already open
    send(gamepad(EventType::gamepad_added, ids[1]));
    EXPECT_EQ(sent(), (std::vector<std::string>{"connected 0", "connected 1"}));

    // 30000 is about 0.92 of full travel, so "right" becomes held. The motion reports both
    // directions of the axis, which explains the "left 0" line beside "right 0".
    send(axis(ids[0], platform::GamepadAxis::left_x, 30000));
    send(gamepad(EventType::gamepad_removed, ids[0]));
    send(gamepad(EventType::gamepad_removed, ids[0]));  // no longer known
    EXPECT_EQ(sent(), (std::vector<std::string>{"left 0", "right 0", "disconnected 0"}));
    // Removing the pad sends no release for the held direction, only "disconnected 0", but it must
    // erase the held entry. Entries are keyed by slot, so a stale one would pass to the next pad
    // that takes slot 0.
    EXPECT_FALSE(rig.state().held_axes.contains({0, "right"}));

    // Slot 0 was freed above and is handed out again, while ids[1] keeps slot 1 throughout. The
    // fourth pad then finds no slot and leaves no trace in the state.
    send(gamepad(EventType::gamepad_added, ids[2]));
    send(gamepad(EventType::gamepad_added, ids[3]));  // both slots taken
    EXPECT_EQ(sent(), (std::vector<std::string>{"connected 0"}));
    EXPECT_EQ(rig.state().gamepads.size(), 2u);
    EXPECT_FALSE(rig.state().gamepads.contains(ids[3]));

    Event button = gamepad(EventType::gamepad_button_down, ids[1]);
    button.gamepad.button = platform::GamepadButton::left_shoulder;
    button.gamepad.down = true;
    send(button);
    button.gamepad.button = platform::GamepadButton::guide;  // not used by the game
    send(button);
    button.gamepad.which = ids[3];  // not open
    button.gamepad.button = platform::GamepadButton::south;
    send(button);
    // Of the three button events only the first gets through, and it still carries slot 1 after
    // the changes to slot 0.
    EXPECT_EQ(sent(), (std::vector<std::string>{"l 1"}));
}

TEST_F(AppEvents, SticksPressAboveHalfUpdateBelowAndReleaseOnlyAtZero) {
    const auto id = platform::attach_virtual_gamepad();
    ASSERT_TRUE(id);
    send(gamepad(EventType::gamepad_added, *id));
    // Drops the "connected" action so that the first step sees only its own output.
    take_input();
    using platform::GamepadAxis;
    struct Sent {
        std::string action;
        bool pressed;
        bool released;
        std::optional<double> value;
    };
    // The steps run in order on one pad and build on each other. At 0.3 "down" stays held with a
    // plain update, the first 0 releases it without a value, and the second 0, with nothing held
    // any more, is an update to 0.0. Full left, -32768, would give slightly more than 1 when
    // divided by 32767, yet 1.0 is expected. A slightly negative trigger counts as zero and so
    // releases.
    const struct {
        const char* name;
        GamepadAxis axis;
        int16_t value;
        std::vector<Sent> expected;
    } steps[] = {
        {"0.6 presses", GamepadAxis::left_y, 19660, {{"up", false, false, 0.0}, {"down", true, false, 19660 / 32767.0}}},
        {"0.3 updates", GamepadAxis::left_y, 9830, {{"up", false, false, 0.0}, {"down", false, false, 9830 / 32767.0}}},
        {"0 releases", GamepadAxis::left_y, 0, {{"up", false, false, 0.0}, {"down", false, true, std::nullopt}}},
        {"0 again updates", GamepadAxis::left_y, 0, {{"up", false, false, 0.0}, {"down", false, false, 0.0}}},
        {"full left", GamepadAxis::left_x, -32768, {{"left", true, false, 1.0}, {"right", false, false, 0.0}}},
        {"back to centre", GamepadAxis::left_x, 0, {{"left", false, true, std::nullopt}, {"right", false, false, 0.0}}},
        {"trigger", GamepadAxis::left_trigger, 32767, {{"z", true, false, 1.0}}},
        {"trigger negative", GamepadAxis::left_trigger, -100, {{"z", false, true, std::nullopt}}},
        {"unused axis", GamepadAxis::right_trigger, 32767, {}},
    };
    for (const auto& step : steps) {
        send(axis(*id, step.axis, step.value));
        const auto seen = take_input();
        ASSERT_EQ(seen.size(), step.expected.size()) << step.name;
        for (size_t i = 0; i < seen.size(); ++i) {
            EXPECT_EQ(seen[i].action, step.expected[i].action) << step.name;
            EXPECT_EQ(seen[i].pressed, step.expected[i].pressed) << step.name;
            EXPECT_EQ(seen[i].released, step.expected[i].released) << step.name;
            // Optionals are compared exactly, without tolerance, so an unset value differs from
            // 0.0 and the expected fractions must use the same division by 32767.0.
            EXPECT_EQ(seen[i].value, step.expected[i].value) << step.name << " " << i;
            EXPECT_EQ(seen[i].gamepad, 0) << step.name;
        }
    }
}

TEST(PointerPositions, PixelsFromTheBottomLeftAndReferenceCoordinatesZeroWithoutAnOutput) {
    // Expected values are x, y, pixel_x, pixel_y. Pixels are the input times the density, with y
    // flipped: at density 2, 180 becomes 360 and 1440 - 360 = 1080. Reference coordinates scale
    // that to 960 by 720, so 1080 * 720 / 1440 = 540. A zero width or height zeroes only its own
    // reference coordinate, while the pixel value is still computed, as in 0 - 20 = -20.
    const struct {
        const char* name;
        float x, y;
        double density, width, height;
        PointerPosition expected;
    } mice[] = {
        {"plain", 480, 180, 1, 960, 720, {480, 540, 480, 540}},
        {"density 2", 480, 180, 2, 1920, 1440, {480, 540, 960, 1080}},
        {"wide output", 100, 0, 1, 1920, 720, {50, 720, 100, 720}},
        {"no width", 100, 20, 1, 0, 720, {0, 700, 100, 700}},
        {"no height", 100, 20, 1, 960, 0, {100, 0, 100, -20}},
    };
    for (const auto& item : mice) {
        const PointerPosition at = mouse_position(item.x, item.y, item.density, item.width, item.height);
        EXPECT_DOUBLE_EQ(at.x, item.expected.x) << item.name;
        EXPECT_DOUBLE_EQ(at.y, item.expected.y) << item.name;
        EXPECT_DOUBLE_EQ(at.pixel_x, item.expected.pixel_x) << item.name;
        EXPECT_DOUBLE_EQ(at.pixel_y, item.expected.pixel_y) << item.name;
    }
    // Fingers are normalised to the window in points.
    const PointerPosition finger = finger_position(0.25f, 0.75f, 960, 720, 2.0f, 1920, 1440);
    // 0.25 of 960 points is 240, doubled by the density to 480 pixels. Scaling by 960 / 1920
    // brings x back to 240, and y goes from 360 pixels to 180.
    EXPECT_DOUBLE_EQ(finger.pixel_x, 480);
    EXPECT_DOUBLE_EQ(finger.pixel_y, 1440 - 1080);
    EXPECT_DOUBLE_EQ(finger.x, 240);
    EXPECT_DOUBLE_EQ(finger.y, 180);
}

TEST_F(AppEvents, MotionReachesOnlyTheTouchControllerAndClicksTheInputControllerWhenDeclined) {
    Event motion;
    motion.type = EventType::mouse_motion;
    motion.mouse.x = 240;
    motion.mouse.y = 180;
    send(motion);
    ASSERT_EQ(rig.recorder.actions.size(), 1u);
    EXPECT_EQ(rig.recorder.actions[0].receiver, "touch");
    // Motion carries no action name; it still updates the hover point, whose y is flipped to 720 -
    // 180 = 540.
    EXPECT_FALSE(rig.recorder.actions[0].event.action);
    ASSERT_TRUE(rig.state().input.hover);
    EXPECT_DOUBLE_EQ(rig.state().input.hover->x, 240);
    EXPECT_DOUBLE_EQ(rig.state().input.hover->y, 540);
    rig.recorder.actions.clear();

    // The receivers are compared in order: touch is asked first, and input follows only if touch
    // declines. Button 4 should reach nobody, so its null action is not compared as long as
    // nothing arrives.
    const struct {
        uint8_t button;
        bool consumed;
        std::vector<std::string> receivers;
        const char* action;
    } clicks[] = {
        {platform::mouse_button_left, false, {"touch", "input"}, "touch_mouse"},
        {platform::mouse_button_left, true, {"touch"}, "touch_mouse"},
        {platform::mouse_button_middle, false, {"touch", "input"}, "pointer_pan"},
        {platform::mouse_button_right, false, {"touch", "input"}, "pointer_order"},
        {4, false, {}, nullptr},
    };
    for (const auto& click : clicks) {
        // Replaced on every pass, so the current row decides whether the touch controller consumes
        // the click.
        rig.recorder.touch_consumes = [&click](const shell::ActionEvent&) { return click.consumed; };
        Event down;
        down.type = EventType::mouse_button_down;
        down.mouse.x = 100;
        down.mouse.y = 200;
        down.mouse.button = click.button;
        down.mouse.down = true;
        send(down);
        std::vector<std::string> receivers;
        for (const auto& received : rig.recorder.actions) {
            receivers.push_back(received.receiver);
            EXPECT_EQ(received.event.action, click.action);
            EXPECT_TRUE(received.event.pressed);
            EXPECT_DOUBLE_EQ(*received.event.pixel_y, 720 - 200);
            EXPECT_DOUBLE_EQ(*received.event.x, 100);
        }
        EXPECT_EQ(receivers, click.receivers) << int(click.button) << click.consumed;
        rig.recorder.actions.clear();
    }
}

TEST_F(AppEvents, FingersArriveAsOneTouchPointEach) {
    const struct {
        EventType type;
        bool began;
        bool ended;
    } phases[] = {
        {EventType::finger_down, true, false},
        {EventType::finger_motion, false, false},
        {EventType::finger_up, false, true},
        {EventType::finger_canceled, false, true},
    };
    for (const auto& phase : phases) {
        Event finger;
        finger.type = phase.type;
        // The id does not fit in 32 bits, so any narrowing on the way to its decimal text would
        // show.
        finger.finger.finger_id = 12345678901ull;
        finger.finger.x = 0.5f;
        finger.finger.y = 0.25f;
        send(finger);
        const auto seen = take_input();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].action, "touch_multi");
        // The phase of a finger is carried by its touch point, not by the action's pressed and
        // released flags. A cancelled finger ends just like a lifted one.
        EXPECT_FALSE(seen[0].pressed || seen[0].released);
        ASSERT_EQ(seen[0].touches.size(), 1u);
        const shell::TouchPoint& point = seen[0].touches[0];
        EXPECT_EQ(point.id, "12345678901");
        EXPECT_EQ(point.began, phase.began);
        EXPECT_EQ(point.ended, phase.ended);
        EXPECT_DOUBLE_EQ(point.x, 480);
        EXPECT_DOUBLE_EQ(point.y, 540);
        EXPECT_DOUBLE_EQ(*point.pixel_y, 540);
    }
}

TEST_F(AppEvents, MouseLeaveForgetsTheHoverAndOnlyAMouseTarget) {
    // Hover is cleared for both sources, but a last target set by touch has to survive the mouse
    // leaving the window.
    for (const uint8_t source : {input::source_mouse, input::source_touch}) {
        auto& model = rig.state().input;
        model.hover = input::Point{1, 2};
        model.gestures.last_target = input::LastTarget{10, 20, source, nullptr};
        Event leave;
        leave.type = EventType::window_mouse_leave;
        send(leave);
        EXPECT_FALSE(model.hover);
        EXPECT_EQ(model.gestures.last_target.has_value(), source != input::source_mouse);
    }
}

TEST_F(AppEvents, WindowEventsReachTheInputControllerAndTheSessionAndQuitEnds) {
    // The calls are matched in order, input controller before session. A pixel size change is
    // reported to the input controller alone.
    const struct {
        EventType type;
        std::vector<std::string> calls;
        bool stamps;
    } cases[] = {
        {EventType::window_focus_lost, {"input.window 0", "native.lifecycle 0"}, false},
        {EventType::window_focus_gained, {"input.window 1", "native.lifecycle 1"}, false},
        {EventType::window_minimized, {"input.window 2", "native.lifecycle 2"}, true},
        {EventType::window_restored, {"input.window 3", "native.lifecycle 3"}, true},
        {EventType::window_pixel_size_changed, {"input.window 4"}, false},
    };
    for (const auto& item : cases) {
        rig.recorder.calls.clear();
        // Zeroed before each event so that a non-zero stamp proves this event wrote it; only
        // minimising and restoring do.
        rig.state().lifecycle_stamp = 0;
        Event event;
        event.type = item.type;
        EXPECT_EQ(send(event), AppResult::continue_running);
        EXPECT_EQ(rig.recorder.calls, item.calls);
        EXPECT_EQ(rig.state().lifecycle_stamp != 0, item.stamps) << item.calls[0];
    }
    Event reset;
    reset.type = EventType::render_device_reset;
    send(reset);
    // The event itself only has to leave this flag set in the state.
    EXPECT_TRUE(rig.state().render_reset_pending);
    // Quitting ends the program with success; a lost display or window ends it
    // too, but with failure and a line that says so (the dummy video driver's
    // display has no name; the program's end-to-end tests see an X display's).
    const std::string lost_line =
        "ERROR:VORN: Display lost: the display went away (its server ended or the desktop session closed)";
    const std::string destroyed_line = "ERROR:VORN: Window lost: another program destroyed the window of vorn-app";
    const struct {
        EventType type;
        AppResult result;
        std::string line;
    } endings[] = {{EventType::quit, AppResult::success, ""},
                   {EventType::terminating, AppResult::success, ""},
                   {EventType::display_lost, AppResult::failure, lost_line},
                   {EventType::window_destroyed, AppResult::failure, destroyed_line}};
    for (const auto& ending : endings) {
        Event event;
        event.type = ending.type;
        ::testing::internal::CaptureStdout();
        // Output is captured from before the event until just after it. GoogleTest allows one
        // stdout capture at a time, so each pass must end its own before the next begins.
        EXPECT_EQ(send(event), ending.result) << ending.line;
        const std::string out = ::testing::internal::GetCapturedStdout();
        // A successful ending must print nothing at all, whereas a failure only has to contain its
        // line among whatever else is printed.
        if (ending.line.empty()) {
            EXPECT_EQ(out, "");
        } else {
            EXPECT_NE(out.find(ending.line), std::string::npos) << out;
        }
    }
}

}  // namespace
}  // namespace vorn::app

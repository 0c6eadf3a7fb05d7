// The input controller's frame update over the real input model: how the
// sources merge per player, what a blocked view sends, the launcher press,
// notices, the timed pause, the run length, the statistics cadence and the
// minimap jump.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "input/n64_buttons.h"
#include "shell/tests/support/input_rig.h"
#include "shell/tests/support/touch_rig.h"

namespace vorn::shell {
namespace {

using testing::ControllerCall;
using testing::InputRig;
using testing::running_view;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Each mask is converted to int32_t once, so the same constant can stand in an expected
// ControllerCall and, widened to double, in a script step.
constexpr auto a = static_cast<int32_t>(input::button_a);
constexpr auto b = static_cast<int32_t>(input::button_b);

// Sets only the pressed flag. The gamepad keeps its default, which the tests below see arrive on
// port 1; a test that wants another player sets gamepad itself.
ActionEvent pressed() {
    ActionEvent event;
    event.pressed = true;
    return event;
}

// A step that holds a mask for the given duration. The stick is left at its defaults, so a test
// that needs it sets x and y on the result. The mask is a double here, so a value wider than the
// controller's own mask can be passed in.
ScriptStep hold(double field, double duration, double buttons, int32_t player = 1) {
    ScriptStep step;
    step.field = field;
    step.duration = duration;
    step.buttons = buttons;
    step.player = player;
    return step;
}

// The key arrives while the rig's own view is still running, and only the view given to the frame
// is blocked. That makes the held "a" real input which the frame has to drop, not input that was
// turned away earlier.
TEST(InputUpdate, ABlockedViewSendsNothingAndDropsHeldInput) {
    struct Case {
        const char* name;
        void (*change)(input::GameView&);
    };
    const Case cases[] = {
        {"paused", [](input::GameView& v) { v.paused = true; }},
        {"not running", [](input::GameView& v) { v.running = false; }},
        {"input off", [](input::GameView& v) { v.input_active = false; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InputRig rig("vorn.debug_input=1");
        rig.native.view = running_view(10);
        rig.controller.handle_action("a", pressed());
        // Both players get a step that asks for B, so the zero masks expected on both ports show
        // that scripted buttons are held back as well.
        rig.controller.steps = {hold(0, 100, b), hold(0, 100, b, 2)};
        rig.model.gestures.panel_open = true;
        input::GameView view = running_view(10);
        c.change(view);
        rig.frame(view);
        EXPECT_THAT(rig.native.controllers, ElementsAre(ControllerCall{1, 0, 0, 0}, ControllerCall{2, 0, 0, 0}));
        EXPECT_TRUE(rig.controller.devices.devices().empty());
        EXPECT_FALSE(rig.model.gestures.panel_open);
        const auto pads = rig.native.lines_of("pad");
        // An assertion, not an expectation, because pads[1] is read next and a shorter list would
        // be indexed out of range.
        ASSERT_EQ(pads.size(), 2u);
        EXPECT_EQ(pads[1]["source"]["recipe"], true) << "hold steps still run";
    }
}

// The pending press of A reaches port 1 only while player 1 has no other input. Once a key is
// down, the key alone is sent and the pending press is dropped instead of being merged or resumed
// later.
TEST(InputUpdate, KeysOnPlayerOneSuppressGestures) {
    // The recognizer holds A for a timed press unless another source gives anything.
    struct Case {
        const char* key;
        ControllerCall port1;
        bool gestures_kept;
    };
    // With no key, port 1 gets A and the press is kept. With "b" it gets B alone, not A and B
    // together. With "right" the mask is 0 and the stick x is 1, so a direction without any button
    // is enough to suppress the gesture.
    const Case cases[] = {{nullptr, {1, a, 0, 0}, true}, {"b", {1, b, 0, 0}, false}, {"right", {1, 0, 1, 0}, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key ? c.key : "none");
        InputRig rig;
        rig.native.view = running_view(10);
        if (c.key) rig.controller.handle_action(c.key, pressed());
        rig.model.gestures.pending_press = input::PendingPress{input::button_a, 20, std::nullopt};
        rig.frame(running_view(10));
        EXPECT_THAT(rig.native.controllers, ElementsAre(c.port1, ControllerCall{2, 0, 0, 0}));
        EXPECT_EQ(rig.model.gestures.pending_press.has_value(), c.gestures_kept);
    }
}

// Device input and touch input for the same player are merged: A comes from the gamepad and B from
// the on-screen controller, giving a | b. On the stick, 0.75 from the gamepad and a touch at +1
// give 1, not 1.75. The other port stays neutral in both rows, so nothing leaks between players.
TEST(InputUpdate, TheOnScreenControllerAddsToItsPlayer) {
    struct Case {
        int32_t pad_player;
        ControllerCall port1;
        ControllerCall port2;
        bool gesture_used;  // player 1's state came from the (disabled) recognizer
    };
    const Case cases[] = {
        {1, {1, a | b, 1, 0}, {2, 0, 0, 0}, false},
        {2, {1, 0, 0, 0}, {2, a | b, 1, 0}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pad_player);
        InputRig rig("vorn.debug_input=1");
        rig.native.view = running_view(10);
        ActionEvent pad_a = pressed();
        // Gamepads count from 0 and players from 1, hence the subtraction; pad_player 2 uses
        // gamepad 1.
        pad_a.gamepad = c.pad_player - 1;
        rig.controller.handle_action("a", pad_a);
        ActionEvent stick;
        stick.value = 0.75;
        stick.gamepad = c.pad_player - 1;
        rig.controller.handle_action("right", stick);
        rig.model.pad.visible = true;
        rig.model.pad.gamepads.clear();
        rig.model.pad.player = c.pad_player;
        // The frame runs at 10, before 100, so B still counts as held.
        rig.model.pad.hold_until["b"] = 100;
        rig.model.pad.hold_until["right"] = 100;  // no such control: ignored
        // Taking the stick's own centre height keeps the touch level with it, so the expected y is
        // exactly 0 wherever the layout puts the stick.
        const double stick_y = rig.model.pad.control_geometry("stick", 960, 720).centre_y;
        rig.model.pad.touches["9"] = {"stick", 960, stick_y};  // far right of the stick: +1
        rig.frame(running_view(10));
        EXPECT_FALSE(rig.model.gestures.enabled);
        EXPECT_THAT(rig.native.controllers, ElementsAre(c.port1, c.port2));
        const auto pads = rig.native.lines_of("pad");
        ASSERT_EQ(pads.size(), 2u);
        EXPECT_EQ(pads[0]["source"]["gesture"], c.gesture_used);
        // The pad lines come in port order, so player 2's line is at index 1.
        EXPECT_EQ(pads[c.pad_player - 1]["source"]["touch"], true);
    }
}

// Out-of-range script values must not reach the port. The frame at 5 lies inside the step, which
// starts at 0 and lasts 10.
TEST(InputUpdate, TheMaskIsSixteenBitsAndTheStickClamped) {
    InputRig rig;
    // 0x1F000 has bit 16 set, one above a 16-bit mask. Dropping it leaves 0xF000 | b, while x = 3
    // becomes 1 and y = -7.5 becomes -1.
    ScriptStep step = hold(0, 10, 0x1F000 | b);
    step.x = 3;
    step.y = -7.5;
    rig.controller.steps = {step};
    rig.frame(running_view(5));
    EXPECT_THAT(rig.native.port_calls(1), ElementsAre(ControllerCall{1, 0xF000 | b, 1, -1}));
}

// A launcher choice stays until it has been released and 0.15 s have passed since the press; the
// boundary itself counts. A pending import clears it at once, even if it is still held and no time
// has passed.
TEST(InputUpdate, TheLauncherPressClears) {
    struct Case {
        const char* name;
        bool released;
        bool import_pending;
        double seconds;  // since the press
        bool cleared;
    };
    const Case cases[] = {
        {"held", false, false, 1.0, false},
        {"released, too early", true, false, 0.1, false},
        {"released, 0.15 s later", true, false, 0.15, true},
        {"held with an import pending", false, true, 0.0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InputRig rig;
        // 0 is a valid choice, so the check below asks whether a choice is present, not what its
        // value is.
        rig.model.launcher_choice = 0;
        rig.model.choice_released = c.released;
        rig.model.choice_time = 0;
        if (c.import_pending) rig.native.import = desktop::ImportKind::rom;
        // The press was stamped at time 0, so this one frame's duration is also the time since the
        // press.
        rig.frame(testing::launcher_view(), c.seconds);
        EXPECT_EQ(!rig.model.launcher_choice, c.cleared);
    }
}

TEST(InputUpdate, NoticesSetTheStatus) {
    struct Case {
        int32_t kind;
        int32_t status_kind;
        const char* status_text;
    };
    // Kinds 0, 2 and 3 pass the notice's text through with status kinds 1, 2 and 0. Kind 1
    // replaces the text with a fixed one. Kind 7 is unknown and must leave both the status kind
    // and its text as they were.
    const Case cases[] = {
        {0, 1, "text"}, {1, 1, "Starting game..."}, {2, 2, "text"}, {3, 0, "text"}, {7, 5, "before"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        InputRig rig;
        // No handled row expects 5 or "before", so an untouched status cannot be mistaken for one
        // that was set.
        rig.model.status_kind = 5;
        rig.model.status_text = "before";
        rig.native.notices.push_back({c.kind, "text"});
        rig.frame(testing::launcher_view());
        EXPECT_EQ(rig.model.status_kind, c.status_kind);
        EXPECT_EQ(rig.model.status_text, c.status_text);
    }
}

TEST(InputUpdate, TimedPauseResumeAndRunLength) {
    struct Case {
        std::string settings;
        std::vector<double> frames;  // frame times
        std::vector<std::string> calls;
    };
    // Frame times add up. In the first row they reach 1, 1.5, 2 and 3: pause and resume both fall
    // due at 2, are called in that order, and do not repeat at 3. A run length of 0 means no
    // limit, even after 100 s. With 10, the times are 9.5, 9.75, 10 and 11, so the exit is
    // requested at 10 and again on the next frame.
    const Case cases[] = {
        {"vorn.pause_at=2\nvorn.resume_at=2", {1, 0.5, 0.5, 1}, {"set_paused 1", "set_paused 0"}},
        {"vorn.pause_at=1\nvorn.resume_at=2", {1, 1, 1}, {"set_paused 1", "set_paused 0"}},
        {"vorn.seconds=0", {100}, {}},
        {"vorn.seconds=10", {9.5, 0.25, 0.25, 1}, {"request_exit 0", "request_exit 0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        InputRig rig(c.settings);
        // The view stays at 10 throughout, so only the frame durations can trigger these calls.
        for (const double dt : c.frames) rig.frame(running_view(10), dt);
        EXPECT_THAT(rig.native.calls, ::testing::ElementsAreArray(c.calls));
    }
    // A single long frame that passes both times must still run both steps and end unpaused, not
    // stop after the first.
    InputRig rig("vorn.pause_at=2\nvorn.resume_at=2");
    rig.frame(running_view(10), 2);
    EXPECT_TRUE(rig.controller.pause_at_done && rig.controller.resume_at_done);
    EXPECT_FALSE(rig.model.paused);
}

TEST(InputUpdate, StatisticsAtTheFirstFrameThenEveryFiveSeconds) {
    InputRig rig;
    rig.native.statistics_object = {{"fields", 1}};
    // rfind with position 0 can only match at the start of the line, so this counts lines that
    // begin with the prefix and skips other debug output.
    const auto statistics_lines = [&] {
        size_t count = 0;
        for (const std::string& line : rig.native.debug_lines) count += line.rfind("VORN {", 0) == 0;
        return count;
    };
    rig.frame(running_view(1), 0);
    EXPECT_EQ(statistics_lines(), 1u);
    // The total is now 4.9 s, just short of the interval; the next 0.1 s completes it.
    rig.frame(running_view(2), 4.9);
    EXPECT_EQ(statistics_lines(), 1u);
    rig.frame(running_view(3), 0.1);
    EXPECT_EQ(statistics_lines(), 2u);
    // At 10 s a line is due but debug output is off. The slot is used up all the same and the next
    // one moves to 15 s, so nothing is written at 14.5 s and a line appears at 15 s.
    rig.native.debug = false;
    rig.frame(running_view(4), 5);
    EXPECT_EQ(statistics_lines(), 2u);
    rig.native.debug = true;
    rig.frame(running_view(5), 4.5);
    EXPECT_EQ(statistics_lines(), 2u) << "postponed by 5 s";
    rig.frame(running_view(6), 0.5);
    EXPECT_EQ(statistics_lines(), 3u);
}

// The play screen with a minimap and a fresh cursor, and a jump the recognizer recorded on it.
void arm_minimap_jump(InputRig& rig, double now) {
    // The first four values are what the request carries, in this order; the last marks the jump
    // as valid and is cleared once the jump is taken.
    rig.model.gestures.minimap_jump = {300, 200, 4, now, true};
}

// The jump count tells the controller that a requested jump has been applied. minimap_field is
// left at its default, so a test that expects a result sets it.
input::GameView minimap_view(double now, double jumps) {
    input::GameView view = running_view(now);
    view.minimap = input::UiRect{280, 180, 320, 240, 4};
    view.minimap_jumps = jumps;
    return view;
}

// One jump followed from request to result: the first frame sends and logs the request with port 1
// neutral, and later frames wait for the jump count to rise from 0 to 1 before they log the
// result.
TEST(InputUpdate, AMinimapJumpIsRequestedAndItsResultReported) {
    InputRig rig("vorn.debug_input=1");
    rig.native.accept_requests = true;
    arm_minimap_jump(rig, 10);
    // Player 2 holds B during the jump. Only input from player 1 competes with it, so the request
    // must still go out.
    rig.controller.steps = {hold(0, 100, b, 2)};
    rig.frame(minimap_view(10, 0));
    EXPECT_THAT(rig.native.minimap_requests, ElementsAre(std::vector<double>{300, 200, 4, 10}));
    EXPECT_THAT(rig.native.port_calls(1), ElementsAre(ControllerCall{1, 0, 0, 0}));
    const auto requests = rig.native.lines_of("minimap");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["accepted"], true);

    input::GameView applied = minimap_view(11, 1);
    applied.minimap_field = 11;
    rig.frame(applied);  // the cursor report is not yet newer than the jump
    EXPECT_THAT(rig.native.lines_of("minimap_result"), IsEmpty());
    // The count and minimap_field are the same as in the frame before. Only the view has moved on,
    // from 11 to 12, and that releases the result.
    applied = minimap_view(12, 1);
    applied.minimap_field = 11;
    rig.frame(applied);
    const auto results = rig.native.lines_of("minimap_result");
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0], nlohmann::json::parse(R"({"field":12,"applied_field":11,"requested":10,"cursor_x":0,
        "cursor_y":0,"camera_x":0,"camera_y":0,"jumps":1})"));
    // The count rises again with no request outstanding, which must not produce a second result.
    rig.frame(minimap_view(13, 2));
    EXPECT_EQ(rig.native.lines_of("minimap_result").size(), 1u) << "reported once";
}

// With A held by player 1 the jump is discarded, not queued for a later frame, and the button
// reaches port 1 as usual.
TEST(InputUpdate, AMinimapJumpWaitsForNoOtherInput) {
    InputRig rig;
    // Requests would be accepted here, so the empty list below cannot be put down to a refusal.
    rig.native.accept_requests = true;
    rig.native.view = running_view(10);
    rig.controller.handle_action("a", pressed());
    arm_minimap_jump(rig, 10);
    rig.frame(minimap_view(10, 0));
    EXPECT_THAT(rig.native.minimap_requests, IsEmpty());
    EXPECT_FALSE(rig.model.gestures.minimap_jump.valid) << "taken all the same";
    EXPECT_THAT(rig.native.port_calls(1), ElementsAre(ControllerCall{1, a, 0, 0}));
}

}  // namespace
}  // namespace vorn::shell

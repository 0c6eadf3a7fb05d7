/*
 * Feeds named press, release and axis events into DeviceInputs and checks what a player's
 * controller reads at a given field. Most cases go through play, which applies steps in field
 * order and compares readings along the way; the others keep their own instance to look into its
 * device map or to vary the GameView passed with an event. Time comes only from the field numbers
 * handed in, so a hold or a freshness limit can be tested to the exact field.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "input/device_inputs.h"

namespace vorn::input {
namespace {

constexpr bool press = true;

// With no device the event comes from the keyboard, which devices() keeps under key -1; 0 and 1
// are gamepads.
DeviceEvent pressed(std::optional<int32_t> device = std::nullopt) { return {.pressed = true, .device = device}; }
DeviceEvent released(std::optional<int32_t> device = std::nullopt) { return {.released = true, .device = device}; }
// Without with_press this is plain axis motion: it changes the level but starts no hold.
DeviceEvent axis(double value, bool with_press = false, std::optional<int32_t> device = std::nullopt) {
    return {.pressed = with_press, .value = value, .device = device};
}

// One action applied at a field.
struct DeviceStep {
    double field;
    std::string name;
    DeviceEvent event;
};

// What a player reads at a field once every step up to it has been applied.
struct Reading {
    double field;
    int32_t player;
    ControllerState state;
};

// Steps and readings must both be in ascending field order, because next only moves forward. A new
// DeviceInputs per call keeps holds and levels from leaking between scenarios.
void play(const std::vector<DeviceStep>& steps, const std::vector<Reading>& readings, const GameView* view = nullptr) {
    DeviceInputs inputs;
    size_t next = 0;
    for (const Reading& reading : readings) {
        // A step at the same field as a reading is applied before it; steps later than the last
        // reading are never applied.
        while (next < steps.size() && steps[next].field <= reading.field) {
            inputs.apply(steps[next].name, steps[next].event, steps[next].field, view);
            ++next;
        }
        EXPECT_EQ(inputs.controller_state(reading.player, reading.field), reading.state)
            << "player " << reading.player << " at field " << reading.field;
    }
}

// Braced initialization rejects an implicit narrowing from uint32_t, so the mask is cast to the
// signed type first.
ControllerState buttons(uint32_t mask) { return {static_cast<int32_t>(mask), 0, 0}; }
ControllerState stick(double x, double y) { return {0, x, y}; }

// The keyboard and gamepad 0 merge into player 1, gamepad 1 is player 2, and player 3 reads a
// neutral state.
TEST(DeviceInputs, OnlyKeyboardAndTheFirstTwoGamepadsCount) {
    DeviceInputs inputs;
    // Ids 2 and -2 are refused on entry, so not even an empty device record appears.
    inputs.apply("a", pressed(2), 0, nullptr);
    inputs.apply("a", pressed(-2), 0, nullptr);
    EXPECT_TRUE(inputs.devices().empty());
    play({{0, "a", pressed(2)}, {0, "b", pressed(0)}, {0, "z", pressed(1)}, {0, "right", pressed()}},
         {{0, 1, {static_cast<int32_t>(button_b), 1, 0}}, {0, 2, buttons(button_z)}, {0, 3, {}}});
}

// Dropping gamepad 1 releases its b at once, even though it was never released, while the
// keyboard's a stays down. A later press from the same gamepad counts again.
TEST(DeviceInputs, DisconnectDropsThatGamepadOnly) {
    play({{0, "a", pressed()},
          {0, "b", pressed(1)},
          {10, "disconnected", pressed(1)},
          {10, "disconnected", pressed(0)},  // no entry: nothing happens
          {20, "z", pressed(1)}},
         {{1, 2, buttons(button_b)},
          {10, 1, buttons(button_a)},
          {10, 2, {}},
          {20, 2, buttons(button_z)}});
}

// The release arrives in the same field as the press, yet a press at 100 reads as down through
// 105; 106, six fields on, is the first clear one.
TEST(DeviceInputs, ATapReadsPressedForSixFields) {
    play({{100, "a", pressed()}, {100, "a", released()}},
         {{100, 1, buttons(button_a)}, {105, 1, buttons(button_a)}, {106, 1, {}}});
    // A press and a release in one event: the level goes, the hold stays.
    play({{100, "a", {.pressed = true, .released = true, .value = 1.0}}},
         {{105, 1, buttons(button_a)}, {106, 1, {}}});
}

// The size of the level counts, not its sign: -0.7 presses cleft and 0.3 does not.
TEST(DeviceInputs, AnalogLevelsPressAboveOneHalfUnlessTheHoldRuns) {
    // Axis motion without a press: no hold, so 0.3 releases at once.
    play({{100, "cleft", axis(-0.7)}, {101, "cleft", axis(0.3)}},
         {{100, 1, buttons(button_c_left)}, {101, 1, {}}});
    // The axis crossing into a press starts a hold that outlives the 0.3.
    play({{100, "cleft", axis(-0.7, press)}, {101, "cleft", axis(0.3)}},
         {{101, 1, buttons(button_c_left)}, {105, 1, buttons(button_c_left)}, {106, 1, {}}});
    // A value of exactly 0.5 is not a press.
    play({{0, "cleft", axis(0.5)}}, {{0, 1, {}}});
}

// Opposite directions cancel, and the sum over a player's devices is limited to the range -1 to 1
// only at the end.
TEST(DeviceInputs, SticksSumPerPlayerBeforeTheClamp) {
    play({{0, "left", pressed()}, {0, "right", pressed()}}, {{0, 1, stick(0, 0)}});
    // Here 1 + 0.8 reads as 1. The name sets the direction and the value only the amount, so down
    // at -0.25 still gives y -0.25.
    play({{0, "right", pressed()}, {0, "right", axis(0.8, false, 0)}, {0, "down", axis(-0.25, false, 0)}},
         {{0, 1, stick(1, -0.25)}});
    // At field 1 the sum is 0.75 + 0.75 - 1 = 0.5. Limiting the first two to 1 before subtracting
    // would give 0.
    play({{0, "up", axis(0.75)}, {0, "up", axis(0.75, false, 0)}, {1, "down", axis(1.0, false, 0)}},
         {{0, 1, stick(0, 1)}, {1, 1, stick(0, 0.5)}});
    // Directions have no six-field hold: the stick is back at zero in the field of the release.
    play({{0, "right", pressed()}, {1, "right", released()}}, {{0, 1, stick(1, 0)}, {1, 1, stick(0, 0)}});
}

// The default token of 3 differs from 264, the one that changes what keyboard start does.
GameView interface_view(const char* mode, std::optional<double> ui_field, std::optional<double> token = 3) {
    GameView view;
    view.ui_mode = mode;
    view.ui_field = ui_field;
    view.ui_token = token;
    return view;
}

// A report from 88 is 12 fields old and still fresh; one from 87 is too old. A missing report or
// one from 101, ahead of now, does not count either, and back then stays b.
TEST(DeviceInputs, BackOpensTheGameMenuOnAFreshGameScreen) {
    struct Case {
        const char* mode;
        std::optional<double> ui_field;
        uint32_t expected;
    };
    // now is 100.
    for (const Case& c : {Case{"game", 95, button_start}, Case{"game", 88, button_start}, Case{"game", 87, button_b},
                          Case{"game", 101, button_b}, Case{"game", std::nullopt, button_b},
                          Case{"menu", 95, button_b}}) {
        const GameView view = interface_view(c.mode, c.ui_field);
        for (const char* name : {"escape_back", "android_back"}) {
            // A new instance per name keeps the first name's hold from answering for the second.
            DeviceInputs inputs;
            inputs.apply(name, pressed(), 100, &view);
            EXPECT_EQ(inputs.controller_state(1, 100), buttons(c.expected))
                << name << " on " << c.mode << " field " << c.ui_field.value_or(-1);
        }
    }
    // Without a view nothing is substituted; the chosen mask stays for a hold.
    play({{100, "escape_back", pressed()}}, {{100, 1, buttons(button_b)}});
    const GameView game = interface_view("game", 100);
    DeviceInputs inputs;
    inputs.apply("escape_back", pressed(), 100, &game);
    // At 300 the button is still down, and the mask picked at the press is used although the
    // view's report dates from 100.
    EXPECT_EQ(inputs.controller_state(1, 300), buttons(button_start));
    inputs.apply("escape_back", released(), 301, &game);
    EXPECT_EQ(inputs.controller_state(1, 301), ControllerState{});
}

// The first row meets the conditions for a. The other rows change one thing each, the device,
// token, mode or report age, and get start back.
TEST(DeviceInputs, KeyboardStartConfirmsOnTheMenuWithoutStart) {
    struct Case {
        std::optional<int32_t> device;
        const char* mode;
        std::optional<double> token;
        std::optional<double> ui_field;
        uint32_t expected;
    };
    // now is 100.
    for (const Case& c : {Case{std::nullopt, "menu", 264, 95, button_a}, Case{0, "menu", 264, 95, button_start},
                          Case{std::nullopt, "menu", 263, 95, button_start},
                          Case{std::nullopt, "menu", std::nullopt, 95, button_start},
                          Case{std::nullopt, "game", 264, 95, button_start},
                          Case{std::nullopt, "menu", 264, 87, button_start},
                          // A report ahead of now is not fresh.
                          Case{std::nullopt, "menu", 264, 101, button_start}}) {
        const GameView view = interface_view(c.mode, c.ui_field, c.token);
        DeviceInputs inputs;
        inputs.apply("start", pressed(c.device), 100, &view);
        EXPECT_EQ(inputs.controller_state(1, 100), buttons(c.expected))
            << "device " << c.device.value_or(-1) << " on " << c.mode << " token " << c.token.value_or(-1)
            << " field " << c.ui_field.value_or(-1);
    }
}

TEST(DeviceInputs, PlayerTwoNeverSeesTheKeyboardAndClearForgetsEverything) {
    play({{0, "a", pressed()}, {0, "right", pressed()}, {0, "b", pressed(1)}},
         {{0, 2, buttons(button_b)}, {0, 1, {static_cast<int32_t>(button_a), 1, 0}}});
    DeviceInputs inputs;
    inputs.apply("a", pressed(), 0, nullptr);
    inputs.apply("b", pressed(1), 0, nullptr);
    // Clearing happens at field 0, while both presses would still be held, so the neutral readings
    // show that holds go as well as levels.
    inputs.clear();
    EXPECT_TRUE(inputs.devices().empty());
    EXPECT_EQ(inputs.controller_state(1, 0), ControllerState{});
    EXPECT_EQ(inputs.controller_state(2, 0), ControllerState{});
}

// A name without a button mask still has its level recorded, but it starts no hold and reaches no
// controller.
TEST(DeviceInputs, NamesOutsideTheTableOnlyChangeLevels) {
    DeviceInputs inputs;
    inputs.apply("pause", pressed(), 0, nullptr);
    const DeviceState& keyboard = inputs.devices().at(-1);
    EXPECT_EQ(keyboard.value("pause"), 1.0);
    EXPECT_TRUE(keyboard.masks.empty());
    EXPECT_TRUE(keyboard.hold_until.empty());
    EXPECT_EQ(inputs.controller_state(1, 0), ControllerState{});
}

}  // namespace
}  // namespace vorn::input

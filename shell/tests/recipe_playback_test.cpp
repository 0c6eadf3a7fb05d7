// Recipes played by the frame update over the real recognizer: what each
// kind of step does in which frame, which steps wait for the guest's
// interface, and which do not.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "input/gestures/gesture_recognizer.h"
#include "input/n64_buttons.h"
#include "shell/tests/support/input_rig.h"
#include "shell/tests/support/touch_rig.h"

namespace vorn::shell {
namespace {

using testing::ControllerCall;
using testing::InputRig;

// Each recipe is read into the rig's controller, then played by passing one view per frame, and
// the controller calls and log lines that the native recorded are compared with the expected
// effects. The view's time is what a step's "field" is measured against, so frames may skip
// fields. The screen name and the interface token in the view are what "when_ui" and "when_token"
// wait for, which is why game() and menu() build the views. A step of the wrong type may pass the
// reading and fail only when it is played.
input::GameView game(double now) { return testing::running_view(now); }

// A guest menu screen with a fresh interface report.
input::GameView menu(double now, double token) {
    input::GameView view = testing::running_view(now, 320, 240, "menu");
    view.ui_token = token;
    return view;
}

// Frame i is compared with entry i through at(), so a vector that is looked at needs one entry per
// frame; a shorter one throws rather than skipping the check.
struct Effects {
    std::vector<ControllerCall> port1;  // per frame
    std::vector<ControllerCall> port2;  // per frame; empty: not looked at
    std::vector<size_t> pointer_lines;  // "VORN pointer" and "VORN pan" lines after each frame; empty: not looked at
};

struct Case {
    const char* name;
    const char* recipe;
    std::vector<input::GameView> frames;
    Effects effects;
    std::function<void(const InputRig&)> check;  // after the last frame
};

// A running total, as the frame loop clears the controller calls but not the lines: 0, 0, 1, 1
// means one line, written in the third frame.
size_t pointer_lines(const InputRig& rig) {
    return rig.native.lines_of("pointer").size() + rig.native.lines_of("pan").size();
}

constexpr uint32_t dpad_left = input::button_dpad_left;

TEST(RecipePlayback, StepsTakeEffectInTheirFrames) {
    // The values are port, buttons, stick x and stick y.
    const ControllerCall idle{1, 0, 0, 0};
    const ControllerCall right{1, 0, 1, 0};
    const ControllerCall idle2{2, 0, 0, 0};
    // A step covers its start field but not its end: the default key runs from 2 up to 8, so it is
    // down at 7 and up at 8, and the player 2 hold of duration 2 from field 1 covers 1 and 2. In
    // the row about the mode, the token 99 already matches in the menu, yet the key waits for the
    // game screen at field 3. The swipe shows its effect on the controller one frame after its
    // pointer events.
    const Case cases[] = {
        {"a key holds 6 fields by default", R"([{"field": 2, "key": "right"}])",
         {game(1), game(2), game(7), game(8)}, {{idle, right, right, idle}}},
        {"a key of duration 0 is released in its frame", R"([{"field": 2, "key": "right", "duration": 0}])",
         {game(2), game(3)}, {{idle, idle}},
         [](const InputRig& rig) { EXPECT_TRUE(rig.controller.steps[0].released); }},
        {"a key waits for its mode but not its token",
         R"([{"field": 2, "key": "right", "when_ui": "game", "when_token": 99}])",
         {menu(2, 99), game(3)}, {{idle, right}}},
        {"a pointer waits for its token",
         R"([{"field": 0, "pointer": ["m", "move", 10, 10], "when_token": 264}])",
         {game(1), menu(2, 256), menu(3, 264), menu(4, 264)}, {{idle, idle, idle, idle}, {}, {0, 0, 1, 1}}},
        {"a pan does not wait for its mode", R"([{"field": 1, "pan": ["down", 50, 50], "when_ui": "menu"}])",
         {game(0), game(1), game(2)}, {{idle, idle, idle}, {}, {0, 1, 1}},
         [](const InputRig& rig) { EXPECT_TRUE(rig.model.gestures.pan_request.has_value()); }},
        {"a hold without duration never acts", R"([{"field": 1, "buttons": 32768}])", {game(1), game(2)},
         {{idle, idle}}},
        {"a hold of player 2", R"([{"field": 1, "duration": 2, "buttons": 16384, "y": 0.5, "player": 2}])",
         {game(1), game(2), game(3)},
         {{idle, idle, idle}, {{2, input::button_b, 0, 0.5}, {2, input::button_b, 0, 0.5}, idle2}}},
        {"A and START held keep the device's stick x",
         R"([{"field": 1, "key": "right"}, {"field": 1, "duration": 5, "buttons": 36864, "y": -1}])",
         {game(1)}, {{{1, 36864, 1, -1}}}},
        {"a swipe goes down, moves and goes up at its end in one frame",
         R"([{"field": 1, "ui_swipe": [100, 100, 200, 100], "when_ui": "menu"}])",
         {menu(1, 264), menu(2, 264)}, {{idle, {1, dpad_left, 0, 0}}}},
        {"a right pointer that nothing takes queues B",
         R"([{"field": 1, "pointer": [7, "down", 100, 120], "right": true}])", {game(1)}, {{idle}, {}, {1}},
         [](const InputRig& rig) {
             // Stops the check before the first action is read from a list that might be empty.
             ASSERT_EQ(rig.model.gestures.actions.size(), 1u);
             EXPECT_EQ(rig.model.gestures.actions[0]->buttons, input::button_b);
             EXPECT_EQ(rig.model.gestures.actions[0]->source, input::source_mouse);
         }},
        {"a point with auto queues a selection tap",
         R"([{"field": 1, "point": [100, 120], "auto": true, "buttons": 32768}])", {game(0), game(1)},
         {{idle, idle}, {}, {0, 0}},
         [](const InputRig& rig) {
             EXPECT_TRUE(rig.controller.steps[0].started);
             ASSERT_EQ(rig.model.gestures.actions.size(), 1u);
             EXPECT_EQ(rig.model.gestures.actions[0]->select, 1);
             // The source tells this tap apart from the right pointer's action above, which counts
             // as a mouse's.
             EXPECT_EQ(rig.model.gestures.actions[0]->source, input::source_script);
             EXPECT_EQ(rig.model.gestures.actions[0]->buttons, input::button_a);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new rig per row, so that no steps, held keys or line counts carry over.
        InputRig rig;
        read_input_recipe(c.recipe, rig.controller.steps);
        for (size_t i = 0; i < c.frames.size(); ++i) {
            SCOPED_TRACE(i);
            // Leaves only this frame's calls, so at(0) below is the first call of this frame and
            // not of an earlier one.
            rig.native.controllers.clear();
            rig.frame(c.frames[i]);
            EXPECT_EQ(rig.native.port_calls(1).at(0), c.effects.port1.at(i));
            if (!c.effects.port2.empty()) {
                EXPECT_EQ(rig.native.port_calls(2).at(0), c.effects.port2.at(i));
            }
            if (!c.effects.pointer_lines.empty()) {
                EXPECT_EQ(pointer_lines(rig), c.effects.pointer_lines.at(i));
            }
        }
        if (c.check) c.check(rig);
    }
}

TEST(RecipePlayback, APointerPhaseThatIsNoTextEndsTheFrame) {
    InputRig rig;
    read_input_recipe(R"([{"field": 1, "pointer": ["m", 2, 10, 10]}])", rig.controller.steps);
    // The step is not due at field 0, so this frame completes; the number in place of the phase is
    // noticed only at field 1.
    rig.frame(game(0));
    EXPECT_THROW(rig.frame(game(1)), nlohmann::json::type_error);
    // The single call is the one from field 0.
    EXPECT_TRUE(rig.native.port_calls(1).size() == 1) << "player 1 gets nothing in that frame";
}

}  // namespace
}  // namespace vorn::shell

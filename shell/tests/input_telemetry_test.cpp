// The telemetry lines of the frame update and the recipe: their keys and
// values (parsed back), when each is written, the compact statistics, and
// guest text that is not valid UTF-8.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "shell/tests/support/input_rig.h"
#include "shell/tests/support/touch_rig.h"

namespace vorn::shell {
namespace {

using nlohmann::json;
using testing::InputRig;
using testing::running_view;
using ::testing::ElementsAre;
using ::testing::SizeIs;

// Parses the recipe text straight into the controller's steps, so these tests need neither a file
// nor the start-up.
void load(InputRig& rig, const char* recipe) {
    read_input_recipe(recipe, rig.controller.steps);
}

// Every kind of one-shot step, all due at field 1.
constexpr const char* every_kind = R"([
    {"field": 1, "pointer": ["m", "down", 40, 50]},
    {"field": 1, "pan": ["move", 60, 70]},
    {"field": 1, "hover": [80, 90]},
    {"field": 1, "ui_click": [100, 110]},
    {"field": 1, "ui_swipe": [10, 20, 30, 40]}
])";

// The event names of the lines written, the statistics line left out.
std::vector<std::string> events(const InputRig& rig) {
    std::vector<std::string> names;
    for (const std::string& line : rig.native.debug_lines) {
        // A search from the back limited to position 0 is a test for the prefix. The statistics
        // line has its JSON directly after "VORN " and thus no name to extract.
        if (line.rfind("VORN {", 0) == 0) continue;
        // The name begins at 5, the length of "VORN ", and runs to the next space. In "VORN
        // pointer {...}" that space is at 12, so 12 - 5 = 7 characters are taken: "pointer".
        names.push_back(line.substr(5, line.find(' ', 5) - 5));
    }
    return names;
}

// Pointer and pan steps are logged regardless of the debug setting, the other kinds only with it.
// The second frame, at field 2, shows that a one-shot step already played is not played or logged
// again.
TEST(InputTelemetry, WithoutDebugInputOnlyPointerAndPanLines) {
    InputRig rig;
    load(rig, every_kind);
    rig.frame(running_view(1));
    rig.frame(running_view(2));
    EXPECT_THAT(events(rig), ElementsAre("pointer", "pan"));

    // With the setting on, the order within a frame shows too: the selection line first, then the
    // steps in recipe order, then the pad lines for what was submitted.
    InputRig debug("vorn.debug_input=1");
    load(debug, every_kind);
    debug.frame(running_view(1));
    EXPECT_THAT(events(debug), ElementsAre("ui_sel", "pointer", "pan", "hover", "ui_click", "ui_swipe", "pad", "pad"));
}

// The pointer and pan lines are compared whole, so a key added to them fails here; for the other
// kinds only the listed keys are checked. The camera and context values are set by hand so that
// they can be recognised in the lines.
TEST(InputTelemetry, RecipeLinesHoldTheirKeys) {
    InputRig rig("vorn.debug_input=1");
    load(rig, every_kind);
    input::GameView view = running_view(1);
    view.camera_x = 5.5;
    view.camera_y = -2;
    view.camera_valid = true;
    view.ui_context = 12;
    rig.frame(view);
    EXPECT_EQ(rig.native.lines_of("pointer").at(0), json::parse(R"({"field":1,"id":"m","phase":"down","x":40,"y":50,
        "ui":false,"drag":false,"two":false,"camera_x":5.5,"camera_y":-2,"ui_context":12})"));
    EXPECT_EQ(rig.native.lines_of("pan").at(0),
              json::parse(R"({"field":1,"phase":"move","camera_x":5.5,"camera_y":-2,"camera_valid":true})"));
    const json hover = rig.native.lines_of("hover").at(0);
    EXPECT_EQ(hover["x"], 80);
    EXPECT_EQ(hover["mode"], "game");
    EXPECT_EQ(hover["source_field"], 1);
    const json click = rig.native.lines_of("ui_click").at(0);
    EXPECT_EQ(click["request_field"], 1);
    // A view without items gives an empty array, while a missing carousel or missing bounds are
    // written as null.
    EXPECT_EQ(click["items"], json::array());
    EXPECT_EQ(click["carousel"], nullptr);
    EXPECT_EQ(click["bounds"], nullptr);
    EXPECT_EQ(click["token"], 3);
    // The step did not ask for a right click, and the key is then left out rather than written as
    // false.
    EXPECT_FALSE(click.contains("right"));
    const json swipe = rig.native.lines_of("ui_swipe").at(0);
    EXPECT_EQ(swipe["from"], json::parse("[10,20]"));
    EXPECT_EQ(swipe["to"], json::parse("[30,40]"));

    // The two absent values are treated differently: without a mode the key is missing from the
    // line, but without a menu field the key stays and holds null.
    input::GameView bare = running_view(2);
    bare.ui_mode.reset();
    bare.ui_field.reset();
    InputRig plain("vorn.debug_input=1");
    load(plain, R"([{"field": 1, "hover": [80, 90]}])");
    plain.frame(bare);
    const json no_mode = plain.native.lines_of("hover").at(0);
    EXPECT_FALSE(no_mode.contains("mode"));
    EXPECT_EQ(no_mode["source_field"], nullptr);
}

// Five frames with the same input give just the two lines of the first one. The hold covers fields
// 0 to 100 and so is active at field 20, where it changes one pad and adds one line, not two.
TEST(InputTelemetry, PadLinesOnlyOnChange) {
    InputRig rig("vorn.debug_input=1");
    for (int i = 0; i < 5; ++i) rig.frame(running_view(10 + i));
    EXPECT_THAT(rig.native.lines_of("pad"), SizeIs(2));
    ScriptStep hold;
    hold.field = 0;
    hold.duration = 100;
    hold.x = 0.5;
    rig.controller.steps = {hold};
    rig.frame(running_view(20));
    const auto pads = rig.native.lines_of("pad");
    // Stops the test here when the count is wrong, since the checks below index the third line.
    ASSERT_THAT(pads, SizeIs(3));
    EXPECT_EQ(pads[2]["player"], 1);
    EXPECT_EQ(pads[2]["x"], 0.5);
    EXPECT_EQ(pads[2]["stage"], "submitted");
    EXPECT_EQ(pads[2]["source"], json::parse(
        R"({"controller":false,"touch":false,"gesture":true,"recipe":true,"direct":false})"));
    EXPECT_EQ(pads[2]["ui_mode"], "game");
    EXPECT_FALSE(pads[2].contains("running")) << "only the listed view keys";
}

// The text joins mode, token, selected items and carousel with slashes. An absent value prints as
// nil, but an empty selection prints as nothing, which makes "nil/nil//nil" for the bare view.
// Items print as group:id joined by commas, so of 3, 9 and 4 in group 1, with 9 not selected,
// "1:3,1:4" remains.
TEST(InputTelemetry, TheSelectionText) {
    struct Case {
        const char* name;
        input::GameView view;
        const char* text;
        json selected;
    };
    input::GameView bare = running_view(5);
    bare.ui_mode.reset();
    bare.ui_token.reset();
    input::GameView menu = running_view(5, 320, 240, "menu");
    menu.ui_token = 256;
    menu.ui_items = {{.id = 3, .group = 1, .selected = true}, {.id = 9, .group = 1}, {.id = 4, .group = 1, .selected = true}};
    menu.ui_carousel = input::UiCarousel{.selected = 2};
    const Case cases[] = {
        {"nothing", bare, "nil/nil//nil", json::array()},
        {"two selected", menu, "menu/256/1:3,1:4/2", json::parse(R"(["1:3","1:4"])")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InputRig rig("vorn.debug_input=1");
        rig.frame(c.view);
        // The same view again: the text is unchanged, so the line count below must stay at one.
        rig.frame(c.view);
        EXPECT_EQ(rig.controller.last_ui_line, c.text);
        const auto lines = rig.native.lines_of("ui_sel");
        ASSERT_THAT(lines, SizeIs(1)) << "written when it changes";
        EXPECT_EQ(lines[0]["selected"], c.selected);
        // A view without a mode leaves the key out of the line, although the text shows nil for
        // it.
        EXPECT_EQ(lines[0].contains("mode"), c.view.ui_mode.has_value());
    }
}

// One controller over successive frames: a line whenever the text changes,
// none while it stays, also when the view's parts differ but print alike.
TEST(InputTelemetry, TheSelectionLineFollowsEachChangeOfItsText) {
    // The changes build on each other, as they are applied to one view that lives through the
    // whole table. Reordering or removing a row alters the text expected in the later ones.
    struct Step {
        const char* name;
        void (*change)(input::GameView&);
        const char* text;
        // Whether this frame must add a selection line.
        bool line;
    };
    // The unnamed rows change the view, or repeat it, without changing the text. NaN differs from
    // itself, so a comparison of tokens by value would write a line in every frame, while a
    // comparison of texts writes one. The last row returns to the first text and still gets a
    // line, since only the previous text counts.
    const Step steps[] = {
        {"first frame", [](input::GameView&) {}, "menu/3/1:3/nil", true},
        {"same view", [](input::GameView&) {}, "menu/3/1:3/nil", false},
        {"another item selected", [](input::GameView& v) { v.ui_items[0].id = 4; }, "menu/3/1:4/nil", true},
        {"a second selection", [](input::GameView& v) { v.ui_items[1].selected = true; }, "menu/3/1:4,2:9/nil", true},
        {"carousel shown", [](input::GameView& v) { v.ui_carousel = input::UiCarousel{.selected = 1}; },
         "menu/3/1:4,2:9/1", true},
        {"carousel gone", [](input::GameView& v) { v.ui_carousel.reset(); }, "menu/3/1:4,2:9/nil", true},
        {"token -0 after 0", [](input::GameView& v) { v.ui_token = 0; }, "menu/0/1:4,2:9/nil", true},
        {"", [](input::GameView& v) { v.ui_token = -0.0; }, "menu/0/1:4,2:9/nil", false},
        {"token not a number", [](input::GameView& v) { v.ui_token = std::nan(""); }, "menu/nan/1:4,2:9/nil", true},
        {"", [](input::GameView&) {}, "menu/nan/1:4,2:9/nil", false},
        {"mode \"nil\" after none", [](input::GameView& v) { v.ui_mode.reset(); }, "nil/nan/1:4,2:9/nil", true},
        {"", [](input::GameView& v) { v.ui_mode = "nil"; }, "nil/nan/1:4,2:9/nil", false},
        {"back to the first selection", [](input::GameView& v) {
             v.ui_mode = "menu";
             v.ui_token = 3;
             v.ui_items[0].id = 3;
             v.ui_items[1].selected = false;
         }, "menu/3/1:3/nil", true},
    };
    // Kept for the whole table, because the controller has to remember the text of the frame
    // before.
    InputRig rig("vorn.debug_input=1");
    input::GameView view = running_view(5, 320, 240, "menu");
    view.ui_token = 3;
    view.ui_items = {{.id = 3, .group = 1, .selected = true}, {.id = 9, .group = 2}};
    size_t lines = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.change(view);
        rig.frame(view);
        EXPECT_EQ(rig.controller.last_ui_line, step.text);
        // A running total, as the fake keeps the lines of the earlier rows.
        lines += step.line ? 1 : 0;
        EXPECT_THAT(rig.native.lines_of("ui_sel"), SizeIs(lines));
    }
}

// One line merges the statistics, the audio values and the script clock, which stands at 0.5 after
// a single frame of that length. The raw text is compared, so the order of the keys by name is
// checked along with their values. The compact form of the same input drops "zeta".
TEST(InputTelemetry, StatisticsInFullAndCompact) {
    const json statistics = {{"fields", 7}, {"zeta", 1}, {"software_ms", 1.5}, {"ui_mode", "game"}};
    const json audio = {{"audio_callback_max_ms", 2}, {"audio_queue_ms", 0.25}};
    InputRig full;
    full.native.statistics_object = statistics;
    full.native.audio_object = audio;
    full.frame(running_view(1), 0.5);
    EXPECT_THAT(full.native.debug_lines,
                ElementsAre(R"(VORN {"audio_callback_max_ms":2,"audio_queue_ms":0.25,"fields":7,"script_seconds":0.5,)"
                            R"("software_ms":1.5,"ui_mode":"game","zeta":1})"));

    InputRig compact("vorn.compact_telemetry=1");
    compact.native.statistics_object = statistics;
    compact.native.audio_object = audio;
    compact.frame(running_view(1), 0.5);
    EXPECT_THAT(compact.native.debug_lines,
                ElementsAre(R"(VORN {"audio_callback_max_ms":2,"audio_queue_ms":0.25,"fields":7,"script_seconds":0.5,)"
                            R"("software_ms":1.5,"ui_mode":"game"})"));
}

// The byte ff cannot occur in UTF-8, and the JSON library by default throws when asked to write
// such a string, which would end the frame. The bytes ef bf bd expected in its place are the UTF-8
// form of U+FFFD, the replacement character.
TEST(InputTelemetry, GuestTextThatIsNotUtf8IsWrittenWithReplacements) {
    InputRig rig("vorn.debug_input=1");
    rig.native.statistics_object = {{"ui_mode", "ga\xffme"}};
    rig.frame(running_view(1, 320, 240, "ga\xffme"));
    const auto lines = rig.native.lines_of("ui_sel");
    ASSERT_THAT(lines, SizeIs(1));
    EXPECT_EQ(lines[0]["mode"], "ga\xef\xbf\xbdme");
    // The statistics line is the last one written in the frame, after the selection line, hence
    // the look at the back.
    EXPECT_NE(rig.native.debug_lines.back().find("ga\xef\xbf\xbdme"), std::string::npos) << "the statistics line too";
}

// The line marks a transition, so it takes two frames: the first sees a menu click under way and
// sets the controller's flag, the second finds the click gone with the flag still set and reports
// the end together with the notice.
TEST(InputTelemetry, UiEndWhenTheMenuClickFinishes) {
    InputRig rig("vorn.debug_input=1");
    // Placed in the gesture state by hand, so that no menu has to be navigated for the test.
    rig.model.gestures.menu_click = std::make_shared<input::UiState>();
    rig.model.gestures.menu_click->navigating = true;
    rig.frame(running_view(1));
    EXPECT_TRUE(rig.controller.ui_automation_active);
    // Clears the click between the frames and leaves a notice, which is the state the second
    // update must find.
    rig.model.gestures.menu_click.reset();
    rig.model.gestures.notice = "Menu did not respond; click cancelled";
    rig.frame(running_view(2));
    const auto lines = rig.native.lines_of("ui_end");
    ASSERT_THAT(lines, SizeIs(1));
    EXPECT_EQ(lines[0], json::parse(
        R"({"field":2,"ui_field":2,"notice":"Menu did not respond; click cancelled","cleared":true})"));
}

}  // namespace
}  // namespace vorn::shell

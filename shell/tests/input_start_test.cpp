// The input controller's start-up: which game it starts from the settings,
// the status it leaves, the recipe it reads, and number_text.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shell/tests/support/comma_decimal_locale.h"
#include "shell/tests/support/input_rig.h"
#include "shell/tests/support/scratch_folder.h"

namespace vorn::shell {
namespace {

using testing::InputRig;
using ::testing::ElementsAreArray;

// Runs the start-up once per row against a fake native interface that records its calls. The rows
// fix the order of precedence: a probe setting beats everything, then the packaged ROM, then the
// ROM path, then the private copy.
TEST(InputStart, StartsTheGameTheSettingsName) {
    struct Case {
        const char* name;
        std::string settings;
        // The path the fake reports as the private copy. Two rows set it although another setting
        // must win, to prove that it is only the last resort.
        std::optional<std::string> private_rom;
        // The message with which the fake's start call fails; absent, the call succeeds.
        std::optional<std::string> error;
        // The complete list in order, so an extra call fails the row as surely as a missing one.
        std::vector<std::string> calls;
        int32_t status_kind;
        std::string status_text;
        std::vector<std::string> warnings;
        // Null where no start call may happen at all.
        const char* loading;  // the status while the start call runs
    };
    // Expected in every row that does not set vorn.haptics, the probe row included: the haptics
    // setting is passed on even when no game starts.
    const std::string haptics_on = "set_haptics_enabled 1";
    const Case cases[] = {
        {"a probe starts nothing", "vorn.gpu_probe=cases.json\nvorn.bundled_rom=1\nvorn.rom=/r.z64", "/copy.z64",
         std::nullopt, {haptics_on}, 0, "", {}, nullptr},
        {"bundled and a ROM: only the packaged one", "vorn.bundled_rom=1\nvorn.rom=/r.z64", std::nullopt,
         std::nullopt, {haptics_on, "start_packaged_rom"}, 1, "Starting game...", {}, "Loading bundled ROM..."},
        {"a ROM", "vorn.rom=/r.z64\nvorn.haptics=0", "/copy.z64", std::nullopt,
         {"set_haptics_enabled 0", "start_rom_file /r.z64"}, 1, "Starting game...", {}, "Loading ROM..."},
        {"the private copy", "", "/copy.z64", std::nullopt, {haptics_on, "start_rom_file /copy.z64"}, 1,
         "Starting game...", {}, "Loading ROM..."},
        {"nothing to start", "vorn.bundled_rom=0", std::nullopt, std::nullopt, {haptics_on}, 0, "", {}, nullptr},
        {"a ROM that fails", "vorn.rom=/r.z64", std::nullopt, "Not an N64 ROM",
         {haptics_on, "start_rom_file /r.z64"}, 2, "Not an N64 ROM", {"VORN load failed: Not an N64 ROM"},
         "Loading ROM..."},
        {"a packaged ROM that fails", "vorn.bundled_rom=1", std::nullopt, "No packaged ROM",
         {haptics_on, "start_packaged_rom"}, 2, "No packaged ROM", {"VORN bundled ROM load failed: No packaged ROM"},
         "Loading bundled ROM..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InputRig rig(c.settings);
        rig.native.private_rom = c.private_rom;
        rig.native.start_error = c.error;
        std::vector<std::pair<int32_t, std::string>> during;
        // Must be set before start(). The loading text exists only while the start call runs; by
        // the time start() returns it has given way to "Starting game..." or to the error, so it
        // can be seen only from inside the call.
        rig.native.during_start = [&] { during.emplace_back(rig.model.status_kind, rig.model.status_text); };
        rig.controller.start();
        EXPECT_THAT(rig.native.calls, ElementsAreArray(c.calls));
        EXPECT_EQ(rig.model.status_kind, c.status_kind);
        EXPECT_EQ(rig.model.status_text, c.status_text);
        EXPECT_THAT(rig.native.warning_lines, ElementsAreArray(c.warnings));
        // A single expected entry also proves that the start call was made once, with the status
        // kind already at 1.
        if (c.loading) {
            EXPECT_THAT(during, ElementsAreArray({std::pair<int32_t, std::string>{1, c.loading}}));
        } else {
            EXPECT_TRUE(during.empty());
        }
    }
}

// The probe setting keeps a game from starting, so only the recipe, the flags and the reset are in
// play. Clock and pause are given leftover values first, as otherwise the reset could not be told
// from a fresh controller.
TEST(InputStart, ReadsTheRecipeAndResetsTheClockAndPause) {
    testing::ScratchFolder folder;
    const auto recipe = folder.write("recipe.json", R"([{"field": 3, "key": "a"}])");
    InputRig rig("vorn.gpu_probe=cases.json\nvorn.direct_touch=0\nvorn.inputs=" + recipe.string());
    rig.controller.clock = 7;
    rig.controller.paused_by_key = true;
    rig.model.paused = true;
    rig.controller.start();
    ASSERT_EQ(rig.controller.steps.size(), 1u);
    EXPECT_EQ(rig.controller.steps[0].key, "a");
    EXPECT_EQ(rig.controller.clock, 0);
    EXPECT_FALSE(rig.controller.paused_by_key || rig.model.paused);
    // The settings do not mention direct mouse, so this is its default, whereas direct touch was
    // switched off above.
    EXPECT_TRUE(rig.controller.direct_mouse);
    EXPECT_FALSE(rig.controller.direct_touch);
    EXPECT_EQ(std::count(rig.native.calls.begin(), rig.native.calls.end(), "set_paused 0"), 0)
        << "start does not call the native interface for the pause";
}

// Fixes the order inside start(): settings and haptics first, then the recipe, then the game. The
// ROM setting matters here, because without it no game would start anyway and the last check would
// prove nothing.
TEST(InputStart, ARecipeErrorLeavesStartWithTheSettingsApplied) {
    InputRig rig("vorn.inputs=/no/such/recipe.json\nvorn.direct_mouse=0\nvorn.rom=/r.z64");
    EXPECT_THROW(rig.controller.start(), std::runtime_error);
    EXPECT_FALSE(rig.controller.direct_mouse);
    EXPECT_THAT(rig.native.calls, ElementsAreArray({"set_haptics_enabled 1"})) << "no game is started";
}

// The rows sit on the edges of the format. 999999999999999 is still written as an integer while
// 1e15 turns to exponent form, negative zero loses its sign, and 123456789.123456 is rounded from
// fifteen significant digits to fourteen, ending in .12346.
TEST(NumberText, WholeNumbersAsIntegersElseFourteenDigits) {
    struct Case {
        double x;
        const char* text;
    };
    const Case cases[] = {
        {12.0, "12"},
        {-3.0, "-3"},
        {-0.0, "0"},
        {0.5, "0.5"},
        {1e15, "1e+15"},
        {999999999999999.0, "999999999999999"},
        {0.1, "0.1"},
        {123456789.123456, "123456789.12346"},
        {std::numeric_limits<double>::quiet_NaN(), "nan"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
        {1.5e-7, "1.5e-07"},
    };
    // In force until the test ends. A formatter that followed the C locale would write 0.5 as
    // "0,5".
    testing::CommaDecimalLocale comma;  // the C library's locale has no say
    for (const Case& c : cases) {
        EXPECT_EQ(number_text(c.x), c.text) << c.text;
    }
}

}  // namespace
}  // namespace vorn::shell

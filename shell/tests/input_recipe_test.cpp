// Reading input recipes from real files: the accepted document shapes, every
// step member, and the exact errors of broken recipes.
#include "shell/input_recipe.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "shell/tests/support/scratch_folder.h"

namespace vorn::shell {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;

// The ends at which the reader must stop a player number outside 32 bits. 4294967297 is 2^32 + 1,
// so a plain cast would wrap it to player 1; the table expects int32_max instead.
constexpr int32_t int32_max = std::numeric_limits<int32_t>::max();
constexpr int32_t int32_min = std::numeric_limits<int32_t>::min();

// One recipe file and what loading it must leave behind. Steps and error are both checked in each
// case, so a row with an error and an empty list also asserts that nothing was appended before the
// failure.
struct RecipeCase {
    const char* name;
    std::optional<std::string> file;  // absent: the path names no file
    std::vector<ScriptStep> steps;    // read before the error, if any
    std::string error;                // empty: no error
};

// The step expected from the "every member" row. In that row the JSON name "auto" fills
// auto_select, and pointer, hover, ui_swipe and pan carry one element more than is kept here, so
// the row also proves that extra elements are dropped rather than refused.
ScriptStep every_member() {
    return ScriptStep{.field = 12.5,
                      .duration = 3,
                      .key = "start",
                      .when_ui = "menu",
                      .when_token = 264,
                      .pointer = std::array<json, 4>{"mouse", "down", 160, 120.5},
                      .touch = true,
                      .right = true,
                      .auto_select = true,
                      .hover = std::pair(1.0, 2.0),
                      .ui_click = std::pair(3.0, 4.0),
                      .point = std::pair(5.0, 6.0),
                      .ui_swipe = std::array<double, 4>{7, 8, 9, 10},
                      .pan = RecipePan{"up", 11, 12},
                      .buttons = 36864,
                      .x = 0.5,
                      .y = -1,
                      .player = 2};
}

// Each error is only a part of the message, which is why most rows leave out the
// "[json.exception." prefix and the missing file row stops before its temporary path. The members
// of a top-level object come in bytewise name order: "10" sorts before "2", then "B", then "a",
// giving the keys a, b, c, d. A step written as {} stands for one with every member at its
// default. Fractions of a player number are cut towards zero, so -2.7 gives -2.
const RecipeCase recipe_cases[] = {
    {"missing file", std::nullopt, {}, "Cannot open input recipe "},
    {"null", "null", {}, ""},
    {"empty array", " [ ] \n", {}, ""},
    {"empty object", "{}", {}, ""},
    {"object members in bytewise name order",
     R"({"2": {"key": "b"}, "10": {"key": "a"}, "B": {"key": "c"}, "a": {"key": "d"}})",
     {{.key = "a"}, {.key = "b"}, {.key = "c"}, {.key = "d"}},
     ""},
    {"key step keeps the defaults", R"([{"key": "a"}])", {{.key = "a"}}, ""},
    {"every member",
     R"([{"field": 12.5, "duration": 3, "key": "start", "when_ui": "menu", "when_token": 264,
          "pointer": ["mouse", "down", 160, 120.5, "ignored"], "touch": true, "right": true, "auto": true,
          "hover": [1, 2, 3], "ui_click": [3, 4], "point": [5, 6], "ui_swipe": [7, 8, 9, 10, 11],
          "pan": ["up", 11, 12, 13], "buttons": 36864, "x": 0.5, "y": -1, "player": 2, "other": [1]}])",
     {every_member()},
     ""},
    {"pointer values are kept as they are", R"([{"pointer": [7, 7, "a", null]}])",
     {{.pointer = std::array<json, 4>{7, 7, "a", nullptr}}}, ""},
    {"unknown members are ignored", R"([{"comment": "x", "fields": "5"}])", {{}}, ""},
    {"player true", R"([{"player": true}])", {{.player = 1}}, ""},
    {"player false", R"([{"player": false}])", {{.player = 0}}, ""},
    {"player fraction dropped", R"([{"player": 2.7}, {"player": -2.7}])", {{.player = 2}, {.player = -2}}, ""},
    {"player beyond 32 bits stops at the ends",
     R"([{"player": 4294967297}, {"player": 1e30}, {"player": -1e30}, {"player": -9223372036854775808}])",
     {{.player = int32_max}, {.player = int32_max}, {.player = int32_min}, {.player = int32_min}},
     ""},
    {"field as text", R"([{"field": "5"}])", {}, "[json.exception.type_error.302] type must be number, but is string"},
    {"field as boolean", R"([{"field": true}])", {}, "type_error.302] type must be number, but is boolean"},
    {"duration null", R"([{"duration": null}])", {}, "type_error.302] type must be number, but is null"},
    {"key as number", R"([{"key": 1}])", {}, "type_error.302] type must be string, but is number"},
    {"touch as number", R"([{"touch": 1}])", {}, "type_error.302] type must be boolean, but is number"},
    {"player as text", R"([{"player": "1"}])", {}, "type_error.302] type must be number, but is string"},
    {"pan phase as number", R"([{"pan": [0, 1, 2]}])", {}, "type_error.302] type must be string, but is number"},
    {"hover element as text", R"([{"hover": [1, "2"]}])", {}, "type_error.302] type must be number, but is string"},
    {"pointer too short", R"([{"pointer": [1, "down", 10]}])", {}, "out_of_range.401] array index 3 is out of range"},
    {"ui_swipe too short", R"([{"ui_swipe": [1, 2, 3]}])", {}, "out_of_range.401] array index 3 is out of range"},
    {"pan too short", R"([{"pan": ["down", 1]}])", {}, "out_of_range.401] array index 2 is out of range"},
    {"hover not an array", R"([{"hover": "1,2"}])", {}, "type_error.304] cannot use at() with string"},
    {"point as object", R"([{"point": {"0": 1, "1": 2}}])", {}, "type_error.304] cannot use at() with object"},
    {"top-level number", "5", {}, "type_error.306] cannot use value() with number"},
    {"top-level text", R"("steps")", {}, "type_error.306] cannot use value() with string"},
    {"top-level boolean", "true", {}, "type_error.306] cannot use value() with boolean"},
    {"step as array", "[[1]]", {}, "type_error.306] cannot use value() with array"},
    {"step as null", R"({"a": null})", {}, "type_error.306] cannot use value() with null"},
    {"steps before an error stay", R"([{"key": "a"}, {"key": "b"}, 5, {"key": "c"}])",
     {{.key = "a"}, {.key = "b"}},
     "type_error.306] cannot use value() with number"},
    {"number beyond a double", R"([{"field": 1e400}])", {}, "out_of_range.406] number overflow parsing '1e400'"},
    {"empty file", "", {}, "parse_error.101"},
    {"not json", "not json", {}, "parse_error.101"},
    {"text after the document", R"([{"key": "a"}] [])", {}, "parse_error.101"},
    {"comments are not json", "/* steps */ null", {}, "parse_error.101"},
    {"invalid UTF-8 in a string", "[{\"key\": \"\xff\"}]", {}, "parse_error.101"},
};

// Loads each case from a real file and compares the outcome. A text that does not parse yields no
// steps at all, while a member of the wrong type fails only when its step is reached, after the
// earlier ones were appended.
TEST(InputRecipe, FilesToStepsOrErrors) {
    for (const RecipeCase& c : recipe_cases) {
        SCOPED_TRACE(c.name);
        testing::ScratchFolder folder;
        // A case without content gets a path inside a folder made for this round, where no earlier
        // case can have left a file of that name.
        const std::string path =
            c.file ? folder.write("recipe.json", *c.file).string() : (folder.path() / "absent.json").string();
        // Declared outside the try block so that the steps appended before an exception can still
        // be compared after it.
        std::vector<ScriptStep> steps;
        std::string error;
        try {
            load_input_recipe(path, steps);
        } catch (const std::exception& failure) {
            // Caught by the common base class, because a file that cannot be opened raises a
            // std::runtime_error and broken JSON raises the library's own exception type, which
            // does not derive from it.
            error = failure.what();
        }
        // The empty case needs its own comparison: every string contains the empty string, so
        // HasSubstr would let any error pass where none is expected.
        if (c.error.empty())
            EXPECT_EQ(error, "");
        else
            EXPECT_THAT(error, HasSubstr(c.error));
        // Checked after a failure as well. In "steps before an error stay" the number 5 raises the
        // error, so a and b must be there and c, which follows it, must not.
        EXPECT_EQ(steps, c.steps);
    }
}

// Compares the whole message, which the table above cannot do because its paths are known only
// once the folder exists. A folder gets an added reason after the path, and an empty path leaves
// the message ending in its space.
TEST(InputRecipe, UnopenablePathsNameThePath) {
    testing::ScratchFolder folder;
    const std::string absent = (folder.path() / "absent.json").string();
    const std::string at_folder = folder.path().string();
    const struct {
        std::string path;
        std::string error;
    } cases[] = {
        {absent, "Cannot open input recipe " + absent},
        {at_folder, "Cannot open input recipe " + at_folder + ": " + at_folder + " is a folder"},
        {"", "Cannot open input recipe "},
    };
    for (const auto& c : cases) {
        std::vector<ScriptStep> steps;
        try {
            load_input_recipe(c.path, steps);
            // The expectation sits in the handler, so without this line a load that returned
            // normally would go unnoticed. An exception of another type is not caught here and
            // fails the test by leaving it.
            ADD_FAILURE() << "no error for " << c.path;
        } catch (const std::runtime_error& failure) {
            EXPECT_EQ(std::string(failure.what()), c.error);
        }
    }
}

// The loader appends to the caller's vector instead of replacing it: the step held before stays
// first, and the one from the file follows with field 3 and key "a".
TEST(InputRecipe, StepsAreAppendedToThoseAlreadyHeld) {
    testing::ScratchFolder folder;
    std::vector<ScriptStep> steps{{.key = "held"}};
    load_input_recipe(folder.write("recipe.json", R"([{"field": 3, "key": "a"}])").string(), steps);
    EXPECT_EQ(steps, (std::vector<ScriptStep>{{.key = "held"}, {.field = 3, .key = "a"}}));
}

}  // namespace
}  // namespace vorn::shell

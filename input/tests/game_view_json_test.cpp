/*
 * Fixes the exact JSON text produced for a GameView and the number and omission rules of the
 * helpers beneath it. Whole dump() strings are compared, so a missing member, an extra one or a
 * changed number format fails. Keys come out in alphabetical order because nlohmann::json sorts
 * object keys by default, whatever the order of insertion. Optional values that are unset leave no
 * key behind, while plain members are written even at zero, false or empty.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "input/game_view_json.h"

namespace vorn::shell {
namespace {

using vorn::input::GameView;

// Width, height, the ui_ values other than ui_items, and input_active are unset here and have no
// key. The empty item list is still written as [].
TEST(GameViewJson, DefaultViewWritesTheRequiredMembersOnly) {
    EXPECT_EQ(game_view_to_json(GameView{}).dump(),
              R"({"camera_max_x":0,"camera_max_y":0,"camera_min_x":0,"camera_min_y":0,"camera_valid":false,)"
              R"("camera_x":0,"camera_y":0,"cursor_valid":false,"cursor_x":0,"cursor_y":0,"error":"","fields":0,)"
              R"("guest_mode":-1,"message_id":0,"minimap_field":0,"minimap_jumps":0,"paused":false,)"
              R"("pick_required":false,"presented":0,"running":false,"ui_items":[]})");
}

TEST(GameViewJson, FullViewWritesEveryMemberInKeyOrder) {
    GameView view;
    view.fields = 1234;
    view.ui_field = 1230;
    view.cursor_field = 1233;
    view.width = 320;
    view.height = 240;
    view.ui_mode = "game";
    view.ui_token = 3;
    // This is the largest unsigned 32-bit value; passing it through a signed 32-bit integer would
    // change the text.
    view.ui_context = 4294967295.0;
    view.running = true;
    // Being set is what counts: false is written here, while the default view has no input_active
    // key.
    view.input_active = false;
    view.cursor_x = 10.5;
    view.cursor_y = 200;
    view.cursor_divisor = 3;
    view.cursor_valid = true;
    view.camera_valid = true;
    view.camera_x = -12.25;
    view.camera_y = 40;
    view.camera_min_x = -100;
    view.camera_max_x = 100;
    view.camera_max_y = 80;
    view.camera_divisor = 2;
    // Positional order is x0, y0, x1, y1, context, whereas the output sorts x1 ahead of y0.
    view.minimap = {2, 180, 62, 238, 77};
    // The empty last value adds no key, so ui_bounds holds just its four corners.
    view.ui_bounds = {10, 20, 300, 220, std::nullopt};
    // The order is selected, x0, y0, x1, y1, ready.
    view.ui_carousel = {1, 0, 0, 320, 40, true};
    view.ui_items.push_back({.id = 7, .group = 4, .x0 = 20, .y0 = 30, .x1 = 60, .y1 = 50, .columns = 2,
                             .buttons = 32768, .context = 5, .label = 9, .selected = true, .activate = true});
    // Columns, buttons, context and label are unset and vanish from this item, but its false
    // selected and activate flags are still written.
    view.ui_items.push_back({.id = 1, .group = 2, .x0 = 0.5, .y0 = 1, .x1 = 2, .y1 = 3, .horizontal = true});
    view.pick_required = true;
    // The order is x, y, context, buttons, target_type, worker_selected, target_selected. The two
    // flags differ, so swapping them would show.
    view.cursor_pick = {100.5, 80, 5, 16384, 3, false, true};
    view.minimap_jumps = 2;
    view.minimap_field = 1200;
    view.presented = 99;
    view.message_id = -1;
    view.guest_mode = 4;
    view.error = "Runtime failure";
    EXPECT_EQ(
        game_view_to_json(view).dump(),
        R"({"camera_divisor":2,"camera_max_x":100,"camera_max_y":80,"camera_min_x":-100,"camera_min_y":0,)"
        R"("camera_valid":true,"camera_x":-12.25,"camera_y":40,"cursor_divisor":3,"cursor_field":1233,)"
        R"("cursor_pick":{"buttons":16384,"context":5,"target_selected":true,"target_type":3,)"
        R"("worker_selected":false,"x":100.5,"y":80},"cursor_valid":true,"cursor_x":10.5,"cursor_y":200,)"
        R"("error":"Runtime failure","fields":1234,"guest_mode":4,"height":240,"input_active":false,)"
        R"("message_id":-1,"minimap":{"context":77,"x0":2,"x1":62,"y0":180,"y1":238},"minimap_field":1200,)"
        R"("minimap_jumps":2,"paused":false,"pick_required":true,"presented":99,"running":true,)"
        R"("ui_bounds":{"x0":10,"x1":300,"y0":20,"y1":220},)"
        R"("ui_carousel":{"ready":true,"selected":1,"x0":0,"x1":320,"y0":0,"y1":40},"ui_context":4294967295,)"
        R"("ui_field":1230,"ui_items":[{"activate":true,"buttons":32768,"columns":2,"context":5,"group":4,)"
        R"("horizontal":false,"id":7,"label":9,"selected":true,"x0":20,"x1":60,"y0":30,"y1":50},)"
        R"({"activate":false,"group":2,"horizontal":true,"id":1,"selected":false,"x0":0.5,"x1":2,"y0":1,"y1":3}],)"
        R"("ui_mode":"game","ui_token":3,"width":320})");
}

// The limit is exclusive on both sides and lies below 2^53, up to which a double holds whole
// numbers exactly. So 8999999999999999 becomes an integer, while 9e15 stays a float.
TEST(GameViewJson, NumbersAreIntegersOnlyWhenWholeFiniteAndBelow9e15) {
    struct Case {
        double value;
        bool integer;
        const char* text;
    };
    const double infinity = std::numeric_limits<double>::infinity();
    for (const Case& c : {Case{3.0, true, "3"}, Case{-1.0, true, "-1"}, Case{2.5, false, "2.5"},
                          Case{8999999999999999.0, true, "8999999999999999"}, Case{9e15, false, "9e+15"},
                          Case{-9e15, false, "-9e+15"}, Case{std::nan(""), false, "null"},
                          Case{infinity, false, "null"}, Case{-infinity, false, "null"}}) {
        const nlohmann::json number = json_number(c.value);
        // The type is checked apart from the text, since NaN and the infinities stay floats inside
        // the value and turn into null only when dumped, JSON having no notation for them.
        EXPECT_EQ(number.is_number_integer(), c.integer) << c.text;
        EXPECT_EQ(number.is_number_float(), !c.integer) << c.text;
        EXPECT_EQ(number.dump(), c.text);
    }
}

// An empty optional and a null pointer add no key at all, not a null. The 4.0 written as 4 shows
// that put_optional_number follows the same whole-number rule.
TEST(GameViewJson, OptionalAndNullHelpersLeaveAbsentValuesOut) {
    nlohmann::json object = nlohmann::json::object();
    put_optional_number(object, "absent", std::nullopt);
    put_optional_number(object, "whole", 4.0);
    put_if_not_null(object, "null", nullptr);
    put_if_not_null(object, "text", "x");
    EXPECT_EQ(object.dump(), R"({"text":"x","whole":4})");
}

}  // namespace
}  // namespace vorn::shell

// The game view the native interface builds from the last frame fetch's
// copies and the session's counters.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "desktop/session.h"
#include "input/game_view_json.h"
#include "shell/native.h"
#include "support/native_rig.h"

namespace vorn::shell {
namespace {

using testing::NativeRig;

TEST(NativeView, BeforeAnyGame) {
    NativeRig rig;
    const input::GameView view = rig.native->game_view();
    EXPECT_EQ(view.fields, 0);
    EXPECT_FALSE(view.running);
    EXPECT_FALSE(view.paused);
    // Input counts as active before a game runs, because only the pause flags close it.
    EXPECT_EQ(view.input_active, true);
    EXPECT_EQ(view.ui_mode, "unknown");
    EXPECT_EQ(view.ui_token, 0);
    // -1 means that no mode or message is known, which keeps 0 apart as a real value.
    EXPECT_EQ(view.guest_mode, -1);
    EXPECT_EQ(view.message_id, -1);
    EXPECT_EQ(view.width, 0);
    EXPECT_EQ(view.height, 0);
    EXPECT_FALSE(view.minimap);
    EXPECT_FALSE(view.cursor_valid);
    EXPECT_FALSE(view.camera_valid);
    EXPECT_EQ(view.error, "");
    EXPECT_TRUE(view.ui_items.empty());
    // An empty list must be written as an empty array; a JSON value that nothing was added to
    // would be null instead.
    EXPECT_EQ(game_view_to_json(view)["ui_items"], nlohmann::json::array());
}

// The cursor and camera need a frame of exactly 320 x 240, in any mode. The minimap needs that and
// the mode "game", compared in full: "game " with a trailing space does not count.
TEST(NativeView, ShownImageAndModeDecideCursorCameraAndMinimap) {
    struct Case {
        const char* name;
        uint32_t width, height;
        bool frame;
        const char* mode;
        bool valid;    // cursor and camera
        bool minimap;
    };
    const Case cases[] = {
        {"game screen", 320, 240, true, "game", true, true},
        {"640 x 480", 640, 480, true, "game", false, false},
        {"no frame", 320, 240, false, "game", false, false},
        {"menu", 320, 240, true, "menu", true, false},
        {"game-like mode", 320, 240, true, "game ", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NativeRig rig;
        Native& native = *rig.native;
        native.image_width = c.width;
        native.image_height = c.height;
        native.frame_present = c.frame;
        native.guest_ui.mode = c.mode;
        // The reports claim to be valid in every row, so a false result comes from the image or
        // the mode.
        native.minimap_view.cursor_valid = true;
        native.minimap_view.camera_valid = true;
        native.minimap_view.camera_x = 12.5f;
        native.minimap_view.minimap = {.x0 = 2, .y0 = 180, .x1 = 61, .y1 = 237, .context = 99, .valid = 1};
        const input::GameView view = native.game_view();
        EXPECT_EQ(view.cursor_valid, c.valid);
        EXPECT_EQ(view.camera_valid, c.valid);
        EXPECT_EQ(view.camera_x, 12.5);  // copied even when not valid
        // The size is copied even without a frame, so a non-zero width does not prove that an
        // image is shown.
        EXPECT_EQ(view.width, c.width);
        // An assertion, because the optional is dereferenced below.
        ASSERT_EQ(view.minimap.has_value(), c.minimap);
        if (c.minimap) {
            // The guest's bounds are inclusive and the view's are exclusive: 61 becomes 62 and 237
            // becomes 238, while the left and top edges stay.
            EXPECT_EQ(*view.minimap, (input::UiRect{2, 180, 62, 238, 99}));
        }
    }
}

// No frame or image size is set here: the guest's interface state reaches the view without a shown
// image. Nearly every member gets its own value, so a mix-up of two fields of the same type fails.
TEST(NativeView, GuestInterfaceStateIsCopied) {
    NativeRig rig;
    Native& native = *rig.native;
    auto& ui = native.guest_ui;
    ui.mode = "menu";
    ui.token = 5;
    // This is the field of the interface report; it differs from the session's count of 44, and
    // the view keeps the two apart as ui_field and fields.
    ui.field = 40;
    ui.guest_mode = 4;
    ui.message_id = 3;
    ui.context = 0xABCD;
    ui.has_bounds = true;
    ui.bounds = {10, 20, 30, 40};
    // The bounds carry their own context, 7, which ends up inside ui_bounds, while 0xABCD becomes
    // ui_context.
    ui.bounds_context = 7;
    ui.has_carousel = true;
    ui.carousel.selected = 2;
    ui.carousel.ready = true;
    ui.carousel.has_bounds = true;
    ui.carousel.bounds = {1, 2, 3, 4};
    // The view's item has another member order, with the three flags last and as booleans:
    // selected 1, horizontal 0 and activate 1 become true, false, true at the end of the expected
    // item.
    ui.items.push_back({.id = 1, .group = 2, .x0 = 5, .y0 = 6, .x1 = 7, .y1 = 8, .selected = 1, .horizontal = 0,
                        .activate = 1, .columns = 3, .buttons = 0x8000, .context = 9, .label = 11});
    // The view's pick starts with the position and puts the context third, so the expected value
    // below is not in the order written here.
    ui.cursor_pick = {.context = 4, .x = 1.5f, .y = 2.5f, .buttons = 0x4000, .target_type = 6,
                      .worker_selected = true, .target_selected = false, .valid = true};
    desktop::Session::instance().vi_fields = 44;
    const input::GameView view = native.game_view();
    EXPECT_EQ(view.fields, 44);
    EXPECT_EQ(view.ui_mode, "menu");
    EXPECT_EQ(view.ui_token, 5);
    EXPECT_EQ(view.ui_field, 40);
    EXPECT_EQ(view.ui_context, 0xABCD);
    EXPECT_EQ(view.guest_mode, 4);
    EXPECT_EQ(view.message_id, 3);
    EXPECT_EQ(view.ui_bounds, (input::UiRect{10, 20, 30, 40, 7}));
    EXPECT_EQ(view.ui_carousel, (input::UiCarousel{2, 1, 2, 3, 4, true}));
    ASSERT_EQ(view.ui_items.size(), 1u);
    EXPECT_EQ(view.ui_items[0], (input::UiItem{1, 2, 5, 6, 7, 8, 3, 0x8000, 9, 11, true, false, true}));
    EXPECT_TRUE(view.pick_required);
    EXPECT_EQ(view.cursor_pick, (input::CursorPick{1.5, 2.5, 4, 0x4000, 6, true, false}));
}

// Successive views of one interface follow every change of the items, down
// to the sign of a zero.
TEST(NativeView, ItemsFollowEachFetch) {
    using Item = desktop::game::UiItem;
    const Item first{.id = 1, .x0 = 0.0f, .x1 = 8};
    const Item second{.id = 2, .x0 = 12, .x1 = 20, .label = 5};
    Item negative_zero = first;
    // -0.0f == 0.0f is true, so a comparison by value would take this item for the first one and
    // keep the old copy.
    negative_zero.x0 = -0.0f;
    // The sequence covers a repeat, growth, the removal of the front item, a replacement, a change
    // of sign only, an empty list and a refill after it.
    const std::vector<std::vector<Item>> fetches = {
        {first}, {first}, {first, second}, {second}, {first}, {negative_zero}, {}, {second},
    };
    // One rig serves all the fetches, unlike in the table tests, because anything kept from one
    // view to the next is what could go stale.
    NativeRig rig;
    Native& native = *rig.native;
    for (size_t i = 0; i < fetches.size(); ++i) {
        SCOPED_TRACE(i);
        native.guest_ui.items = fetches[i];
        const input::GameView view = native.game_view();
        // A wrong length stops the test here, before the loop indexes both lists.
        ASSERT_EQ(view.ui_items.size(), fetches[i].size());
        for (size_t k = 0; k < view.ui_items.size(); ++k) {
            const input::UiItem& item = view.ui_items[k];
            EXPECT_EQ(item.id, fetches[i][k].id);
            EXPECT_EQ(item.x1, fetches[i][k].x1);
            EXPECT_EQ(item.label, fetches[i][k].label);
            // The sign is compared on its own, since an equality check passes for the two zeros.
            EXPECT_EQ(std::signbit(item.x0), std::signbit(fetches[i][k].x0));
        }
    }
}

}  // namespace
}  // namespace vorn::shell

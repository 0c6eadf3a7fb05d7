// Pointer requests to the guest: each is accepted only against a fresh view
// of the game screen that the user saw.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "desktop/game/host_requests.h"
#include "desktop/session.h"
#include "shell/native.h"
#include "support/native_rig.h"

namespace vorn::shell {
namespace {

using testing::NativeRig;

// The present field in these tests; reports and executions are dated relative to it.
constexpr uint64_t now_field = 100;

// A game screen with a minimap whose inclusive pixel bounds are 2..61 by
// 180..237 and whose region hash is 77.
void show_minimap(NativeRig& rig) {
    rig.show_game_screen(now_field);
    auto& map = rig.native->minimap_view.minimap;
    map.x0 = 2;
    map.y0 = 180;
    map.x1 = 61;
    map.y1 = 237;
    map.context = 77;
    map.valid = 1;
}

// A jump is accepted only if its field and context equal those of the current view and the point
// lies in the half-open range from x0 to x1 + 1, likewise for y. With x1 = 61, 61.99 is still on
// the last column and 62 is off the map.
TEST(NativeRequests, MinimapJumpNeedsTheFreshViewItWasComputedFrom) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        // The context and field are passed as doubles too, so NaN and numbers too large for 32
        // bits, such as 4294967296, must be refused rather than converted.
        double x, y, context, field;
        bool accepted;
    };
    const double f = now_field;
    const Case cases[] = {
        {"inside", 10, 200, 77, f, true},
        {"right edge + 0.99", 61.99, 200, 77, f, true},
        {"right edge + 1", 62, 200, 77, f, false},
        {"left edge", 2, 180, 77, f, true},
        {"left of it", 1.99, 200, 77, f, false},
        {"bottom edge + 1", 10, 238, 77, f, false},
        {"one field older than the view", 10, 200, 77, f - 1, false},
        {"from the future", 10, 200, 77, f + 1, false},
        {"context mismatch", 10, 200, 78, f, false},
        {"context out of range", 10, 200, 4294967296.0, f, false},
        {"NaN point", nan, 200, 77, f, false},
        {"NaN field", 10, 200, 77, nan, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NativeRig rig;
        show_minimap(rig);
        auto& request = desktop::game::minimap_jump_request();
        // The request is global, so a jump accepted in the row before would otherwise still be
        // pending.
        request.pending = false;
        EXPECT_EQ(rig.native->request_minimap_jump(c.x, c.y, c.context, c.field), c.accepted);
        // The return value and the posted request must agree: a refused jump posts nothing.
        EXPECT_EQ(request.pending, c.accepted);
        if (c.accepted) {
            EXPECT_EQ(request.x, c.x);
            EXPECT_EQ(request.region_hash, 77u);
            EXPECT_EQ(request.field, now_field);
        }
    }
}

TEST(NativeRequests, RequestsNeedTheGameScreenWithInputOpen) {
    struct Case {
        const char* name;
        // A plain function pointer is enough here because no row captures anything.
        void (*spoil)(Native&);
    };
    const Case cases[] = {
        {"view 13 fields old", [](Native& n) { n.minimap_view.field = now_field - 13; }},
        {"no frame", [](Native& n) { n.frame_present = false; }},
        {"640 x 480", [](Native& n) { n.image_width = 640, n.image_height = 480; }},
        {"menu", [](Native& n) { n.guest_ui.mode = "menu"; }},
        {"unfocused", [](Native& n) { n.applied_unfocused = true; }},
        {"not running", [](Native&) { desktop::Session::instance().running = false; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NativeRig rig;
        show_minimap(rig);
        const double field = static_cast<double>(rig.native->minimap_view.field);
        // The same jump succeeds first, so the refusal below can only come from what spoil
        // changed.
        ASSERT_TRUE(rig.native->request_minimap_jump(10, 200, 77, field));
        c.spoil(*rig.native);
        // Read again after the change: in the first row the view is now at field 87, and passing
        // 87 makes the request match the view, leaving only its age as a reason for refusal.
        const double spoiled_field = static_cast<double>(rig.native->minimap_view.field);
        EXPECT_FALSE(rig.native->request_minimap_jump(10, 200, 77, spoiled_field));
        EXPECT_FALSE(rig.native->request_direct_cursor(Point{100, 100}, spoiled_field));
        // For the cursor and the pick, false can also mean posted but not yet executed, so only
        // pending shows that the request was refused.
        EXPECT_FALSE(desktop::game::direct_cursor_request().pending);
        EXPECT_FALSE(rig.native->request_cursor_pick(Point{100, 100}, spoiled_field));
        EXPECT_FALSE(desktop::game::cursor_pick_request().pending);
    }
}

// The return value tells whether a cursor request was executed recently, not whether this one was
// accepted; the first call returns false although it posts.
TEST(NativeRequests, DirectCursorInsideTheImageIsPostedAndReportsExecution) {
    NativeRig rig;
    rig.show_game_screen(now_field);
    auto& request = desktop::game::direct_cursor_request();
    // Posted, not yet executed.
    EXPECT_FALSE(rig.native->request_direct_cursor(Point{100.5, 50}, now_field));
    EXPECT_TRUE(request.pending);
    EXPECT_EQ(request.x, 100.5);
    // Executed in this field (applied = field + 1).
    request.applied_field = now_field + 1;
    // The point differs from the one executed, yet the call returns true: the answer rests on
    // applied_field, not on the position.
    EXPECT_TRUE(rig.native->request_direct_cursor(Point{101, 50}, now_field));
    EXPECT_TRUE(rig.native->direct_cursor_active);
    // Outside the 320 x 240 image: refused and withdrawn.
    EXPECT_FALSE(rig.native->request_direct_cursor(Point{320, 100}, now_field));
    EXPECT_FALSE(request.pending);
    // Zero stands for not executed, which is why an execution is stored as its field plus one.
    EXPECT_EQ(request.applied_field.load(), 0u);
    EXPECT_FALSE(rig.native->direct_cursor_active);
    EXPECT_FALSE(rig.native->request_direct_cursor(std::nullopt, now_field));
}

// The guest's side is played by hand: the test clears pending and sets applied_field as if the
// pick had run some fields ago. Up to 12 fields the same pick counts as done and returns true; at
// 13 it is posted again and returns false.
TEST(NativeRequests, RepeatedPickIsPostedAgainOnlyWhenNotExecutedRecently) {
    struct Case {
        uint64_t executed_fields_ago;
        bool reposted;
    };
    for (const Case c : {Case{5, false}, Case{12, false}, Case{13, true}}) {
        SCOPED_TRACE(c.executed_fields_ago);
        NativeRig rig;
        rig.show_game_screen(now_field);
        auto& request = desktop::game::cursor_pick_request();
        request.applied_field = 0;
        EXPECT_FALSE(rig.native->request_cursor_pick(Point{10.25, 20.5}, now_field));
        EXPECT_TRUE(request.pending);
        // Picks are stored in half pixels: 10.25 * 2 = 20.5 becomes 21, and 20.5 * 2 = 41.
        EXPECT_EQ(request.x, 21);  // 20.5 rounds away from zero
        EXPECT_EQ(request.y, 41);
        request.pending = false;
        // Execution 12 fields ago gives 100 - 12 + 1 = 89, and 13 fields ago gives 88.
        request.applied_field = now_field - c.executed_fields_ago + 1;
        EXPECT_EQ(rig.native->request_cursor_pick(Point{10.25, 20.5}, now_field), !c.reposted);
        EXPECT_EQ(request.pending, c.reposted);
    }
}

TEST(NativeRequests, PickIsClampedToTheCameraLimits) {
    NativeRig rig;
    rig.show_game_screen(now_field);
    rig.native->minimap_view.camera_max_x = 50;
    rig.native->minimap_view.camera_min_y = 30;
    // The limits are in whole pixels and the result in half pixels: x 300 is lowered to 50 and
    // stored as 100, y 1 is raised to 30 and stored as 60.
    rig.native->request_cursor_pick(Point{300, 1}, now_field);
    EXPECT_EQ(desktop::game::cursor_pick_request().x, 100);
    EXPECT_EQ(desktop::game::cursor_pick_request().y, 60);
}

}  // namespace
}  // namespace vorn::shell

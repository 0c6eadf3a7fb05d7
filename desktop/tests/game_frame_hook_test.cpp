// The frame hook: host requests run on the game thread, the minimap jump and
// the cursor-pick state.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "desktop/game/annotation_state.h"
#include "desktop/game/live_guest.h"
#include "desktop/game/host_requests.h"
#include "desktop/game/ui_hooks.h"
#include "desktop/tests/game_scene.h"
#include "testing/kit/guest_test_kit.h"

namespace vorn::desktop::game {
namespace {

using testing::live_scene;
namespace rv = revision;

// The handlers below append here, so one vector shows both which of them ran and in what order.
// SetUp empties it before each test.
std::vector<std::string> calls;
std::vector<MinimapJumpTarget> jump_targets;
std::vector<int32_t> jump_divisors;

void pick_handler(uint8_t*, vrt_context*) { calls.push_back("pick"); }
void cursor_handler(uint8_t*, vrt_context*) { calls.push_back("cursor"); }
void jump_handler(uint8_t*, vrt_context*, const MinimapJumpTarget* target, int32_t divisor) {
    calls.push_back("jump");
    jump_targets.push_back(*target);
    jump_divisors.push_back(divisor);
}

// Word-aligned KSEG0 addresses, so the pointer checks of the hook accept them as objects. The
// tests derive bad pointers from them, such as mine + 2.
constexpr uint32_t worker = 0x80210000;
constexpr uint32_t mine = 0x80210200;
constexpr uint32_t neutral = 0x80210400;
constexpr uint32_t enemy = 0x80210600;
constexpr uint16_t worker_type = 12;
constexpr uint16_t mine_type = 40;

class FrameHook : public vorn::testing::GuestTest {
protected:
    // Handlers and the jump request outlive a single test, so they are cleared here; otherwise a
    // handler or a pending jump left by one test would act in the next.
    void SetUp() override {
        reset_annotation_state();
        calls.clear();
        jump_targets.clear();
        jump_divisors.clear();
        set_cursor_pick_handler(nullptr);
        set_direct_cursor_handler(nullptr);
        set_minimap_jump_handler(nullptr);
        MinimapJumpRequest& request = minimap_jump_request();
        std::lock_guard lock(request.mutex);
        request.pending = false;
    }

    // Fills the request as the host side does, with the mutex held for the whole update, so that
    // pending never becomes visible with half-written fields. The lock ends on return, before the
    // test calls frame_hook.
    void post_jump(double x, double y, uint32_t hash, uint64_t field = 77) {
        MinimapJumpRequest& request = minimap_jump_request();
        std::lock_guard lock(request.mutex);
        request.x = x;
        request.y = y;
        request.region_hash = hash;
        request.field = field;
        request.pending = true;
    }
    bool jump_pending() {
        MinimapJumpRequest& request = minimap_jump_request();
        std::lock_guard lock(request.mutex);
        return request.pending;
    }
    // Hashes the minimap as guest memory holds it now, so call it after scene.minimap(); a hash
    // taken before a change to the region would count as stale.
    uint32_t current_region() { return region_hash(LiveGuest(rdram)); }

    // A player (owner 3) with a worker selected, a mine of their own (which the
    // B button acts on), a neutral and an enemy object of that type.
    void pick_scene() {
        // Running this again restores the screen mode, cursor, owner, selection and type flags,
        // which lets the table tests call it once per case. It does not clear the overlay, block,
        // build or modal flags.
        scene.in_game();
        scene.s16(rv::cursor_x, 300);
        scene.s16(rv::cursor_y, 101);
        scene.u32(rv::camera_x, 0xAAAA);
        scene.u32(rv::camera_y, 0xBBBB);
        scene.object(worker, 3, worker_type);
        scene.object(mine, 3, mine_type);
        scene.object(neutral, 11, mine_type);
        scene.object(enemy, 4, mine_type);
        scene.type_flags(worker_type, 0, rv::type_flag_worker);
        scene.type_flags(mine_type, rv::type_flag_b_button, 0);
        scene.selection(3, {worker, mine});
    }
    // Runs one frame with v0 in r2, where phase 1 finds the picked object's address, then takes
    // the annotations that this frame left.
    CursorPickState pick(uint32_t phase, uint32_t v0 = 0) {
        ctx.r2 = v0;
        frame_hook(rdram, &ctx, phase);
        return take_ui_annotations().cursor_pick;
    }

    testing::GuestScene scene = live_scene(rdram);
};

TEST_F(FrameHook, PhaseZeroRunsThePickThenTheCursorHandler) {
    set_cursor_pick_handler(pick_handler);
    set_direct_cursor_handler(cursor_handler);
    // Phase 1 comes first to show that installed handlers stay silent there; the two entries
    // checked below can then only come from the phase 0 call.
    frame_hook(rdram, &ctx, 1);
    EXPECT_TRUE(calls.empty());
    frame_hook(rdram, &ctx, 0);
    EXPECT_EQ(calls, (std::vector<std::string>{"pick", "cursor"}));
}

// First case: x is 50 - 10 - 10 = cell 30, times 32 is 960; y is 170 - 150 - 8 = cell 12, times 32
// is 384. In the last case the cells come to 70 and 72, and both are clamped to 63, giving 63 * 32
// = 2016.
TEST_F(FrameHook, MinimapJumpTargets) {
    // Minimap (10, 150)-(90, 230), 64 x 64 cells of 32, offsets a = 10, b = 8.
    struct Case {
        double x, y;
        int32_t target_x, target_y;
    };
    const Case cases[] = {
        {50.7, 170.2, 960, 384},
        {12, 150, 0, 0},        // left of the offset: clamped to the first cell
        {90.9, 230.5, 2016, 2016},  // the last pixel row and column still count
    };
    scene.minimap();
    set_minimap_jump_handler(jump_handler);
    for (const Case& c : cases) {
        post_jump(c.x, c.y, current_region(), 91);
        frame_hook(rdram, &ctx, 0);
    }
    // Must stop the test on a mismatch, because the loop below indexes the recorded vectors by
    // case number.
    ASSERT_EQ(jump_targets.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(jump_targets[i].x, cases[i].target_x) << i;
        EXPECT_EQ(jump_targets[i].y, cases[i].target_y) << i;
        EXPECT_EQ(jump_targets[i].field, 91u);
        EXPECT_EQ(jump_divisors[i], 4);
    }
}

// A request that fails a check is dropped, not kept, so it can't fire later when the minimap is
// valid again. x = 9.9 lies just left of x0 = 10, and y = 231 is past the last row, while 230.5 is
// still accepted in the test above. NaN and infinity have to be refused before any conversion to
// an integer, which C++ leaves undefined for them.
TEST_F(FrameHook, MinimapRequestsThatCannotRunAreConsumed) {
    struct Case {
        const char* name;
        double x, y;
        bool stale_hash;
        bool hidden_minimap;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {"stale region hash", 50, 170, true, false},
        {"minimap hidden", 50, 170, false, true},
        {"left of the minimap", 9.9, 170, false, false},
        {"below the minimap", 50, 231, false, false},
        {"not a number", nan, 170, false, false},
        {"infinite", 50, std::numeric_limits<double>::infinity(), false, false},
    };
    set_minimap_jump_handler(jump_handler);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scene.minimap();
        // Flipping the lowest bit guarantees a hash that differs from the current one. The hash is
        // taken before the minimap is hidden, so it belongs to the visible region.
        const uint32_t hash = current_region() ^ (c.stale_hash ? 1u : 0u);
        if (c.hidden_minimap) {
            scene.u8(rv::minimap_shown, 0);
        }
        post_jump(c.x, c.y, hash);
        frame_hook(rdram, &ctx, 0);
        EXPECT_FALSE(jump_pending());
        EXPECT_TRUE(calls.empty());
    }
}

// Unlike a request that fails its checks, one that finds no handler or the wrong phase stays
// pending and runs exactly once when both are right.
TEST_F(FrameHook, MinimapRequestWaitsForAHandlerAndPhaseZero) {
    scene.minimap();
    post_jump(50, 170, current_region());
    frame_hook(rdram, &ctx, 0);  // no handler installed
    EXPECT_TRUE(jump_pending());
    set_minimap_jump_handler(jump_handler);
    frame_hook(rdram, &ctx, 1);
    EXPECT_TRUE(jump_pending());
    frame_hook(rdram, &ctx, 0);
    EXPECT_FALSE(jump_pending());
    EXPECT_EQ(calls, std::vector<std::string>{"jump"});
}

TEST_F(FrameHook, CursorPickWithoutTarget) {
    pick_scene();
    const CursorPickState state = pick(0, mine);  // v0 counts in phase 1 only
    EXPECT_TRUE(state.valid);
    EXPECT_EQ(state.context, selection_hash(LiveGuest(rdram)));
    // Guest cursor positions are halved as floats: 300 gives 150 and 101 gives 50.5, so the half
    // pixel survives.
    EXPECT_EQ(state.x, 150.0f);
    EXPECT_EQ(state.y, 50.5f);
    EXPECT_EQ(state.check_a, 0xAAAAu);
    EXPECT_EQ(state.check_b, 0xBBBBu);
    EXPECT_EQ(state.target_type, -1);
    EXPECT_EQ(state.buttons, 0x8000u);
    EXPECT_TRUE(state.worker_selected);
    EXPECT_FALSE(state.target_selected);
}

// The answer is 0x4000 only when a worker is selected, the target's type carries the B flag and
// its owner is the player or 11. An enemy mine, or the worker's own type without that flag, falls
// back to 0x8000. target_selected is separate: it follows the object's address, so the neutral
// mine of the same type is not selected.
TEST_F(FrameHook, CursorPickTargets) {
    struct Case {
        const char* name;
        uint32_t target;
        bool worker;  // a worker is among the selection
        uint32_t buttons;
        bool target_selected;
    };
    const Case cases[] = {
        {"own selected mine", mine, true, 0x4000, true},
        {"neutral mine", neutral, true, 0x4000, false},
        {"enemy mine", enemy, true, 0x8000, false},
        {"no worker selected", mine, false, 0x8000, true},
        {"worker itself", worker, true, 0x8000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pick_scene();
        if (!c.worker) {
            // Takes the worker flag from the type and leaves the selection alone, so the mine
            // still counts as selected. pick_scene sets the flag again for the next case.
            scene.type_flags(worker_type, 0, 0);
        }
        const CursorPickState state = pick(1, c.target);
        EXPECT_TRUE(state.valid);
        EXPECT_EQ(state.worker_selected, c.worker);
        EXPECT_EQ(state.buttons, c.buttons);
        EXPECT_EQ(state.target_selected, c.target_selected);
        EXPECT_EQ(state.target_type, c.target == worker ? worker_type : mine_type);
    }
}

TEST_F(FrameHook, CursorPickIsAllZeroWhenAnyTestFails) {
    struct Case {
        const char* name;
        uint32_t phase;
        uint32_t v0;
        std::function<void()> spoil;
    };
    // 0x807FFEEC leaves only 0x114 bytes before the end of RAM at 0x80800000, 4 fewer than the
    // last good address, 0x807FFEE8. The selection has 18 slots, so a count of 19 is one too many,
    // and x = 640 is one past the last column.
    const Case cases[] = {
        {"phase 2", 2, 0, [] {}},
        {"unaligned target", 1, mine + 2, [] {}},
        {"target past its bound", 1, 0x807FFEEC, [] {}},
        {"target outside KSEG0", 1, 0x00210000, [] {}},
        {"menus", 0, 0, [&] { scene.u16(rv::screen_mode, 4); }},
        {"overlay", 0, 0, [&] { scene.u8(rv::overlay_flag, 1); }},
        {"pick blocked", 0, 0, [&] { scene.u8(rv::pick_block_flag, 1); }},
        {"build menu", 0, 0, [&] { scene.u8(rv::build_flag, 1); }},
        {"modal", 0, 0, [&] { scene.u16(rv::modal_flag, 1); }},
        {"19 selected", 0, 0, [&] { scene.u8(rv::selection_count, 19); }},
        {"owner 12", 0, 0, [&] { scene.u32(rv::player_owner, 12); }},
        {"cursor right of the screen", 0, 0, [&] { scene.s16(rv::cursor_x, 640); }},
        {"cursor above the screen", 0, 0, [&] { scene.s16(rv::cursor_y, -1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset_annotation_state();
        vorn::testing::reset_context(ctx);
        // pick_scene leaves these flags alone, so a flag set by the previous case would make the
        // valid baseline below fail.
        for (uint32_t flag : {rv::overlay_flag, rv::pick_block_flag, rv::build_flag}) {
            scene.u8(flag, 0);
        }
        scene.u16(rv::modal_flag, 0);
        pick_scene();
        // Proves that the scene is good before it is spoiled, so the zero state afterwards is due
        // to this case alone.
        ASSERT_TRUE(pick(0).valid);
        c.spoil();
        EXPECT_EQ(pick(c.phase, c.v0), CursorPickState{});
    }
}

TEST_F(FrameHook, BadSelectionPointersAreSkipped) {
    pick_scene();
    // A worker reached only through pointers that fail the checks.
    scene.selection(3, {worker, 0x807FFEEC, worker + 1, 0x00210000});
    // The first pointer is good, so its type must lose the worker flag; otherwise it would count
    // as a worker by itself.
    scene.type_flags(worker_type, 0, 0);
    EXPECT_FALSE(pick(0).worker_selected);
    constexpr uint16_t far_worker_type = 200;
    scene.object(0x807FFEE8, 3, far_worker_type);
    scene.type_flags(far_worker_type, 0, rv::type_flag_worker);
    // The selection count is still 4, yet slot 17 is found, so the search for a worker goes
    // through the slots without stopping at the count.
    scene.u32(rv::selected_objects + 4 * 17, 0x807FFEE8);  // the last slot is good
    EXPECT_TRUE(pick(0).worker_selected);
    // Slot 17 still points at a worker, but a bad first-selected pointer alone is enough to report
    // none.
    scene.u32(rv::first_selected, worker + 2);  // first-selected pointer unaligned
    EXPECT_FALSE(pick(0).worker_selected);
}

}  // namespace
}  // namespace vorn::desktop::game

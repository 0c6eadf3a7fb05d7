#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "desktop/module_loader.h"
#include "desktop/request_handlers.h"
#include "desktop/session.h"
#include "desktop/tests/fake_module/fake_modules.h"
#include "testing/kit/guest_test_kit.h"

namespace vorn::desktop {
namespace {

using vorn::desktop::testing::fake_module;

// The stand-in module's pointer function records its arguments there.
struct PointerCalls {
    // A running total for as long as the module stays loaded, so tests compare the difference
    // between two readings.
    int calls;
    int64_t x;
    int64_t y;
};

// RTLD_NOLOAD succeeds only if the module is already loaded, so this reads the counters of the
// instance the handlers call. The values are copied out before dlclose gives back the extra
// reference.
PointerCalls pointer_calls() {
    void* library = dlopen(fake_module("good").c_str(), RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE(library, nullptr);
    PointerCalls calls{*static_cast<int*>(dlsym(library, "fake_module_calls")),
                       *static_cast<int64_t*>(dlsym(library, "fake_module_last_x")),
                       *static_cast<int64_t*>(dlsym(library, "fake_module_last_y"))};
    dlclose(library);
    return calls;
}

// A cursor setter that records its arguments and scrambles every register.
int setter_calls = 0;
uint64_t setter_r4 = 0;
uint64_t setter_r5 = 0;
// The arguments must be saved before the memset. The scrambling makes a handler that fails to
// restore the context fail context_unchanged.
void test_cursor_setter(uint8_t*, vrt_context* ctx) {
    ++setter_calls;
    setter_r4 = ctx->r4;
    setter_r5 = ctx->r5;
    std::memset(ctx, 0x5A, sizeof *ctx);
}

class RequestHandlers : public vorn::testing::GuestTest {
protected:
    void SetUp() override {
        setenv("VORN_GAME_MODULE", fake_module("good").c_str(), 1);
        setenv("VORN_TEST_MODULE_SHA1", game::expected_rom_sha1().c_str(), 1);
        game::load_module("");
        set_cursor_setter(test_cursor_setter);
        session.running = true;
        session.paused_mirror = false;
        // The present field for the tests below: the age of a request is 100 minus its own field.
        session.vi_fields = 100;
        // The game's in-game screen with its code in place.
        vrt::write_u16(rdram, 0x800A5AB4, 3);
        vrt::write_u32(rdram, 0x8001AE94, 0x27BDFFD8);
        vrt::write_u32(rdram, 0x80037FE0, 0x00042400);
        vrt::write_u32(rdram, 0x80037FE4, 0x00042403);
        // Gives each register its own value, so a lost or swapped one shows up. The product wraps
        // from 16 on, but the factor is odd, so all 32 values stay distinct.
        for (int i = 0; i < 32; ++i) {
            vorn::testing::gpr(ctx, i) = 0x1111111111111111ull * static_cast<uint64_t>(i);
        }
        // Must come after the registers are filled, since context_unchanged compares every byte
        // with this copy.
        std::memcpy(&before, &ctx, sizeof ctx);
    }
    template <typename Position>
    static void post(game::CursorRequest<Position>& request, Position x, Position y, uint64_t field) {
        // Coordinates, field and pending flag change under one lock, so a reader holding it sees a
        // whole request.
        std::lock_guard lock(request.mutex);
        request.x = x;
        request.y = y;
        request.field = field;
        request.pending = true;
    }
    void post_pick(int32_t x, int32_t y, uint64_t field) { post(game::cursor_pick_request(), x, y, field); }
    void post_cursor(double x, double y, uint64_t field) { post(game::direct_cursor_request(), x, y, field); }
    bool context_unchanged() const { return std::memcmp(&before, &ctx, sizeof ctx) == 0; }

    Session& session = Session::instance();
    vrt_context before{};
};

// A request may be at most 12 fields old: 88 still runs at field 100, 87 does not, and 101 lies in
// the future and is refused. A request that runs records field 101, one past the present.
TEST_F(RequestHandlers, CursorPickAgeRule) {
    struct Case {
        uint64_t request_field;
        bool runs;
    };
    const std::vector<Case> cases = {{100, true}, {88, true}, {87, false}, {101, false}};
    for (const Case& c : cases) {
        const int calls = pointer_calls().calls;
        // Without the reset, a refused case would still show the 101 of an earlier one.
        game::cursor_pick_request().applied_field = 0;
        post_pick(-24, 37, c.request_field);
        run_cursor_pick(rdram, &ctx);
        EXPECT_FALSE(game::cursor_pick_request().pending);
        EXPECT_TRUE(context_unchanged());
        EXPECT_EQ(pointer_calls().calls - calls, c.runs ? 1 : 0) << c.request_field;
        EXPECT_EQ(game::cursor_pick_request().applied_field.load(), c.runs ? 101u : 0u);
    }
    EXPECT_EQ(pointer_calls().x, -24);  // sign-extended into a0
    EXPECT_EQ(pointer_calls().y, 37);
}

TEST_F(RequestHandlers, CursorRequestsNeedTheInGameState) {
    struct Gate {
        uint32_t address;
        int width;
        uint32_t value;
    };
    // Each row puts one guest value out of its in-game state; the width is in bits.
    const std::vector<Gate> gates = {
        {0x800A5AB4, 16, 4}, {0x800AFEFC, 8, 1},  {0x800A5B0E, 8, 1},          {0x800F0C20, 16, 1},
        {0x800C6A64, 8, 1},  {0x800FD038, 8, 1},  {0x8001AE94, 32, 0},
    };
    for (const Gate& gate : gates) {
        uint8_t saved[4];
        // Saves the whole aligned word, so one restore fits all widths: 0x800A5B0E lies in the
        // word at 0x800A5B0C.
        std::memcpy(saved, vrt::guest_pointer(rdram, gate.address & ~3u), 4);
        if (gate.width == 8) {
            vrt::write_u8(rdram, gate.address, static_cast<uint8_t>(gate.value));
        } else if (gate.width == 16) {
            vrt::write_u16(rdram, gate.address, static_cast<uint16_t>(gate.value));
        } else {
            vrt::write_u32(rdram, gate.address, gate.value);
        }
        const int calls = pointer_calls().calls;
        // Age 0 and valid coordinates, so only the spoiled value can refuse the request.
        post_pick(1, 2, 100);
        run_cursor_pick(rdram, &ctx);
        post_cursor(10, 10, 100);
        run_direct_cursor(rdram, &ctx);
        EXPECT_EQ(pointer_calls().calls, calls) << std::hex << gate.address;
        EXPECT_EQ(setter_calls, 0) << std::hex << gate.address;
        // Without this, later rows would be refused because of this one.
        std::memcpy(vrt::guest_pointer(rdram, gate.address & ~3u), saved, 4);
    }
    // The cursor setter's own code words matter to the direct move only.
    vrt::write_u32(rdram, 0x80037FE4, 0);
    post_cursor(10, 10, 100);
    run_direct_cursor(rdram, &ctx);
    EXPECT_EQ(setter_calls, 0);
    EXPECT_FALSE(game::direct_cursor_request().pending);
    // A pick does not use the setter, so the same changed word must not stop it.
    const int calls = pointer_calls().calls;
    post_pick(1, 2, 100);
    run_cursor_pick(rdram, &ctx);
    EXPECT_EQ(pointer_calls().calls, calls + 1);
}

// Positions on a 320 x 240 screen are doubled, rounded and held to the last pixel: 10.25 gives
// 20.5 and then 21, while 319.9 gives 639.8, which would round to 640 and is held at 639. The
// limits 320 and 240 themselves are refused.
TEST_F(RequestHandlers, DirectCursorRangeAndRounding) {
    struct Case {
        double x;
        double y;
        bool runs;
        uint64_t r4;
        uint64_t r5;
    };
    // Comparisons with NaN are false, so a check that only looks for values too small or too large
    // would let it pass.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<Case> cases = {
        {319.9, 239.9, true, 639, 479}, {0, 0, true, 0, 0},     {10.25, 3.75, true, 21, 8},
        {320, 10, false, 0, 0},         {10, 240, false, 0, 0}, {-0.1, 10, false, 0, 0},
        {nan, 10, false, 0, 0},         {10, INFINITY, false, 0, 0},
    };
    for (const Case& c : cases) {
        setter_calls = 0;
        game::direct_cursor_request().applied_field = 0;
        // Five fields old, well within the age limit.
        post_cursor(c.x, c.y, 95);
        run_direct_cursor(rdram, &ctx);
        EXPECT_TRUE(context_unchanged());
        ASSERT_EQ(setter_calls, c.runs ? 1 : 0) << c.x << "," << c.y;
        EXPECT_EQ(game::direct_cursor_request().applied_field.load(), c.runs ? 101u : 0u);
        if (c.runs) {
            EXPECT_EQ(setter_r4, c.r4);
            EXPECT_EQ(setter_r5, c.r5);
        }
    }
}

TEST_F(RequestHandlers, NothingRunsWhilePausedOrStopped) {
    for (int state = 0; state < 2; ++state) {
        // Round 0 is paused but running, round 1 is stopped but not paused, so each cause is
        // tested alone. The requests must still be used up, or they would fire late after a
        // resume.
        session.paused_mirror = state == 0;
        session.running = state != 0 ? false : true;
        const int calls = pointer_calls().calls;
        post_pick(1, 2, 100);
        run_cursor_pick(rdram, &ctx);
        post_cursor(10, 10, 100);
        run_direct_cursor(rdram, &ctx);
        const game::MinimapJumpTarget target{16, 32, 100};
        run_minimap_jump(rdram, &ctx, &target, 64);
        EXPECT_EQ(pointer_calls().calls, calls);
        EXPECT_EQ(setter_calls, 0);
        EXPECT_EQ(session.minimap_jumps.load(), 0u);
        EXPECT_FALSE(game::cursor_pick_request().pending);
        EXPECT_FALSE(game::direct_cursor_request().pending);
    }
}

// Jumps follow the same age limits as picks, 88 to 100 here. The target is passed in directly, so
// there is no pending flag to check, and the jump counter rises only for a target that runs.
TEST_F(RequestHandlers, MinimapJumpCallsThePointerFunctionAndCounts) {
    struct Case {
        uint64_t field;
        bool runs;
    };
    for (const Case& c : std::vector<Case>{{101, false}, {87, false}, {88, true}, {100, true}}) {
        const uint64_t jumps = session.minimap_jumps.load();
        const game::MinimapJumpTarget target{-16, 0x7FF0, c.field};
        run_minimap_jump(rdram, &ctx, &target, 64);
        EXPECT_TRUE(context_unchanged());
        EXPECT_EQ(session.minimap_jumps.load() - jumps, c.runs ? 1u : 0u) << c.field;
    }
    EXPECT_EQ(session.minimap_field.load(), 100u);
    // The negative value must arrive sign-extended to 64 bits.
    EXPECT_EQ(pointer_calls().x, -16);
    EXPECT_EQ(pointer_calls().y, 0x7FF0);
}

}  // namespace
}  // namespace vorn::desktop

// When the game runs and input reaches it, the long rumble, and the game
// image rectangle.
#include <gtest/gtest.h>

#include <mutex>

#include "desktop/game/host_requests.h"
#include "desktop/session.h"
#include "shell/native.h"
#include "support/native_rig.h"

namespace vorn::shell {
namespace {

using testing::NativeRig;

// Fills both controller records and posts all three requests as executed.
void fill_input() {
    auto& session = desktop::Session::instance();
    for (auto& port : session.controllers) {
        port.buttons = 0x8000;
        port.stick_x = 0.5f;
        port.stick_y = 0.5f;
    }
    auto& jump = desktop::game::minimap_jump_request();
    jump.pending = true;
    auto& cursor = desktop::game::direct_cursor_request();
    cursor.pending = true;
    cursor.applied_field = 7;
    auto& pick = desktop::game::cursor_pick_request();
    pick.pending = true;
    pick.applied_field = 7;
}

bool input_untouched() {
    const auto& session = desktop::Session::instance();
    bool all = true;
    for (const auto& port : session.controllers) {
        all = all && port.buttons == 0x8000 && port.stick_x == 0.5f && port.stick_y == 0.5f;
    }
    return all && desktop::game::minimap_jump_request().pending && desktop::game::direct_cursor_request().pending &&
           desktop::game::direct_cursor_request().applied_field == 7 && desktop::game::cursor_pick_request().pending &&
           desktop::game::cursor_pick_request().applied_field == 7;
}

bool input_cleared() {
    const auto& session = desktop::Session::instance();
    bool all = true;
    for (const auto& port : session.controllers) {
        all = all && port.buttons == 0 && port.stick_x == 0.0f && port.stick_y == 0.0f;
    }
    return all && !desktop::game::minimap_jump_request().pending && !desktop::game::direct_cursor_request().pending &&
           desktop::game::direct_cursor_request().applied_field == 0 && !desktop::game::cursor_pick_request().pending &&
           desktop::game::cursor_pick_request().applied_field == 0;
}

TEST(NativePause, ApplyPauseTruthTable) {
    struct Case {
        bool user_paused, unfocused, minimized, probe, in_game;
        bool session_paused, closed;
    };
    const Case cases[] = {
        {false, false, false, false, false, false, false},
        {true, false, false, false, false, true, true},
        {false, false, true, false, false, true, true},
        {false, false, true, true, true, true, true},
        // Losing the focus pauses only during play; input closes either way.
        {false, true, false, false, true, true, true},
        {false, true, false, false, false, false, true},
        // The background input probe keeps the game and its input going.
        {false, true, false, true, true, false, false},
        {false, true, false, true, false, false, false},
        {true, true, false, true, true, true, true},
    };
    auto& session = desktop::Session::instance();
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "user " << c.user_paused << " unfocused " << c.unfocused << " minimized "
                                          << c.minimized << " probe " << c.probe << " in game " << c.in_game);
        NativeRig rig;
        Native& native = *rig.native;
        session.set_user_paused(false);
        fill_input();
        native.user_paused = c.user_paused;
        native.unfocused = c.unfocused;
        native.minimized = c.minimized;
        native.input_probe = c.probe;
        native.guest_in_game = c.in_game;
        native.image_rect_valid = true;
        native.apply_pause();
        EXPECT_EQ(session.user_paused_mirror.load(), c.session_paused);
        EXPECT_EQ(native.input_closed(), c.closed);
        EXPECT_TRUE(c.closed ? input_cleared() : input_untouched());
        EXPECT_EQ(native.image_rect_valid, !(c.user_paused || c.unfocused || c.minimized));
        EXPECT_EQ(native.game_view().input_active, !c.closed && !c.session_paused);
    }
}

TEST(NativePause, LifecycleEventsPauseAndRestore) {
    NativeRig rig;
    Native& native = *rig.native;
    auto& session = desktop::Session::instance();
    native.guest_in_game = true;
    const struct {
        int32_t event;
        bool paused;
    } steps[] = {{0, true}, {1, false}, {2, true}, {7, true}, {3, false}};
    for (const auto& step : steps) {
        native.lifecycle_event(step.event);
        EXPECT_EQ(session.paused_mirror.load(), step.paused) << "event " << step.event;
    }
    native.set_paused(true);
    native.lifecycle_event(2);
    native.lifecycle_event(3);
    EXPECT_TRUE(session.paused_mirror.load()) << "restoring keeps the user pause";
}

TEST(NativePause, RumbleRenewsEveryFourSecondsAndStopsWithTheMotor) {
    NativeRig rig;
    Native& native = *rig.native;
    auto& session = desktop::Session::instance();
    session.running = true;
    session.rumble_on = true;
    std::vector<int64_t> pulse_times;
    constexpr int64_t frame_ns = 16666667;
    for (int64_t t = 0; t <= 10000000000; t += frame_ns) {
        NativeRig::now_ns = t;
        const size_t before = NativeRig::pulses.size();
        native.update_rumble();
        if (NativeRig::pulses.size() != before) {
            EXPECT_EQ(NativeRig::pulses.back(), (std::pair<int, int>{5000, 200}));
            pulse_times.push_back(t);
        }
        native.pulse_haptics(30, 100);  // quiet while the long rumble runs
    }
    ASSERT_EQ(pulse_times.size(), 3u);
    EXPECT_EQ(pulse_times[0], 0);
    EXPECT_NEAR(pulse_times[1], 4000000000, frame_ns);
    EXPECT_NEAR(pulse_times[2], 8000000000, 2 * frame_ns);
    session.rumble_on = false;
    native.update_rumble();
    EXPECT_EQ(NativeRig::pulses.back(), (std::pair<int, int>{0, 200}));
    EXPECT_EQ(NativeRig::pulses.size(), 4u);
    native.update_rumble();
    EXPECT_EQ(NativeRig::pulses.size(), 4u);

    // Losing the focus stops it too.
    session.rumble_on = true;
    native.update_rumble();
    native.lifecycle_event(0);
    EXPECT_EQ(NativeRig::pulses.back(), (std::pair<int, int>{0, 200}));
    EXPECT_FALSE(native.long_rumble);
}

TEST(NativePause, GameImageRectMustBeAProperRectangleInsideTheWindow) {
    struct Case {
        const char* name;
        input::GameImageRect rect;
        bool valid;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {"inside", {0.1, 0.2, 0.9, 0.8, true}, true},
        {"whole window", {0, 0, 1, 1, true}, true},
        {"not marked valid", {0.1, 0.2, 0.9, 0.8, false}, false},
        {"x0 = x1", {0.5, 0.2, 0.5, 0.8, true}, false},
        {"y0 > y1", {0.1, 0.8, 0.9, 0.2, true}, false},
        {"past the right edge", {0.1, 0.2, 1.1, 0.8, true}, false},
        {"negative", {-0.1, 0.2, 0.9, 0.8, true}, false},
        {"NaN", {0.1, nan, 0.9, 0.8, true}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NativeRig rig;
        rig.native->image_rect_valid = true;
        rig.native->cursor_hidden = true;
        rig.native->set_game_image_rect(c.rect);
        EXPECT_EQ(rig.native->image_rect_valid, c.valid);
        EXPECT_FALSE(rig.native->cursor_hidden);  // no window: never hidden
        if (c.valid) {
            EXPECT_EQ(rig.native->image_rect.x1, c.rect.x1);
        }
    }
}

TEST(NativePause, ShutdownEndsTheLongRumbleAndStopsTheSession) {
    NativeRig rig;
    rig.native->long_rumble = true;
    rig.native->image_rect_valid = true;
    rig.native->shutdown();
    EXPECT_EQ(NativeRig::pulses, (std::vector<std::pair<int, int>>{{0, 0}}));
    EXPECT_FALSE(rig.native->long_rumble);
    EXPECT_FALSE(rig.native->image_rect_valid);
    EXPECT_FALSE(desktop::Session::instance().running.load());
}

}  // namespace
}  // namespace vorn::shell

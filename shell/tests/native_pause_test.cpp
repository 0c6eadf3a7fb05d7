// When the game runs and input reaches it, the long rumble, and the game
// image rectangle.
#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <optional>

#include "desktop/game/host_requests.h"
#include "desktop/session.h"
#include "platform/log.h"
#include "shell/native.h"
#include "support/native_rig.h"

namespace vorn::shell {
namespace {

using testing::NativeRig;

// Fills both controller records and posts all three requests as executed.
void fill_input() {
    // The session is one object shared by the whole process, as are the three requests, so
    // whatever a test leaves here is still there for the next one.
    auto& session = desktop::Session::instance();
    for (auto& port : session.controllers) {
        // Every value written here differs from its cleared state of zero, so a reset that misses
        // one field shows up.
        port.buttons = 0x8000;
        port.stick_x = 0.5f;
        port.stick_y = 0.5f;
    }
    auto& jump = desktop::game::minimap_jump_request();
    jump.pending = true;
    auto& cursor = desktop::game::direct_cursor_request();
    cursor.pending = true;
    // A non-zero applied_field marks the request as executed; clearing has to bring it back to 0
    // as well as drop pending.
    cursor.applied_field = 7;
    auto& pick = desktop::game::cursor_pick_request();
    pick.pending = true;
    pick.applied_field = 7;
}

// Compares against the exact values that fill_input writes, so the two must be changed together.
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

// This is stricter than the negation of input_untouched: when only some of the records or requests
// are reset, both functions return false, and a half-cleared state fails whichever one a case asks
// for.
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

// The rows amount to two rules. The session pauses on user || minimized || (unfocused && in_game
// && !probe), and input closes on user || minimized || (unfocused && !probe). The probe therefore
// cancels only the effect of a lost focus, not that of a user pause or of minimizing.
TEST(NativePause, ApplyPauseTruthTable) {
    struct Case {
        // The inputs come first and the expected results second; the rows are filled by position,
        // so a new flag shifts every row.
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
        // The session outlives each row's rig, so a pause applied by the row before is taken back
        // first.
        session.set_user_paused(false);
        fill_input();
        native.user_paused = c.user_paused;
        native.unfocused = c.unfocused;
        native.minimized = c.minimized;
        native.input_probe = c.probe;
        native.guest_in_game = c.in_game;
        // Set beforehand so that apply_pause has a rectangle to invalidate.
        native.image_rect_valid = true;
        native.apply_pause();
        EXPECT_EQ(session.user_paused_mirror.load(), c.session_paused);
        EXPECT_EQ(native.input_closed(), c.closed);
        EXPECT_TRUE(c.closed ? input_cleared() : input_untouched());
        // The rectangle follows the three raw flags and ignores the probe: unfocused with the
        // probe on keeps input open and yet loses the rectangle.
        EXPECT_EQ(native.image_rect_valid, !(c.user_paused || c.unfocused || c.minimized));
        // Unfocused outside play leaves the session running but closes the input, so the view must
        // report inactive input although nothing is paused.
        EXPECT_EQ(native.game_view().input_active, !c.closed && !c.session_paused);
    }
}

// The steps run on one rig without a reset, so each expected state also depends on the events
// before it. Events 0 and 1 take the focus away and give it back, 2 and 3 minimize and restore.
TEST(NativePause, LifecycleEventsPauseAndRestore) {
    NativeRig rig;
    Native& native = *rig.native;
    auto& session = desktop::Session::instance();
    // Without this, event 0 would only close the input and leave the session running, because a
    // lost focus pauses only during play.
    native.guest_in_game = true;
    const struct {
        int32_t event;
        bool paused;
    } steps[] = {{0, true}, {1, false}, {2, true}, {7, true}, {3, false}};
    // Event 7 comes while minimized and must leave the pause in place; the restore that follows
    // ends it.
    for (const auto& step : steps) {
        native.lifecycle_event(step.event);
        EXPECT_EQ(session.paused_mirror.load(), step.paused) << "event " << step.event;
    }
    // At this point the user's pause is the only reason left, so minimizing and restoring may add
    // and remove only their own reason.
    native.set_paused(true);
    native.lifecycle_event(2);
    native.lifecycle_event(3);
    EXPECT_TRUE(session.paused_mirror.load()) << "restoring keeps the user pause";
}

TEST(NativePause, SuspensionPausesTheSessionAndIsLogged) {
    NativeRig rig;
    auto& session = desktop::Session::instance();
    // A known count for the log lines below; both must show 12, before and after the suspension.
    session.vi_fields = 12;
    log::set_level(log::Level::debug);
    ::testing::internal::CaptureStdout();
    rig.native->set_suspended(true);
    // Read while suspended but checked after the capture ends, since a failure message printed
    // during the capture would be swallowed with the output.
    const bool paused = session.paused_mirror.load();
    rig.native->set_suspended(false);
    rig.native->lifecycle_event(9);
    const std::string out = ::testing::internal::GetCapturedStdout();
    // The log level is global and would otherwise stay at debug for the tests that follow.
    log::set_level(log::Level::info);
    EXPECT_TRUE(paused);
    EXPECT_FALSE(session.paused_mirror.load());
    // Neither resuming nor event 9 may leave one of the pause flags set.
    EXPECT_FALSE(rig.native->unfocused || rig.native->minimized);
    for (const char* line : {"VORN Android suspended=1 fields=12 tasks=0 samples=0",
                             "VORN Android suspended=0 fields=12 tasks=0 samples=0", "VORN lifecycle event 9"}) {
        EXPECT_NE(out.find(line), std::string::npos) << line << " in " << out;
    }
}

TEST(NativePause, RumbleRenewsEveryFourSecondsAndStopsWithTheMotor) {
    NativeRig rig;
    Native& native = *rig.native;
    auto& session = desktop::Session::instance();
    session.running = true;
    session.rumble_on = true;
    std::vector<int64_t> pulse_times;
    constexpr int64_t frame_ns = 16666667;
    // The loop steps through ten seconds in frames of a sixtieth of a second. Frame 240 falls at
    // 4000000080 ns, the first one at least four seconds after the start, and frame 480 at
    // 8000000160 ns.
    for (int64_t t = 0; t <= 10000000000; t += frame_ns) {
        NativeRig::now_ns = t;
        // The count is taken before update_rumble so that only pulses sent by that call enter
        // pulse_times.
        const size_t before = NativeRig::pulses.size();
        native.update_rumble();
        if (NativeRig::pulses.size() != before) {
            EXPECT_EQ(NativeRig::pulses.back(), (std::pair<int, int>{5000, 200}));
            pulse_times.push_back(t);
        }
        native.pulse_haptics(30, 100);  // quiet while the long rumble runs
    }
    // An assertion rather than an expectation, because the lines below index three elements.
    ASSERT_EQ(pulse_times.size(), 3u);
    EXPECT_EQ(pulse_times[0], 0);
    EXPECT_NEAR(pulse_times[1], 4000000000, frame_ns);
    // Each renewal can come up to a frame late and the next one counts from it, so the tolerance
    // grows to two frames.
    EXPECT_NEAR(pulse_times[2], 8000000000, 2 * frame_ns);
    session.rumble_on = false;
    native.update_rumble();
    EXPECT_EQ(NativeRig::pulses.back(), (std::pair<int, int>{0, 200}));
    // Three long pulses and one stop. A short pulse let through by pulse_haptics would not appear
    // in pulse_times but would raise this total.
    EXPECT_EQ(NativeRig::pulses.size(), 4u);
    // The stop is sent once, when the motor goes off; further updates with the motor off stay
    // silent.
    native.update_rumble();
    EXPECT_EQ(NativeRig::pulses.size(), 4u);

    // Losing the focus stops it too.
    session.rumble_on = true;
    native.update_rumble();
    native.lifecycle_event(0);
    EXPECT_EQ(NativeRig::pulses.back(), (std::pair<int, int>{0, 200}));
    EXPECT_FALSE(native.long_rumble);
}

// Edges at exactly 0 and 1 are accepted, while a rectangle without width or height, or with any
// edge outside that range, is refused.
TEST(NativePause, GameImageRectMustBeAProperRectangleInsideTheWindow) {
    struct Case {
        const char* name;
        input::GameImageRect rect;
        bool valid;
    };
    // Any ordered comparison with NaN is false, so a check that only looks for values out of range
    // would let it pass.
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
        // Starting from valid shows that a refused rectangle also takes back the one accepted
        // earlier.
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

// A 320 x 240 game screen fresh at field 100, shown in the window's middle
// 80 % (0.0025 of the window's width and 1/300 of its height per pixel).
void show_playing_screen(NativeRig& rig) {
    auto& session = desktop::Session::instance();
    // The paused row of the cursor test leaves this set in the shared session, and every case
    // starts from a playing screen.
    session.paused_mirror.store(false);
    // Field 100 is the present against which the cases measure age: a report of field 88 is 12
    // fields old, one of field 87 is 13.
    rig.show_game_screen(100);
    rig.native->image_rect = {0.1, 0.1, 0.9, 0.9};
    rig.native->image_rect_valid = true;
}

// Hiding needs all conditions at once. Each row after the first breaks a single one, so a failure
// names the condition that is no longer checked. Reports count as fresh up to and including 12
// fields, and one from a later field than the present does not count.
TEST(NativePause, TheCursorMayHideOnlyOverAFreshGameScreenThatPlays) {
    struct Case {
        const char* name;
        // A std::function, not a plain function pointer, because two of the rows capture the
        // session.
        std::function<void(Native&)> change;
        bool enabled;
    };
    auto& session = desktop::Session::instance();
    const Case cases[] = {
        {"as shown", [](Native&) {}, true},
        {"a cursor report 12 fields old", [](Native& n) { n.minimap_view.field = 88; }, true},
        {"a cursor report 13 fields old", [](Native& n) { n.minimap_view.field = 87; }, false},
        {"a cursor report from a later field", [](Native& n) { n.minimap_view.field = 101; }, false},
        {"no cursor", [](Native& n) { n.minimap_view.cursor_valid = false; }, false},
        {"unfocused", [](Native& n) { n.unfocused = true; }, false},
        {"minimized", [](Native& n) { n.minimized = true; }, false},
        {"the game stopped", [&](Native&) { session.running.store(false); }, false},
        {"the game paused", [&](Native&) { session.paused_mirror.store(true); }, false},
        {"another screen", [](Native& n) { n.guest_ui.mode = "menu"; }, false},
        {"no frame shown", [](Native& n) { n.frame_present = false; }, false},
        {"a 640 x 480 image",
         [](Native& n) {
             n.image_width = 640;
             n.image_height = 480;
         },
         false},
        {"no image rectangle", [](Native& n) { n.image_rect_valid = false; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NativeRig rig;
        show_playing_screen(rig);
        c.change(*rig.native);
        const CursorHidingPlan plan = rig.native->cursor_hiding_plan();
        EXPECT_EQ(plan.enabled, c.enabled);
        // The area is filled in for every row, also when hiding is disabled or the rectangle is
        // marked invalid; callers have to look at enabled first.
        EXPECT_EQ(plan.area.x0, 0.1);
        EXPECT_EQ(plan.area.y1, 0.9);
    }
}

// The dialog and the minimap age separately, by guest_ui.field and minimap_view.field, so one can
// drop out while the other stays. Another screen or a missing image removes both.
TEST(NativePause, TheCursorStaysVisibleOverTheGuestsDialogAndMinimap) {
    struct Case {
        const char* name;
        std::function<void(Native&)> change;
        bool dialog;
        bool minimap;
    };
    const Case cases[] = {
        {"both fresh", [](Native&) {}, true, true},
        {"a dialog report 13 fields old", [](Native& n) { n.guest_ui.field = 87; }, false, true},
        {"a cursor report 13 fields old", [](Native& n) { n.minimap_view.field = 87; }, true, false},
        {"no dialog", [](Native& n) { n.guest_ui.has_bounds = false; }, false, true},
        {"no minimap", [](Native& n) { n.minimap_view.minimap.valid = 0; }, true, false},
        {"another screen", [](Native& n) { n.guest_ui.mode = "menu"; }, false, false},
        {"no image", [](Native& n) { n.image_width = 0; }, false, false},
    };
    const auto expect_rect = [](const std::optional<desktop::CursorRect>& rect, bool present,
                                const desktop::CursorRect& expected) {
        // Inside the lambda a failed assertion leaves only the lambda; the test goes on with the
        // next rectangle.
        ASSERT_EQ(rect.has_value(), present);
        if (!rect) return;
        // The expected edges come from a different order of arithmetic, so they agree only up to
        // rounding.
        EXPECT_NEAR(rect->x0, expected.x0, 1e-9);
        EXPECT_NEAR(rect->y0, expected.y0, 1e-9);
        EXPECT_NEAR(rect->x1, expected.x1, 1e-9);
        EXPECT_NEAR(rect->y1, expected.y1, 1e-9);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NativeRig rig;
        show_playing_screen(rig);
        Native& native = *rig.native;
        // The dialog and minimap are set up in full before the row's change, which can then take
        // one part away.
        native.guest_ui.has_bounds = true;
        // At 0.0025 per pixel, x 32 and 64 become 0.18 and 0.26. At 1/300 per pixel, y 24 and 48
        // become 0.82 and 0.74, so the top edge in guest pixels ends up as y1.
        native.guest_ui.bounds = {32, 24, 64, 48};
        native.minimap_view.minimap.valid = 1;
        native.minimap_view.minimap.x0 = 200;
        native.minimap_view.minimap.y0 = 150;
        // Column 299 is still part of the map, so the right edge lies at 300: 0.1 + 300 * 0.0025 =
        // 0.85.
        native.minimap_view.minimap.x1 = 299;
        native.minimap_view.minimap.y1 = 219;
        c.change(native);
        const CursorHidingPlan plan = native.cursor_hiding_plan();
        // Guest pixels (y down) to the window (y up); the minimap's last row
        // and column count in.
        expect_rect(plan.keep_ui, c.dialog, {0.18, 0.9 - 48.0 / 300, 0.26, 0.9 - 24.0 / 300});
        expect_rect(plan.keep_minimap, c.minimap, {0.6, 0.9 - 220.0 / 300, 0.85, 0.9 - 150.0 / 300});
    }
}

TEST(NativePause, ShutdownEndsTheLongRumbleAndStopsTheSession) {
    NativeRig rig;
    // Set directly, without update_rumble, so no starting pulse is recorded and the list below
    // holds only what shutdown sends.
    rig.native->long_rumble = true;
    rig.native->image_rect_valid = true;
    rig.native->shutdown();
    // The whole list is compared: exactly one pulse, with strength 0 too, unlike the {0, 200} sent
    // when the motor stops.
    EXPECT_EQ(NativeRig::pulses, (std::vector<std::pair<int, int>>{{0, 0}}));
    EXPECT_FALSE(rig.native->long_rumble);
    EXPECT_FALSE(rig.native->image_rect_valid);
    EXPECT_FALSE(desktop::Session::instance().running.load());
}

}  // namespace
}  // namespace vorn::shell

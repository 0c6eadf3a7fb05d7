// When the game runs and when input reaches it: the user pause, window focus
// and minimize, the background state, shutdown, the long rumble mirrored from
// the guest's motor, and hiding the system cursor over the game image.
#include <cmath>
#include <mutex>

#include "desktop/file_import.h"
#include "desktop/game/host_requests.h"
#include "desktop/platform_services.h"
#include "desktop/session.h"
#include "platform/log.h"
#include "shell/native.h"
#include "shell/request_withdrawal.h"

namespace vorn::shell {
namespace {

// A long rumble pulse lasts 5 s and is renewed every 4 s while the motor runs.
constexpr int32_t long_rumble_ms = 5000;
constexpr int32_t long_rumble_strength = 200;
// One nanosecond under 4 s, because update_rumble compares with a strict "greater than": a pulse
// exactly 4 s old is then already renewed.
constexpr int64_t long_rumble_renew_ns = 3999999999;
// Views older than this many VI fields are stale for cursor hiding.
constexpr uint64_t fresh_fields = 12;

// The first test keeps the unsigned subtraction from wrapping when the view is newer than the
// counter. With now at 100, fields 88 to 100 pass, while 87 and 101 fail.
bool recent(uint64_t now, uint64_t field) { return now >= field && now - field <= fresh_fields; }

}  // namespace

void Native::set_paused(bool paused) {
    user_paused = paused;
    apply_pause();
}

// Events 0 and 1 set and clear the focus flag, 2 and 3 the minimize flag, independently of each
// other. An unknown event changes neither, yet pause and rumble are still worked out again.
void Native::lifecycle_event(int32_t event) {
    log::debug("VORN lifecycle event %d", event);
    switch (event) {
    case 0: unfocused = true; break;
    case 1: unfocused = false; break;
    case 2: minimized = true; break;
    case 3: minimized = false; break;
    default: break;
    }
    apply_pause();
    update_rumble();
}

// Goes straight to the session and leaves alone the flags that apply_pause combines, so returning
// from the background does not undo a user pause.
void Native::set_suspended(bool suspended) {
    auto& session = desktop::Session::instance();
    log::debug("VORN Android suspended=%d fields=%llu tasks=%llu samples=%llu", suspended ? 1 : 0,
               static_cast<unsigned long long>(session.vi_fields.load()),
               static_cast<unsigned long long>(session.tasks.load()),
               static_cast<unsigned long long>(session.samples.load()));
    session.set_suspended(suspended);
}

void Native::shutdown() {
    if (long_rumble) {
        long_rumble = false;
        haptics(0, 0);
    }
    desktop::finish_imports();
    desktop::show_system_cursor();
    image_rect_valid = false;
    cursor_hidden = false;
    desktop::Session::instance().stop();
}

void Native::release_cursor() {
    desktop::show_system_cursor();
    cursor_hidden = false;
}

// Derives the pause from the current flags, so a caller changes its flag first and then calls
// this. The applied_ fields keep the inputs that the latest decision was based on.
void Native::apply_pause() {
    applied_user_paused = user_paused;
    applied_unfocused = unfocused;
    applied_minimized = minimized;
    applied_input_probe = input_probe;
    auto& session = desktop::Session::instance();
    // A user pause or a minimized window is enough alone. Lost focus counts only while
    // guest_in_game is set and no input probe runs, so an unfocused window outside a game does not
    // pause for that reason.
    const bool pause =
        applied_user_paused || applied_minimized || (applied_unfocused && guest_in_game && !applied_input_probe);
    if (pause != session.user_paused_mirror.load()) {
        session.set_user_paused(pause);
    }
    // Without this, a button held as input closes would stay pressed for the guest, and a queued
    // pointer request could still be carried out later.
    if (input_closed()) {
        for (auto& record : session.controllers) {
            record.buttons.exchange(0);
            record.stick_x.exchange(0.0f);
            record.stick_y.exchange(0.0f);
        }
        {
            auto& jump = desktop::game::minimap_jump_request();
            std::lock_guard lock(jump.mutex);
            jump.pending = false;
        }
        withdraw(desktop::game::direct_cursor_request());
        withdraw(desktop::game::cursor_pick_request());
    }
    // Tests the flags and not the combined pause, so losing focus gives the cursor back even where
    // the game keeps running. Hiding then stays off until set_game_image_rect delivers a valid
    // rectangle again.
    if (user_paused || unfocused || minimized) {
        image_rect_valid = false;
        release_cursor();
    }
}

// Accepts only a finite, non-empty rectangle in window fractions from 0 to 1. Anything else leaves
// the rectangle invalid, and the update at the end then turns hiding off.
void Native::set_game_image_rect(const input::GameImageRect& rect) {
    image_rect_valid = false;
    const bool finite =
        std::isfinite(rect.x0) && std::isfinite(rect.y0) && std::isfinite(rect.x1) && std::isfinite(rect.y1);
    if (rect.valid && finite && rect.x0 >= 0 && rect.y0 >= 0 && rect.x1 <= 1 && rect.y1 <= 1 && rect.x0 < rect.x1 &&
        rect.y0 < rect.y1) {
        image_rect = {rect.x0, rect.y0, rect.x1, rect.y1};
        image_rect_valid = true;
    }
    update_cursor_hiding();
}

CursorHidingPlan Native::cursor_hiding_plan() const {
    auto& session = desktop::Session::instance();
    const uint64_t now = session.vi_fields.load();
    const bool cursor_fresh = recent(now, minimap_view.field);
    const bool in_game_view = guest_ui.mode == "game";
    const bool has_image = image_width != 0 && image_height != 0;
    // Window fraction per guest pixel; zero without an image, which avoids dividing by zero.
    const double sx = has_image ? (image_rect.x1 - image_rect.x0) / image_width : 0.0;
    const double sy = has_image ? (image_rect.y1 - image_rect.y0) / image_height : 0.0;
    // A guest-image rectangle in pixels (y down) as a window rectangle (y up).
    auto to_window = [&](double gx0, double gy0, double gx1, double gy1) {
        // The y axis flips, so the guest's lower edge gives the smaller window y. With the image
        // filling the window at 320x240, guest x 80 to 160 and y 0 to 60 become x 0.25 to 0.5 and
        // y 0.75 to 1.
        return desktop::CursorRect{image_rect.x0 + gx0 * sx, image_rect.y1 - gy1 * sy, image_rect.x0 + gx1 * sx,
                                   image_rect.y1 - gy0 * sy};
    };
    CursorHidingPlan plan;
    if (in_game_view && guest_ui.has_bounds && recent(now, guest_ui.field) && has_image) {
        const auto& b = guest_ui.bounds;
        plan.keep_ui = to_window(b.x0, b.y0, b.x1, b.y1);
    }
    const auto& map = minimap_view.minimap;
    if (in_game_view && map.valid && cursor_fresh && has_image) {
        // The minimap's x1 and y1 name its last pixel, so one is added to reach the outer edge;
        // the UI bounds above are used as they are.
        plan.keep_minimap = to_window(map.x0, map.y0, map.x1 + 1.0, map.y1 + 1.0);
    }
    plan.enabled = image_rect_valid && !unfocused && !minimized && session.running.load() &&
                   !session.paused_mirror.load() && in_game_view && cursor_fresh && minimap_view.cursor_valid &&
                   frame_present && image_width == 320 && image_height == 240;
    // Filled in even when the plan is disabled, so the area means something only together with
    // enabled.
    plan.area = {image_rect.x0, image_rect.y0, image_rect.x1, image_rect.y1};
    return plan;
}

void Native::update_cursor_hiding() {
    const CursorHidingPlan plan = cursor_hiding_plan();
    // Both pointers refer into the local plan and hold only for this call; null means there is no
    // such zone.
    cursor_hidden = desktop::update_system_cursor(plan.enabled, plan.area, plan.keep_ui ? &*plan.keep_ui : nullptr,
                                                  plan.keep_minimap ? &*plan.keep_minimap : nullptr);
}

// Has to be called repeatedly, since a pulse ends by itself after 5 s. A call 3.9 s after the
// start does nothing, and one at 4 s starts a new pulse while about 1 s of the old one is left.
void Native::update_rumble() {
    auto& session = desktop::Session::instance();
    if (haptics_enabled && session.rumble_on.load() && session.running.load() && !session.paused_mirror.load() &&
        !unfocused && !minimized) {
        const int64_t now = steady_now();
        if (!long_rumble || now - long_rumble_started_ns > long_rumble_renew_ns) {
            long_rumble = true;
            long_rumble_started_ns = now;
            haptics(long_rumble_ms, long_rumble_strength);
        }
    } else if (long_rumble) {
        // Clearing the flag makes the stop go out once, not on each call while the motor is off.
        long_rumble = false;
        haptics(0, long_rumble_strength);
    }
}

}  // namespace vorn::shell

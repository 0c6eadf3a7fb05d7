// The pause state and the guest clock that stands still while paused.
#include "desktop/game/host_requests.h"
#include "desktop/output_services.h"
#include "desktop/session.h"
#include "guestcore/runtime_flags.h"
#include "guestos/threads.h"

namespace vorn::desktop {

int64_t Session::guest_clock() {
    std::lock_guard lock(state_mutex);
    const int64_t now = paused ? pause_started_ns : steady_now();
    return now - paused_total_ns;
}

void Session::pass_pause_gate() {
    std::unique_lock lock(state_mutex);
    pause_cv.wait(lock, [this] { return !paused || stop_requested; });
}

void Session::enter_guest_hook() {
    {
        std::unique_lock lock(state_mutex);
        pause_cv.wait(lock, [this] { return !paused || stop_requested; });
        // A stop or failure requests the stop before it makes the runtime
        // exit: a hook released by it must not run on in between.
        if (!stop_requested && !vrt::runtime_exited.load()) return;
    }
    throw guestos::thread_terminated();
}

void Session::set_user_paused(bool value) {
    std::lock_guard lock(pause_mutex);
    user_paused = value;
    user_paused_mirror.store(value);
    apply_pause();
}

void Session::set_suspended(bool value) {
    std::lock_guard lock(pause_mutex);
    suspended = value;
    apply_pause();
}

void Session::apply_pause() {
    const bool now_paused = user_paused || suspended;
    if (now_paused) {
        // Input and position requests made before the pause must not act
        // after it. A direct cursor move is left for its own age rule.
        for (ControllerInput& port : controllers) {
            port.buttons.store(0);
            port.stick_x.store(0.0f);
            port.stick_y.store(0.0f);
        }
        {
            game::MinimapJumpRequest& jump = game::minimap_jump_request();
            std::lock_guard lock(jump.mutex);
            jump.pending = false;
        }
        {
            game::CursorPickRequest& pick = game::cursor_pick_request();
            std::lock_guard lock(pick.mutex);
            pick.pending = false;
            pick.applied_field.store(0);
        }
    }
    if (now_paused != paused_mirror.load()) {
        vorn::audio::mark_discontinuity();
    }
    paused_mirror.store(now_paused);
    {
        std::lock_guard lock(state_mutex);
        if (now_paused != paused) {
            const int64_t now = steady_now();
            if (now_paused) {
                pause_started_ns = now;
            } else {
                paused_total_ns += now - pause_started_ns;
            }
            paused = now_paused;
        }
    }
    pause_cv.notify_all();
}

}  // namespace vorn::desktop

// One frame: the newest guest image, the controllers, the drawing and the
// present, each phase timed for the loop-gap warning.
#include <exception>

#include "app/app_callbacks.h"
#include "app/app_events.h"
#include "app/app_state.h"
#include "platform/log.h"
#include "shell/setting_table.h"

namespace vorn::app {
namespace {

// Nanoseconds since the monitor's mark (0 when the clock is behind it); the
// mark moves to now.
uint64_t phase_ns(shell::LoopGapMonitor& monitor) {
    const uint64_t ticks = platform::ticks_ns();
    const uint64_t elapsed = ticks > monitor.stamp_ns ? ticks - monitor.stamp_ns : 0;
    monitor.stamp_ns = ticks;
    return elapsed;
}

// A gap that spans a lifecycle transition or a hidden window is never reported.
void forget_gaps_across_transitions(AppState& state, uint32_t flags) {
    const uint64_t stamp = state.lifecycle_stamp.load();
    const bool transition = stamp != state.seen_lifecycle_stamp;
    if (transition) {
        state.seen_lifecycle_stamp = stamp;
    }
    if (transition || (flags & (platform::window_hidden | platform::window_minimized)) != 0) {
        state.loop_gap.has_previous = false;
        state.loop_gap.warned = false;
        state.loop_gap.suppressed = 0;
    }
}

// While a GPU probe is configured or runs, the window holds the game image
// alone (a null touch layer draws no overlay at all): that is what the probe
// reads back.
void draw(AppState& state) {
    const bool probing = state.native->probe_armed() || !shell::read_text(state.settings, shell::Setting::gpu_probe).empty();
    state.presentation.draw(state.native->frame_present(), state.native->image_width(), state.native->image_height(),
                            probing ? nullptr : &state.touch_controller->layer(), &state.launcher_panel->items,
                            &state.pause_overlay->banner);
    state.native->capture_gpu_probe([&state] { return state.presentation.read_window(); });
}

platform::AppResult frame(AppState& state) {
    const uint64_t now = platform::ticks_ns();
    const uint64_t previous = state.frame_start_ns;
    state.frame_start_ns = now;
    const uint32_t flags = state.window->flags();
    forget_gaps_across_transitions(state, flags);
    if (const auto warning = state.loop_gap.observe(now, window_state_text(flags))) {
        log::warning("%s", warning->c_str());
    }
    if (state.render_reset_pending) {
        state.render_reset_pending = false;
        state.presentation.reset();
    }
    if (const auto image = state.native->fetch_frame()) {
        state.presentation.upload(*image);
    }
    const double dt = static_cast<double>(now - previous) / 1e9;
    state.loop_gap.tick_ns = phase_ns(state.loop_gap);
    state.input_controller->update(dt);
    state.touch_controller->update(dt);
    state.pause_overlay->update();
    state.launcher_panel->update();
    state.loop_gap.scripts_ns = phase_ns(state.loop_gap);
    draw(state);
    state.loop_gap.draw_ns = phase_ns(state.loop_gap);
    state.presentation.present();
    state.loop_gap.present_ns = phase_ns(state.loop_gap);
    if (!state.exit_requested) {
        return platform::AppResult::continue_running;
    }
    return state.exit_code == 0 ? platform::AppResult::success : platform::AppResult::failure;
}

}  // namespace

std::string window_state_text(uint32_t flags) {
    const bool occluded = (flags & platform::window_occluded) != 0;
    const bool unfocused = (flags & platform::window_input_focus) == 0;
    if (occluded) {
        return unfocused ? "occluded,unfocused" : "occluded";
    }
    return unfocused ? "unfocused" : "";
}

platform::AppResult app_iterate(void* userdata) {
    try {
        return frame(*static_cast<AppState*>(userdata));
    } catch (const std::exception& failure) {
        log::error("VORN frame: %s", failure.what());
        return platform::AppResult::failure;
    }
}

platform::AppResult app_event(void* userdata, const platform::Event& event) {
    try {
        return handle_event(*static_cast<AppState*>(userdata), event);
    } catch (const std::exception& failure) {
        log::error("VORN event: %s", failure.what());
        return platform::AppResult::failure;
    }
}

platform::AppCallbacks app_callbacks(ShellFactory factory) {
    platform::AppCallbacks callbacks;
    callbacks.init = [factory = std::move(factory)](void** state, int argc, char** argv) {
        return app_init(state, argc, argv, factory);
    };
    callbacks.iterate = app_iterate;
    callbacks.event = app_event;
    callbacks.quit = app_quit;
    return callbacks;
}

}  // namespace vorn::app

// The frame update: everything that drives the guest's two controller ports
// comes together here (device actions, the on-screen controller, the
// gestures and the recipe), merged per player and handed to the session,
// with the launcher's status, the timed pause and resume and the run length.
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <utility>

#include "input/gestures/gesture_recognizer.h"
#include "shell/input_frame.h"
#include "shell/setting_table.h"
#include "shell/touch_surface.h"

namespace vorn::shell {

namespace {

constexpr double choice_release_seconds = 0.15;
constexpr int32_t buttons_mask = 0xFFFF;

bool any_input(const input::ControllerState& state) {
    return state.buttons != 0 || state.stick_x != 0 || state.stick_y != 0;
}

// A recipe may hold any number for a stick axis; not-a-number rests it.
double clamp_axis(double value) { return std::isnan(value) ? 0.0 : std::clamp(value, -1.0, 1.0); }

}  // namespace

void InputController::update(double dt) {
    clock += dt;
    update_launcher_choice();
    take_notice();
    timed_pause();

    Frame frame;
    frame.view = native->game_view();
    frame.now = frame.view.fields;
    frame.debug = debug_input();
    if (frame.debug) log_interface_lines(frame);
    log_minimap_result(frame);

    frame.blocked = input_blocked(frame.view);
    model->pad.set_suspended(frame.blocked);
    model->gestures.enabled = !model->pad.active();

    const OutputSize output = native->output_size();
    const bool covered = model->pad.active() || model->gestures.panel_open;
    native->set_game_image_rect(input::game_image_rect(frame.view, output.width, output.height, covered));

    if (frame.blocked) {
        devices.clear();
        model->gestures.reset();
    }
    play_key_steps(frame);
    merge_player(frame, 1);
    merge_player(frame, 2);

    if (clock >= next_statistics_time) {
        if (native->debug_logging()) log_statistics();
        next_statistics_time = clock + 5;
    }
    const double seconds = read_number(*settings, Setting::seconds);
    if (seconds > 0 && seconds <= clock) native->request_exit(0);
}

void InputController::update_launcher_choice() {
    if (!model->launcher_choice) return;
    if (native->pending_import()) {
        model->launcher_choice.reset();
    } else if (model->choice_released && clock - model->choice_time >= choice_release_seconds) {
        model->launcher_choice.reset();
    }
}

void InputController::take_notice() {
    if (const std::optional<Notice> notice = native->poll_notice()) {
        switch (static_cast<NoticeKind>(notice->kind)) {
            case NoticeKind::progress:
                set_status(1, notice->text);
                break;
            case NoticeKind::status:
                set_status(1, "Starting game...");
                break;
            case NoticeKind::error: {
                set_status(2, notice->text);
                // A problem of the game, such as a failed save, also goes to
                // the notice line over the game; the launcher is gone once
                // frames are shown.
                const input::GameView view = native->game_view();
                if (view.running || view.presented > 0) game_notice_ = notice->text;
                break;
            }
            case NoticeKind::needs_rom:
                set_status(0, notice->text);
                break;
        }
    }
    // One raised before the first frame waits for it, so that it shows for
    // its whole time over the game.
    if (!game_notice_.empty() && native->game_view().presented > 0) model->notice = std::exchange(game_notice_, {});
}

void InputController::timed_pause() {
    const double pause_at = read_number(*settings, Setting::pause_at);
    const double resume_at = read_number(*settings, Setting::resume_at);
    if (pause_at > 0 && pause_at <= clock && !pause_at_done) {
        pause_at_done = true;
        set_paused(true);
    }
    if (resume_at > 0 && resume_at <= clock && !resume_at_done) {
        resume_at_done = true;
        set_paused(false);
    }
}

void InputController::merge_player(Frame& frame, int32_t player) {
    PlayerFrame merge;
    const input::ControllerState device = devices.controller_state(player, frame.now);
    merge.device_active = any_input(device);
    input::ControllerState state = device;
    if (model->pad.player == player) {
        const TouchSurface surface = touch_surface(*settings);
        const input::ControllerState pad = model->pad.controller_state(frame.now, surface.width, surface.height);
        merge.pad_active = any_input(pad);
        state.buttons |= pad.buttons;
        state.stick_x = clamp_axis(device.stick_x + pad.stick_x);
        state.stick_y = clamp_axis(device.stick_y + pad.stick_y);
    }
    if (player == 1) {
        const input::ControllerState gesture = model->gestures.update(frame.view, frame.blocked);
        if (any_input(state)) {
            model->gestures.reset();
        } else {
            merge.gesture_used = true;
            state = gesture;
        }
        play_one_shot_steps(frame);
    }
    play_hold_steps(frame, player, merge, state);
    if (player == 1) {
        steer_cursor_directly(frame, merge, state);
        hand_over_minimap_jump(frame, merge, state);
    }

    if (frame.blocked) {
        state = {};
    } else {
        state.buttons &= buttons_mask;
        state.stick_x = clamp_axis(state.stick_x);
        state.stick_y = clamp_axis(state.stick_y);
    }
    if (frame.debug) log_pad(frame, player, merge, state);
    if (player == 1) {
        const input::HapticPulse pulse =
            input::select_haptic(haptic_tracker, state.buttons, merge.gesture_used || merge.pad_active, clock);
        if (pulse.valid) {
            native->pulse_haptics(static_cast<int32_t>(pulse.duration), static_cast<int32_t>(pulse.strength));
        }
    }
    native->set_controller(player, static_cast<uint32_t>(state.buttons), state.stick_x, state.stick_y);
}

}  // namespace vorn::shell

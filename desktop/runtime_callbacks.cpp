/*
 * Adapters between the runtime's callback table and the process-wide session.
 * make_runtime_configuration puts the functions into the configuration; when one is called it
 * looks the session up through Session::instance, because the callbacks carry no context pointer.
 * Input is read from atomics, and audio errors and reported messages end up as the session's
 * failure or as a notice.
 */
#include "desktop/runtime_callbacks.h"

#include <cfenv>
#include <exception>
#include <stdexcept>
#include <string>

#include <xmmintrin.h>

#include "desktop/desktop_renderer.h"
#include "desktop/output_services.h"
#include "desktop/session.h"
#include "guestcore/guest_memory.h"
#include "guestos/threads.h"
#include "platform/log.h"

namespace vorn::desktop {

namespace {

constexpr unsigned mxcsr_flush_to_zero = 1u << 15;
constexpr unsigned mxcsr_denormals_are_zero = 1u << 6;

// Acts on the calling thread's floating-point state only, so it has to run on the guest thread
// itself. MXCSR is read, masked and written back so that just the two denormal bits change and the
// rest of the default environment stays.
void reset_floating_point() {
    if (std::fesetenv(FE_DFL_ENV) != 0) {
        throw std::runtime_error("Guest FPU initialization failed");
    }
    _mm_setcsr(_mm_getcsr() & ~(mxcsr_flush_to_zero | mxcsr_denormals_are_zero));
}

bool valid_port(int controller) { return controller == 0 || controller == 1; }

}  // namespace

void init_guest_thread_fpu(uint8_t*, vrt_context*) { reset_floating_point(); }

void init_guest_game(uint8_t* rdram, vrt_context*) {
    reset_floating_point();
    // Written after the floating-point reset, so a failed reset throws before guest memory is
    // touched.
    vrt::write_u32(rdram, boot_word_address, 1);
}

vrt::RspMicrocodeFunction no_rsp_microcode(const guestos::OSTask*) {
    throw std::runtime_error("Unresearched non-graphics RSP task (D-020)");
}

void submit_audio_samples(const int16_t* samples, uint32_t count) {
    try {
        vorn::audio::queue_samples(samples, count);
    } catch (const guestos::thread_terminated&) {
        // Passed on so the guest thread can unwind. Keep this handler ahead of the general one,
        // which must not get the chance to record a termination as a failure.
        throw;
    } catch (const std::exception& error) {
        Session::instance().record_failure(error.what());
    }
}

void set_audio_sample_rate(uint32_t hz) {
    try {
        vorn::audio::set_frequency(hz);
    } catch (const guestos::thread_terminated&) {
        throw;
    } catch (const std::exception& error) {
        Session::instance().record_failure(error.what());
    }
}

bool read_controller(int controller, uint16_t* buttons, float* x, float* y) {
    if (!valid_port(controller)) {
        // The output arguments are left unwritten here, so a caller may use them only when the
        // result is true.
        return false;
    }
    // Buttons and both stick axes are separate atomic loads, not one snapshot; an input update in
    // between can mix old and new values.
    const ControllerInput& port = Session::instance().controllers[static_cast<size_t>(controller)];
    *buttons = static_cast<uint16_t>(port.buttons.load());
    *x = port.stick_x.load();
    *y = port.stick_y.load();
    return true;
}

void set_rumble(int controller, bool on) {
    if (controller != 0) {
        return;
    }
    Session& session = Session::instance();
    if (!on) {
        session.rumble_on.store(false);
    } else if (!session.rumble_on.exchange(true)) {
        session.rumble_starts.fetch_add(1);
    }
}

guestos::ConnectedDeviceInfo query_controller(int controller) {
    if (!valid_port(controller)) {
        return {};
    }
    return {1, 1};
}

// This counter is the time base for request ages, and its lowest bit picks the line parity in
// vi_line_at.
void on_vi_tick() { Session::instance().vi_fields.fetch_add(1); }

void show_runtime_error(const char* message) { Session::instance().record_failure(message); }

void show_runtime_notice(const char* message) {
    // A null message becomes empty text, since a std::string must not be built from a null
    // pointer.
    const std::string text = message == nullptr ? "" : message;
    // The text goes through "%s" so that percent signs in a message are not taken as format
    // directives.
    log::warning("%s", text.c_str());
    Session::instance().post_notice(text);
}

vrt::Configuration make_runtime_configuration() {
    vrt::Configuration config;
    config.project_version = {0, 2, 0, ""};
    config.window_handle = {1, 0};
    config.microcode_callbacks.get_rsp_microcode = no_rsp_microcode;
    config.renderer_callbacks.create_render_context = create_renderer;
    config.audio_callbacks.submit_samples = submit_audio_samples;
    config.audio_callbacks.queued_frames = vorn::audio::frames_remaining;
    config.audio_callbacks.set_sample_rate = set_audio_sample_rate;
    config.input_callbacks.read_controller = read_controller;
    config.input_callbacks.set_rumble = set_rumble;
    config.input_callbacks.query_device = query_controller;
    config.event_callbacks.on_vi_tick = on_vi_tick;
    config.error_callbacks.show_error = show_runtime_error;
    config.error_callbacks.show_notice = show_runtime_notice;
    using Kind = guestos::ExternalMessageKind;
    for (Kind kind : {Kind::timer, Kind::sp, Kind::si, Kind::dp}) {
        config.retry_when_full[static_cast<size_t>(kind)] = true;
    }
    return config;
}

}  // namespace vorn::desktop

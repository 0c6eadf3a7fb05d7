// Construction, the small operations and the controller ports of the native
// interface.
#include "shell/native.h"

#include <algorithm>
#include <cmath>

#include "desktop/platform_services.h"
#include "desktop/session.h"
#include "platform/log.h"

namespace vorn::shell {

Native::Native(Settings& settings_map, NativeHooks&& moved_hooks)
    : settings(&settings_map),
      hooks{std::move(moved_hooks.output_size), std::move(moved_hooks.request_exit),
            std::move(moved_hooks.renderer_name)},
      created_ns(desktop::steady_clock_ns()),
      steady_now(desktop::steady_clock_ns),
      haptics(desktop::platform_haptics) {
    // A moved-from std::function is only "valid but unspecified": make the
    // source hooks empty for certain.
    moved_hooks.output_size = nullptr;
    moved_hooks.request_exit = nullptr;
    moved_hooks.renderer_name = nullptr;
}

// The members go in reverse order of declaration; closing the trace stream
// writes out its buffered lines. A failure while closing is ignored.
Native::~Native() {
    try {
        trace.exceptions(std::ios::goodbit);
        if (trace.is_open()) {
            trace.close();
        }
    } catch (...) {
    }
}

void Native::set_haptics_enabled(bool enabled) { haptics_enabled = enabled; }

void Native::pulse_haptics(int32_t duration_ms, int32_t strength) {
    if (!haptics_enabled || long_rumble) {
        return;
    }
    haptics(std::clamp(duration_ms, 1, 200), std::clamp(strength, 1, 255));
}

void Native::request_exit(int32_t code) { hooks.request_exit(code); }

OutputSize Native::output_size() { return hooks.output_size(); }

void Native::log_debug(const std::string& text) { log::write(text, log::Level::debug); }

bool Native::debug_logging() { return log::enabled(log::Level::debug); }

void Native::log_warning(const std::string& text) { log::warning("%s", text.c_str()); }

bool Native::input_closed() const {
    return applied_user_paused || applied_minimized || (applied_unfocused && !applied_input_probe);
}

void Native::set_controller(int32_t port, uint32_t buttons, double stick_x, double stick_y) {
    if ((port != 1 && port != 2) || !std::isfinite(stick_x) || !std::isfinite(stick_y)) {
        return;
    }
    auto& session = desktop::Session::instance();
    if (input_closed() || session.paused_mirror.load()) {
        return;
    }
    // Three separate stores: the runtime may read a mix of two calls.
    auto& record = session.controllers[static_cast<size_t>(port - 1)];
    record.buttons.exchange(buttons & 0xFFFFu);
    record.stick_x.exchange(static_cast<float>(std::clamp(stick_x, -1.0, 1.0)));
    record.stick_y.exchange(static_cast<float>(std::clamp(stick_y, -1.0, 1.0)));
}

uint32_t read_be32(std::span<const uint8_t> view, uint32_t offset) {
    if (view.size() < 4 || offset > view.size() - 4) {
        return 0;
    }
    const uint8_t* p = view.data() + offset;
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

}  // namespace vorn::shell

/*
 * Acts as the native side for controller tests: queries answer from members the test sets, and
 * actions are stored for later checks. Simple actions become text in calls, while controller
 * states, requests and image rectangles go to typed lists of their own, so the order between
 * different lists isn't kept. lines_of() and port_calls() filter the stored data without changing
 * it.
 */
#include "shell/tests/support/recording_native.h"

namespace vorn::shell::testing {

input::GameView RecordingNative::game_view() {
    ++game_view_calls;
    return view;
}

OutputSize RecordingNative::output_size() { return output; }

void RecordingNative::log_debug(const std::string& text) { debug_lines.push_back(text); }

void RecordingNative::log_warning(const std::string& text) { warning_lines.push_back(text); }

bool RecordingNative::debug_logging() { return debug; }

nlohmann::json RecordingNative::statistics() { return statistics_object; }

nlohmann::json RecordingNative::audio_statistics() { return audio_object; }

std::optional<std::string> RecordingNative::start_rom_file(const std::string& utf8_path) {
    calls.push_back("start_rom_file " + utf8_path);
    // Runs after the call is recorded and before start_error is read, so the callback can inspect
    // calls or still choose the outcome that this same call returns.
    if (during_start) during_start();
    return start_error;
}

std::optional<std::string> RecordingNative::start_packaged_rom() {
    calls.push_back("start_packaged_rom");
    if (during_start) during_start();
    return start_error;
}

std::optional<std::string> RecordingNative::choose_rom_file() {
    calls.push_back("choose_rom_file");
    return choose_error;
}

std::optional<std::string> RecordingNative::choose_module_file() {
    calls.push_back("choose_module_file");
    // Records the call but leaves the answer to the base class; no member sets it.
    return NativeApi::choose_module_file();
}

std::optional<Notice> RecordingNative::poll_notice() {
    // front() on an empty deque is undefined, so this check must come first. Each call hands out
    // one notice, oldest first.
    if (notices.empty()) return std::nullopt;
    // Copied before pop_front() destroys the element.
    Notice notice = notices.front();
    notices.pop_front();
    return notice;
}

std::optional<std::string> RecordingNative::private_rom_path() { return private_rom; }

LaunchReadiness RecordingNative::launch_readiness() { return readiness; }

std::optional<desktop::ImportKind> RecordingNative::pending_import() { return import; }

void RecordingNative::set_paused(bool paused) { calls.push_back(paused ? "set_paused 1" : "set_paused 0"); }

void RecordingNative::set_controller(int32_t port, uint32_t buttons, double stick_x, double stick_y) {
    controllers.push_back({port, buttons, stick_x, stick_y});
}

bool RecordingNative::request_minimap_jump(double x, double y, double context, double field) {
    // Stored whether or not it is accepted, so refused requests can be checked too. The values are
    // told apart only by position.
    minimap_requests.push_back({x, y, context, field});
    return accept_requests;
}

bool RecordingNative::request_direct_cursor(const std::optional<Point>& point, double field) {
    // An empty point is stored as it is, which keeps a request without a point visible to the
    // test.
    direct_requests.push_back({point, field});
    return accept_requests;
}

bool RecordingNative::request_cursor_pick(const std::optional<Point>& point, double field) {
    pick_requests.push_back({point, field});
    return accept_requests;
}

void RecordingNative::set_game_image_rect(const input::GameImageRect& rect) { image_rects.push_back(rect); }

// Only the fact of the pulse is kept, not its duration or strength.
void RecordingNative::pulse_haptics(int32_t, int32_t) { calls.push_back("pulse_haptics"); }

void RecordingNative::set_haptics_enabled(bool enabled) {
    calls.push_back(enabled ? "set_haptics_enabled 1" : "set_haptics_enabled 0");
}

void RecordingNative::request_exit(int32_t code) { calls.push_back("request_exit " + std::to_string(code)); }

std::vector<nlohmann::json> RecordingNative::lines_of(const std::string& event) const {
    // The trailing space makes the event name match whole: "start" doesn't pick up lines of
    // "started".
    const std::string prefix = "VORN " + event + " ";
    std::vector<nlohmann::json> lines;
    for (const std::string& line : debug_lines) {
        // rfind() with position 0 tests only the beginning of the line. For the event "start", the
        // line VORN start {"a":1} yields {"a":1}; a matching line whose rest isn't JSON makes
        // parse() throw.
        if (line.rfind(prefix, 0) == 0) lines.push_back(nlohmann::json::parse(line.substr(prefix.size())));
    }
    return lines;
}

// Returns copies in call order, repeated identical states included.
std::vector<ControllerCall> RecordingNative::port_calls(int32_t port) const {
    std::vector<ControllerCall> found;
    for (const ControllerCall& call : controllers) {
        if (call.port == port) found.push_back(call);
    }
    return found;
}

}  // namespace vorn::shell::testing

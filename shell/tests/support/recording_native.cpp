#include "shell/tests/support/recording_native.h"

namespace vorn::shell::testing {

input::GameView RecordingNative::game_view() {
    ++game_view_calls;
    return view;
}

OutputSize RecordingNative::output_size() { return output; }

void RecordingNative::log_debug(const std::string& text) { debug_lines.push_back(text); }

void RecordingNative::log_warning(const std::string& text) { warning_lines.push_back(text); }

nlohmann::json RecordingNative::statistics() { return nlohmann::json::object(); }

nlohmann::json RecordingNative::audio_statistics() { return nlohmann::json::object(); }

std::optional<std::string> RecordingNative::start_rom_file(const std::string&) { return std::nullopt; }

std::optional<std::string> RecordingNative::start_packaged_rom() { return std::nullopt; }

std::optional<std::string> RecordingNative::choose_rom_file() { return std::nullopt; }

std::optional<Notice> RecordingNative::poll_notice() { return std::nullopt; }

std::optional<std::string> RecordingNative::private_rom_path() { return std::nullopt; }

void RecordingNative::set_paused(bool) {}

void RecordingNative::set_controller(int32_t, uint32_t, double, double) {}

bool RecordingNative::request_minimap_jump(double, double, double, double) { return false; }

void RecordingNative::set_game_image_rect(const input::GameImageRect&) {}

void RecordingNative::pulse_haptics(int32_t, int32_t) {}

void RecordingNative::set_haptics_enabled(bool) {}

void RecordingNative::request_exit(int32_t) {}

}  // namespace vorn::shell::testing

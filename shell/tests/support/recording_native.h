// A NativeApi for the shell's controller tests: it answers with a game view
// and an output size the test sets, and records the log lines it is given.
// Everything that would reach the session or the platform does nothing.
#pragma once

#include <string>
#include <vector>

#include "shell/native_api.h"

namespace vorn::shell::testing {

class RecordingNative : public NativeApi {
public:
    input::GameView view;                // what game_view answers
    OutputSize output{960, 720};         // what output_size answers
    std::vector<std::string> debug_lines;
    std::vector<std::string> warning_lines;
    int game_view_calls = 0;

    input::GameView game_view() override;
    OutputSize output_size() override;
    void log_debug(const std::string& text) override;
    void log_warning(const std::string& text) override;

    nlohmann::json statistics() override;
    nlohmann::json audio_statistics() override;
    std::optional<std::string> start_rom_file(const std::string& utf8_path) override;
    std::optional<std::string> start_packaged_rom() override;
    std::optional<std::string> choose_rom_file() override;
    std::optional<Notice> poll_notice() override;
    std::optional<std::string> private_rom_path() override;
    void set_paused(bool paused) override;
    void set_controller(int32_t port, uint32_t buttons, double stick_x, double stick_y) override;
    bool request_minimap_jump(double x, double y, double context, double field) override;
    void set_game_image_rect(const input::GameImageRect& rect) override;
    void pulse_haptics(int32_t duration_ms, int32_t strength) override;
    void set_haptics_enabled(bool enabled) override;
    void request_exit(int32_t code) override;
};

}  // namespace vorn::shell::testing

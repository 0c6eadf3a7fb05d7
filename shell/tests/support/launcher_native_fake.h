// A NativeApi for the launcher's tests: answers with the values a test sets
// and records the name of every operation called, in order. Operations the
// launcher has no business calling are recorded too, so a test can see them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "shell/native_api.h"

namespace vorn::shell::testing {

class LauncherNativeFake : public NativeApi {
public:
    input::GameView view;
    OutputSize output{960, 720};
    LaunchReadiness readiness;
    std::optional<desktop::ImportKind> pending;
    std::vector<std::string> calls;

    input::GameView game_view() override;
    OutputSize output_size() override;
    LaunchReadiness launch_readiness() override;
    std::optional<desktop::ImportKind> pending_import() override;

    nlohmann::json statistics() override;
    nlohmann::json audio_statistics() override;
    std::optional<std::string> start_rom_file(const std::string& utf8_path) override;
    std::optional<std::string> start_packaged_rom() override;
    std::optional<std::string> choose_rom_file() override;
    std::optional<std::string> choose_module_file() override;
    std::optional<Notice> poll_notice() override;
    std::optional<std::string> private_rom_path() override;
    void set_paused(bool paused) override;
    void set_controller(int32_t port, uint32_t buttons, double stick_x, double stick_y) override;
    bool request_minimap_jump(double x, double y, double context, double field) override;
    void set_game_image_rect(const input::GameImageRect& rect) override;
    void pulse_haptics(int32_t duration_ms, int32_t strength) override;
    void set_haptics_enabled(bool enabled) override;
    void request_exit(int32_t code) override;
    void log_debug(const std::string& text) override;
};

}  // namespace vorn::shell::testing

// A NativeApi for the shell's controller tests: it answers with a game view,
// an output size and the outcomes the test sets, and records the log lines,
// controller states, requests and other calls it is given. Nothing reaches a
// session or a platform.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "shell/native_api.h"

namespace vorn::shell::testing {

struct ControllerCall {
    int32_t port = 0;
    uint32_t buttons = 0;
    double stick_x = 0;
    double stick_y = 0;

    bool operator==(const ControllerCall&) const = default;
};

struct PointRequest {
    std::optional<Point> point;
    double field = 0;
};

class RecordingNative : public NativeApi {
public:
    input::GameView view;                // what game_view answers
    OutputSize output{960, 720};         // what output_size answers
    std::vector<std::string> debug_lines;
    std::vector<std::string> warning_lines;
    int game_view_calls = 0;

    // Outcomes the test sets.
    std::optional<std::string> start_error;     // of start_rom_file and start_packaged_rom
    std::function<void()> during_start;         // called inside either start call
    std::optional<std::string> choose_error;    // of choose_rom_file
    std::optional<std::string> private_rom;
    std::deque<Notice> notices;                 // poll_notice takes the first
    std::optional<desktop::ImportKind> import;  // what pending_import answers
    LaunchReadiness readiness;
    bool debug = true;                          // what debug_logging answers
    bool accept_requests = false;               // the minimap, direct cursor and pick requests
    nlohmann::json statistics_object = nlohmann::json::object();
    nlohmann::json audio_object = nlohmann::json::object();

    // What the controllers did: "start_rom_file <path>", "start_packaged_rom",
    // "choose_rom_file", "choose_module_file", "set_paused <0|1>",
    // "request_exit <code>", "set_haptics_enabled <0|1>", "pulse_haptics".
    std::vector<std::string> calls;
    std::vector<ControllerCall> controllers;
    std::vector<PointRequest> direct_requests;
    std::vector<PointRequest> pick_requests;
    std::vector<std::vector<double>> minimap_requests;  // x, y, context, field
    std::vector<input::GameImageRect> image_rects;

    input::GameView game_view() override;
    OutputSize output_size() override;
    void log_debug(const std::string& text) override;
    void log_warning(const std::string& text) override;
    bool debug_logging() override;

    nlohmann::json statistics() override;
    nlohmann::json audio_statistics() override;
    std::optional<std::string> start_rom_file(const std::string& utf8_path) override;
    std::optional<std::string> start_packaged_rom() override;
    std::optional<std::string> choose_rom_file() override;
    std::optional<std::string> choose_module_file() override;
    std::optional<Notice> poll_notice() override;
    std::optional<std::string> private_rom_path() override;
    LaunchReadiness launch_readiness() override;
    std::optional<desktop::ImportKind> pending_import() override;
    void set_paused(bool paused) override;
    void set_controller(int32_t port, uint32_t buttons, double stick_x, double stick_y) override;
    bool request_minimap_jump(double x, double y, double context, double field) override;
    bool request_direct_cursor(const std::optional<Point>& point, double field) override;
    bool request_cursor_pick(const std::optional<Point>& point, double field) override;
    void set_game_image_rect(const input::GameImageRect& rect) override;
    void pulse_haptics(int32_t duration_ms, int32_t strength) override;
    void set_haptics_enabled(bool enabled) override;
    void request_exit(int32_t code) override;

    // The lines that begin with "VORN <event> ", their JSON parsed.
    std::vector<nlohmann::json> lines_of(const std::string& event) const;
    // The controller calls of one port.
    std::vector<ControllerCall> port_calls(int32_t port) const;
};

}  // namespace vorn::shell::testing

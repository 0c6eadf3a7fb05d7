// The one interface through which the shell's controllers (input, touch,
// pause overlay, launcher) reach everything outside themselves: the game
// session, file dialogs and imports, the platform window, haptics and the
// log. The controllers hold a plain NativeApi pointer and never see the
// session, so they run over any implementation; the operations another
// platform may lack have default bodies here.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "desktop/file_import.h"
#include "input/game_image_rect.h"
#include "input/game_view.h"

namespace vorn::shell {

enum class NoticeKind : int32_t {
    progress = 0,   // game build progress; the text is the build's status line
    status = 1,     // a build or import finished and the game is starting; empty text
    error = 2,      // the error text
    needs_rom = 3,  // the game module was installed and no private ROM copy exists
};

struct Notice {
    int32_t kind = 0;  // a NoticeKind value
    std::string text;
};

// What the launcher may offer.
struct LaunchReadiness {
    bool module_import_offered = false;
    bool module_found = false;
    bool module_rejected = false;
    bool rom_copy_present = false;
};

struct Point {
    double x = 0;
    double y = 0;
};

struct OutputSize {
    double width = 0;
    double height = 0;
};

// Supplied by the application host and moved into the desktop implementation.
// An empty hook that is called throws std::bad_function_call.
struct NativeHooks {
    std::function<OutputSize()> output_size;         // the renderer's output size in pixels
    std::function<void(int32_t code)> request_exit;  // records the code and ends the main loop
    std::function<std::string()> renderer_name;      // empty when there is no renderer
};

class NativeApi {
public:
    virtual ~NativeApi() = default;

    // This frame's snapshot of the guest and the session.
    virtual input::GameView game_view() = 0;
    virtual nlohmann::json statistics() = 0;
    // The audio timing object; reading it resets its maxima.
    virtual nlohmann::json audio_statistics() = 0;
    // Start the game; the error text, or nothing on success.
    virtual std::optional<std::string> start_rom_file(const std::string& utf8_path) = 0;
    virtual std::optional<std::string> start_packaged_rom() = 0;
    // Open the file dialog; the error text, or nothing.
    virtual std::optional<std::string> choose_rom_file() = 0;
    virtual std::optional<std::string> choose_module_file() { return "Choosing a game module is not supported"; }
    // At most one progress, status or error notice per call.
    virtual std::optional<Notice> poll_notice() = 0;
    // UTF-8 path of the private ROM copy when it exists.
    virtual std::optional<std::string> private_rom_path() = 0;
    virtual LaunchReadiness launch_readiness() { return {}; }
    // The kind of the dialog or import still running.
    virtual std::optional<desktop::ImportKind> pending_import() { return std::nullopt; }
    virtual void set_paused(bool paused) = 0;
    // Controller state of port 1 or 2 for the guest.
    virtual void set_controller(int32_t port, uint32_t buttons, double stick_x, double stick_y) = 0;
    virtual bool request_minimap_jump(double x, double y, double context, double field) = 0;
    virtual bool request_direct_cursor(const std::optional<Point>& point, double field) {
        (void)point;
        (void)field;
        return false;
    }
    virtual bool request_cursor_pick(const std::optional<Point>& point, double field) {
        (void)point;
        (void)field;
        return false;
    }
    // Where the game image lies in the window.
    virtual void set_game_image_rect(const input::GameImageRect& rect) = 0;
    virtual void pulse_haptics(int32_t duration_ms, int32_t strength) = 0;
    virtual void set_haptics_enabled(bool enabled) = 0;
    virtual void request_exit(int32_t code) = 0;
    // The render output size in pixels.
    virtual OutputSize output_size() = 0;
    virtual void log_debug(const std::string& text) = 0;
    // Whether debug lines are written; callers skip building telemetry text when not.
    virtual bool debug_logging() { return true; }
    virtual void log_warning(const std::string& text) { log_debug(text); }
};

}  // namespace vorn::shell

// The application driver: the program hands its four callbacks (start-up,
// one frame, one event, shut-down) to run_app, which owns the event loop,
// paces the frames and turns the last result into the exit code.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/events.h"

namespace vorn::platform {

enum class AppResult {
    continue_running,
    success,
    failure,
};

struct AppCallbacks {
    // Builds the state; anything but continue_running ends the program.
    std::function<AppResult(void** state, int argc, char** argv)> init;
    std::function<AppResult(void* state)> iterate;
    std::function<AppResult(void* state, const Event& event)> event;
    // Runs exactly once, also after a failed init, with the result that ended
    // the program.
    std::function<void(void* state, AppResult result)> quit;
};

// Runs init, then events and frames until a callback returns anything but
// continue_running, then quit; shuts the platform down and returns 0 for
// success, 1 for failure.
int run_app(int argc, char** argv, const AppCallbacks& callbacks);

// The hint that paces the frames: a positive number caps iterate at that many
// calls per second, and events are handled as they arrive in between (the
// program sets "240" for low latency, or the display's refresh rate when
// presenting does not wait for the display); otherwise frames run free.
inline constexpr const char* hint_main_callback_rate = "SDL_MAIN_CALLBACK_RATE";
inline constexpr const char* hint_touch_mouse_events = "SDL_TOUCH_MOUSE_EVENTS";
inline constexpr const char* hint_mouse_touch_events = "SDL_MOUSE_TOUCH_EVENTS";

bool set_hint(const std::string& name, const std::string& value);
// The hint's value; empty when it is not set.
std::string hint(const std::string& name);

// Name, version and identifier of the program, shown by the desktop where it
// names applications.
void set_app_metadata(const std::string& name, const std::string& version, const std::string& identifier);

enum InitFlags : uint32_t {
    init_video = 1u << 0,
    init_gamepad = 1u << 1,
    init_events = 1u << 2,
};
// Starts the given parts of the platform; false with the error text set.
bool init(uint32_t flags);
// Ends every part of the platform (run_app does this after quit); after the
// display was lost, every part but the video system, which would talk to it.
void shutdown();
// After init with video: the name of the video driver the platform took by
// itself although it shows nothing ("offscreen" or "dummy", its fallbacks
// when it finds no display); nothing when the user named the driver
// (SDL_VIDEODRIVER) or the driver has a display.
std::optional<std::string> displayless_video_driver();

// A display that the environment names for the video system to open when no
// video driver is named.
struct NamedDisplay {
    std::string system;    // "X11" or "Wayland"
    std::string variable;  // "DISPLAY" or "WAYLAND_DISPLAY"
    std::string value;
};
// The displays named by DISPLAY and WAYLAND_DISPLAY, in that order, each
// only when its variable is set and not empty.
std::vector<NamedDisplay> displays_named_by_environment();

// Nanoseconds since the platform layer was first used; never goes back.
uint64_t ticks_ns();
// The version of the SDL library in use, "major.minor.patch".
std::string linked_version();

}  // namespace vorn::platform

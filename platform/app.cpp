#include "platform/app.h"

#include <SDL2/SDL.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/display.h"
#include "platform/display_watch.h"
#include "platform/file_dialog.h"
#include "platform/pushed_events.h"
#include "platform/sdl_error.h"

namespace vorn::platform {

namespace {

using Clock = std::chrono::steady_clock;

const Clock::time_point clock_start = Clock::now();

// The pause between frames that the rate hint asks for; zero runs free.
Clock::duration frame_interval() {
    const std::string rate = hint(hint_main_callback_rate);
    if (rate.empty()) {
        return Clock::duration::zero();
    }
    char* end = nullptr;
    const double per_second = std::strtod(rate.c_str(), &end);
    if (end == rate.c_str() || *end != '\0' || !(per_second > 0)) {
        return Clock::duration::zero();
    }
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / per_second));
}

// Hands every waiting event to the program; the first result that is not
// continue_running ends the loop.
AppResult dispatch_events(const AppCallbacks& callbacks, void* state) {
    Event event;
    while (poll_event(event)) {
        const AppResult result = callbacks.event(state, event);
        if (result != AppResult::continue_running) {
            return result;
        }
    }
    return AppResult::continue_running;
}

// Until the next frame is due, hands each event to the program as it
// arrives, so a paced loop answers input as soon as an unpaced one would.
// The platform's wait counts whole milliseconds; the rest is slept.
AppResult wait_for_frame(const AppCallbacks& callbacks, void* state, Clock::time_point due) {
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(due - Clock::now());
        Event event;
        if (left.count() < 1 || !wait_event(event, static_cast<uint32_t>(left.count()))) {
            break;
        }
        const AppResult result = callbacks.event(state, event);
        if (result != AppResult::continue_running) {
            return result;
        }
    }
    std::this_thread::sleep_until(due);
    return AppResult::continue_running;
}

AppResult run_frames(const AppCallbacks& callbacks, void* state) {
    Clock::time_point next_frame = Clock::now();
    for (;;) {
        AppResult result = dispatch_events(callbacks, state);
        if (result != AppResult::continue_running) {
            return result;
        }
        result = callbacks.iterate(state);
        if (result != AppResult::continue_running) {
            return result;
        }
        const Clock::duration interval = frame_interval();
        if (interval > Clock::duration::zero()) {
            // Frames keep to a fixed grid; a late frame starts the grid anew.
            next_frame += interval;
            const Clock::time_point now = Clock::now();
            if (next_frame > now) {
                result = wait_for_frame(callbacks, state, next_frame);
                if (result != AppResult::continue_running) {
                    return result;
                }
            } else {
                next_frame = now;
            }
        }
    }
}

}  // namespace

int run_app(int argc, char** argv, const AppCallbacks& callbacks) {
    void* state = nullptr;
    AppResult result = callbacks.init(&state, argc, argv);
    if (result == AppResult::continue_running) {
        result = run_frames(callbacks, state);
    }
    callbacks.quit(state, result);
    shutdown();
    return result == AppResult::success ? 0 : 1;
}

bool set_hint(const std::string& name, const std::string& value) {
    return SDL_SetHint(name.c_str(), value.c_str()) == SDL_TRUE;
}

std::string hint(const std::string& name) {
    const char* value = SDL_GetHint(name.c_str());
    return value != nullptr ? value : "";
}

void set_app_metadata(const std::string& name, const std::string& /*version*/, const std::string& /*identifier*/) {
    // SDL 2 shows only the name (in the desktop's audio and screen-saver
    // lists); version and identifier have no place there.
    SDL_SetHint(SDL_HINT_APP_NAME, name.c_str());
}

bool init(uint32_t flags) {
    Uint32 sdl_flags = 0;
    if (flags & init_video) sdl_flags |= SDL_INIT_VIDEO;
    if (flags & init_gamepad) sdl_flags |= SDL_INIT_GAMECONTROLLER;
    if (flags & init_events) sdl_flags |= SDL_INIT_EVENTS;
    if (flags & init_video) watch_protocol_errors();
    if (SDL_InitSubSystem(sdl_flags) != 0) {
        take_sdl_error();
        return false;
    }
    return true;
}

std::optional<std::string> displayless_video_driver() {
    const char* chosen = SDL_GetHint(SDL_HINT_VIDEODRIVER);  // the environment variable or the hint
    const char* driver = SDL_GetCurrentVideoDriver();
    if ((chosen != nullptr && *chosen != '\0') || driver == nullptr) {
        return std::nullopt;
    }
    const std::string name = driver;
    if (name == "offscreen" || name == "dummy") {
        return name;
    }
    return std::nullopt;
}

std::vector<NamedDisplay> displays_named_by_environment() {
    std::vector<NamedDisplay> named;
    const struct {
        const char* system;
        const char* variable;
    } variables[] = {{"X11", "DISPLAY"}, {"Wayland", "WAYLAND_DISPLAY"}};
    for (const auto& entry : variables) {
        const char* value = std::getenv(entry.variable);
        if (value != nullptr && *value != '\0') {
            named.push_back({entry.system, entry.variable, value});
        }
    }
    return named;
}

void shutdown() {
    cancel_dialogs();
    if (display_lost()) {
        // Closing the video system would talk to the lost display (SDL keeps
        // more than one connection to it): only the other parts end.
        SDL_QuitSubSystem(SDL_WasInit(SDL_INIT_EVERYTHING) & ~SDL_INIT_VIDEO);
    } else {
        SDL_Quit();
    }
    forget_pushed_events();
}

uint64_t ticks_ns() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - clock_start).count());
}

std::string linked_version() {
    SDL_version version;
    SDL_GetVersion(&version);
    return std::to_string(version.major) + "." + std::to_string(version.minor) + "." + std::to_string(version.patch);
}

}  // namespace vorn::platform

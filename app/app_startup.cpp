// Start-up: builds the application state step by step; any exception after
// the window exists leaves the partial state for app_quit.
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app_callbacks.h"
#include "app/app_state.h"
#include "desktop/platform_services.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "shell/layout_store.h"
#include "shell/setting_table.h"

namespace vorn::app {
namespace {

constexpr const char* window_title = "Dunehaven 64";
constexpr int window_width = 960;
constexpr int window_height = 720;
constexpr int default_frame_rate = 60;

void apply_log_level(const shell::Settings& settings) {
    const std::string word = shell::read_text(settings, shell::Setting::log_level);
    if (word.empty()) {
        return;
    }
    log::Level level;
    if (log::parse_level(word, level)) {
        log::set_level(level);
    } else {
        log::warning("Unknown vorn.log_level \"%s\" (debug, info, warning, error); using info", word.c_str());
    }
}

shell::NativeHooks make_hooks(AppState& state) {
    shell::NativeHooks hooks;
    hooks.output_size = [&state] {
        const auto [width, height] = state.presentation.output_size();
        return shell::OutputSize{width, height};
    };
    hooks.request_exit = [&state](int32_t code) {
        state.exit_code = code;
        state.exit_requested = true;
    };
    hooks.renderer_name = [&state] { return state.presentation.renderer_name(); };
    return hooks;
}

// A present that does not wait for the display (the software renderer) returns
// at once, and the loop would take a whole core drawing frames nobody sees:
// the frames keep to the display's refresh (60 Hz when it is unknown) instead.
// A rate already asked for (low latency, the environment) stays.
void pace_frames(const AppState& state) {
    if (state.presentation.waits_for_display() || !platform::hint(platform::hint_main_callback_rate).empty()) {
        return;
    }
    const int refresh = state.window->refresh_rate();
    const int rate = refresh > 0 ? refresh : default_frame_rate;
    platform::set_hint(platform::hint_main_callback_rate, std::to_string(rate));
    log::info("VORN frames paced at %d Hz", rate);
}

// Steps after the window: the presentation, the shell and its controllers.
void build_shell(AppState& state, bool low_latency, const ShellFactory& factory) {
    desktop::set_dialog_parent(state.window.get());
    const bool vsync = !low_latency;
    const std::string icon = program_file_path("launcher-icon.png");
    const std::string font = program_file_path("DejaVuSansMono-Bold.ttf");
    const std::string driver = shell::read_text(state.settings, shell::Setting::render_driver);
    state.presentation.init(state.window.get(), driver, font, icon, vsync);
    pace_frames(state);

    state.native = factory.native(state.settings, make_hooks(state));
    state.native->configure();
    // Paths are UTF-8 bytes on this platform.
    const std::filesystem::path layout = std::filesystem::path(state.native->storage_folder()) / "touch-layout-v2.json";
    if (const std::optional<std::string> refusal = state.native->storage_refusal()) {
        state.layout_store = std::make_unique<shell::FileLayoutStore>(layout, *refusal);
    } else {
        state.layout_store = std::make_unique<shell::FileLayoutStore>(layout);
    }
    state.input_controller = factory.input_controller(&state.input, *state.native, &state.settings);
    state.touch_controller =
        factory.touch_controller(&state.input, *state.native, &state.settings, state.layout_store.get());
    state.pause_overlay = std::make_unique<shell::PauseOverlay>(&state.input, &state.native->api());
    state.launcher_panel =
        std::make_unique<shell::LauncherPanel>(&state.input, &state.native->api(), state.presentation.icon != nullptr);
    state.input_controller->start();
    state.touch_controller->start();
    platform::add_event_watch(lifecycle_watch, &state);
}

// Why no window can be seen: the displays the environment named could not be
// opened, or it named none.
std::string no_display_text(const std::string& driver, const std::vector<platform::NamedDisplay>& named) {
    std::string unopened;
    for (size_t index = 0; index < named.size(); ++index) {
        const platform::NamedDisplay& display = named[index];
        unopened += (index == 0 ? "" : " and ") + std::string("the ") + display.system + " display \"" + display.value +
                    "\" (" + display.variable + ")";
    }
    const std::string cause = named.empty() ? "SDL found none and" : unopened + " could not be opened, and SDL";
    return "No display: " + cause + " fell back to its \"" + driver +
           "\" video driver, where no window can be seen. Run vorn-app in a desktop session, or under xvfb-run.";
}

}  // namespace

std::string program_file_path(const std::string& name) { return platform::base_path() + name; }

platform::AppResult app_init(void** out, int argc, char** argv, const ShellFactory& factory) {
    *out = nullptr;
    auto state = std::make_unique<AppState>();
    try {
        state->settings.parse_command_line(argc, argv);
        const bool low_latency = shell::read_on_off(state->settings, shell::Setting::low_latency_present);
        if (low_latency) {
            platform::set_hint(platform::hint_main_callback_rate, "240");
        }
        apply_log_level(state->settings);
        platform::set_app_metadata(window_title, "1.0", "org.vorn.dunehaven64");
        // Touches do not also arrive as mouse events, nor mouse events as touches.
        platform::set_hint(platform::hint_touch_mouse_events, "0");
        platform::set_hint(platform::hint_mouse_touch_events, "0");
        if (!platform::init(platform::init_video | platform::init_gamepad | platform::init_events)) {
            log::error("SDL initialization: %s", platform::last_error().c_str());
            return platform::AppResult::failure;
        }
        // Without a display the program would run unseen and never end.
        if (const std::optional<std::string> driver = platform::displayless_video_driver()) {
            log::error("%s", no_display_text(*driver, platform::displays_named_by_environment()).c_str());
            return platform::AppResult::failure;
        }
        state->window = platform::Window::create(window_title, window_width, window_height,
                                                 platform::window_resizable | platform::window_high_pixel_density);
        if (!state->window) {
            log::error("Window creation: %s", platform::last_error().c_str());
            return platform::AppResult::failure;
        }
        build_shell(*state, low_latency, factory);
        state->frame_start_ns = platform::ticks_ns();
    } catch (const std::exception& failure) {
        log::error("VORN initialization: %s", failure.what());
        *out = state.release();
        return platform::AppResult::failure;
    }
    *out = state.release();
    return platform::AppResult::continue_running;
}

bool lifecycle_watch(void* userdata, const platform::Event& event) {
    auto* state = static_cast<AppState*>(userdata);
    if (event.type == platform::EventType::will_enter_background ||
        event.type == platform::EventType::did_enter_foreground) {
        state->native->set_suspended(event.type == platform::EventType::will_enter_background);
        state->lifecycle_stamp.exchange(platform::ticks_ns());
    }
    return true;
}

}  // namespace vorn::app

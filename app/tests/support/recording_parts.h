// Stand-ins for the shell parts that record what the application asks of
// them, for the event table and frame loop tests; and a rig that runs the
// application's start-up on the platform's dummy video driver.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/shell_parts.h"
#include "platform/app.h"
#include "recording_native.h"

namespace vorn::app::testing {

// One action as a receiver saw it.
struct Received {
    std::string receiver;  // "touch" or "input"
    shell::ActionEvent event;
};

// Shared by the three parts; outlives the application state.
struct Recorder {
    std::vector<Received> actions;
    std::vector<std::string> calls;  // "input.start", "native.lifecycle 2", ...
    // Whether the touch controller consumes an event (default: declines all).
    std::function<bool(const shell::ActionEvent&)> touch_consumes;
    // Run by the input controller's update (for example to request an exit).
    std::function<void()> on_input_update;
    bool probe_armed = false;
    int touch_layer_reads = 0;
    shell::NativeHooks hooks;  // what the native interface was given
    shell::testing::RecordingNative* api = nullptr;  // what the controllers see; set once made

    // The actions the input controller saw, by name.
    std::vector<shell::ActionEvent> input_actions() const;
    bool called(const std::string& call) const;
};

ShellFactory recording_factory(Recorder& recorder);

// Runs app_init with the recording parts on the dummy video driver, storage
// in a fresh temporary folder, and the given further arguments; app_quit and
// the platform shut-down at the end.
class AppRig {
public:
    explicit AppRig(std::vector<std::string> arguments = {});
    ~AppRig();
    platform::AppResult init();
    AppState& state() { return *static_cast<AppState*>(state_); }
    bool has_state() const { return state_ != nullptr; }
    void quit();

    Recorder recorder;
    std::filesystem::path storage;
    // The shell's own input and touch controllers instead of recording ones.
    bool shell_controllers = false;
    // All of the program's own parts: the shell's native interface too.
    bool program_parts = false;

private:
    std::vector<std::string> arguments_;
    void* state_ = nullptr;
    bool quit_ = false;
};

}  // namespace vorn::app::testing

// The application's four callbacks for the platform's main-callback driver:
// start-up, one frame, one event and shut-down. The application never runs
// an event loop of its own.
#pragma once

#include <cstdint>
#include <string>

#include "app/shell_parts.h"
#include "platform/app.h"
#include "platform/events.h"

namespace vorn::app {

// Builds the state (window "Dunehaven 64", presentation, shell parts made by
// the factory, controllers started). Continue with *state set, or failure:
// with *state null when the platform or the window failed, else with the
// partly built state for app_quit to tear down.
platform::AppResult app_init(void** state, int argc, char** argv, const ShellFactory& factory);
// One frame: continue, or success / failure once the shell asked to exit
// with code 0 / another code; failure after an exception.
platform::AppResult app_iterate(void* state);
// One event: success for quit and terminate, failure for a lost display
// (logged with its name), a window another program destroyed and after an
// exception, continue otherwise.
platform::AppResult app_event(void* state, const platform::Event& event);
// Tears everything down in order; does nothing for a null state.
void app_quit(void* state, platform::AppResult result);

// The four callbacks, with the factory for start-up.
platform::AppCallbacks app_callbacks(ShellFactory factory);

// The program's folder (ending in a separator; empty when unknown) followed
// by the name.
std::string program_file_path(const std::string& name);
// "occluded" and/or "unfocused" (comma-separated), or empty.
std::string window_state_text(uint32_t window_flags);
// The event watch: background and foreground transitions suspend and resume
// the game and stamp the time; always true.
bool lifecycle_watch(void* state, const platform::Event& event);

}  // namespace vorn::app

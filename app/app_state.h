// The application's state between the platform's four callbacks: one heap
// object made at start-up and destroyed at quit. Members are declared, and so
// built, in start-up order and destroyed in reverse, so every controller goes
// before the input model, the native interface and the settings it points to.
// Main thread only, except `lifecycle_stamp` (the lifecycle watch writes it).
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "app/shell_parts.h"
#include "shell/loop_gap_monitor.h"
#include "gfx/presentation/presentation.h"
#include "input/input_model.h"
#include "platform/gamepad.h"
#include "platform/window.h"
#include "shell/launcher_panel.h"
#include "shell/layout_store.h"
#include "shell/pause_overlay.h"
#include "shell/settings.h"

namespace vorn::app {

// An open gamepad and the player slot (0 or 1) it plays for.
struct OpenGamepad {
    int32_t slot = 0;
    std::unique_ptr<platform::Gamepad> pad;
};

struct AppState {
    shell::Settings settings;
    std::unique_ptr<platform::Window> window;
    desktop::Presentation presentation;
    std::unique_ptr<AppNative> native;
    input::InputModel input;
    std::unique_ptr<shell::LayoutStore> layout_store;
    std::unique_ptr<AppInputController> input_controller;
    std::unique_ptr<AppTouchController> touch_controller;
    std::unique_ptr<shell::PauseOverlay> pause_overlay;
    std::unique_ptr<shell::LauncherPanel> launcher_panel;
    uint64_t frame_start_ns = 0;
    shell::LoopGapMonitor loop_gap;
    std::atomic<uint64_t> lifecycle_stamp{0};
    uint64_t seen_lifecycle_stamp = 0;
    int32_t exit_code = 0;
    bool exit_requested = false;
    bool render_reset_pending = false;
    std::map<uint32_t, OpenGamepad> gamepads;  // by joystick instance id
    std::map<std::pair<int32_t, std::string>, double> held_axes;  // (slot, action) to the last value sent
};

}  // namespace vorn::app

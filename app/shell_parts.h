// The shell objects the application drives, seen through the few operations
// the entry calls on them, so that the frame loop and the event table run
// over the real shell in the program and over recording stand-ins in tests.
// The program's parts wrap the shell's native interface and controllers;
// `ShellFactory` makes them during start-up.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gfx/presentation/overlay_item.h"
#include "gfx/presentation/rgba_image.h"
#include "input/input_model.h"
#include "shell/action_event.h"
#include "shell/layout_store.h"
#include "shell/native_api.h"
#include "shell/settings.h"

namespace vorn::app {

// The shell's native interface over the game session.
class AppNative {
public:
    virtual ~AppNative() = default;
    // What the controllers see.
    virtual shell::NativeApi& api() = 0;
    // Settles the storage folder (created) and the shell's other settings;
    // throws std::runtime_error when the folder is unavailable.
    virtual void configure() = 0;
    // UTF-8 path of the storage folder once configured.
    virtual std::string storage_folder() const = 0;
    // Why this program may not write in the storage folder (another program
    // holds it); nothing when it may.
    virtual std::optional<std::string> storage_refusal() const = 0;
    // The newest guest image to upload, or nothing when there is nothing new.
    virtual std::optional<desktop::RgbaImage> fetch_frame() = 0;
    virtual bool frame_present() const = 0;
    virtual uint32_t image_width() const = 0;
    virtual uint32_t image_height() const = 0;
    // Whether a GPU-probe run owns the window (then no overlay is drawn).
    virtual bool probe_armed() const = 0;
    virtual void capture_gpu_probe(const std::function<desktop::WindowReadback()>& read_window) = 0;
    // 0 focus lost, 1 focus gained, 2 minimized, 3 restored.
    virtual void lifecycle_event(int event) = 0;
    // May be called from the thread that reports background transitions.
    virtual void set_suspended(bool suspended) = 0;
    // Ends imports and stops the game session.
    virtual void shutdown() = 0;
};

// The second receiver of every action: device inputs, pause, dialogs, launcher
// buttons; it may start the game.
class AppInputController {
public:
    virtual ~AppInputController() = default;
    virtual void start() = 0;
    virtual void update(double dt) = 0;
    // 0 focus lost, 1 focus gained, 2 minimized, 3 restored, 4 pixel size changed.
    virtual void window_event(int kind) = 0;
    virtual void handle_action(shell::ActionEvent& event) = 0;
    virtual void stop() = 0;
};

// The first receiver of every action: the on-screen controller and gestures.
class AppTouchController {
public:
    virtual ~AppTouchController() = default;
    virtual void start() = 0;
    virtual void update(double dt) = 0;
    // True when consumed.
    virtual bool handle_action(shell::ActionEvent& event) = 0;
    virtual void stop() = 0;
    // The touch layer the presentation draws.
    virtual const std::vector<desktop::OverlayItem>& layer() const = 0;
};

// Makes the three parts during start-up, in start-up's order.
struct ShellFactory {
    std::function<std::unique_ptr<AppNative>(shell::Settings& settings, shell::NativeHooks&& hooks)> native;
    std::function<std::unique_ptr<AppInputController>(input::InputModel* model, AppNative& native,
                                                      shell::Settings* settings)>
        input_controller;
    std::function<std::unique_ptr<AppTouchController>(input::InputModel* model, AppNative& native,
                                                      shell::Settings* settings, shell::LayoutStore* store)>
        touch_controller;
};

}  // namespace vorn::app

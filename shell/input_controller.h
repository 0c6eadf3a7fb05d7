// The main-loop object that owns the application's device input and the
// start of a game. At start-up it applies the input settings, loads the input
// recipe and starts the game from the packaged ROM, the ROM named on the
// command line or the private ROM copy. Every action the touch controller
// did not consume reaches it: gamepads connect to the on-screen controller,
// actions feed the device mapping, "pause" toggles the user pause and, while
// no game runs, keys and pointer presses on the launcher open file dialogs.
// Once per frame its update plays the recipe, merges the input sources per
// player, hands the result to the session and writes the telemetry lines.
// Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "input/controller_state.h"
#include "input/device_inputs.h"
#include "input/game_view.h"
#include "input/haptics.h"
#include "input/input_model.h"
#include "shell/action_event.h"
#include "shell/input_recipe.h"
#include "shell/native_api.h"
#include "shell/number_text.h"
#include "shell/settings.h"

namespace vorn::shell {

// The last minimap jump the session accepted, until the view shows it applied.
struct MinimapProbe {
    double requested_field = 0;  // the view's field at the request
    double jump_count = 0;       // the view's applied-jump count at the request
};

// What the interface selection line's text is made of: equal parts make
// the same text.
struct SelectionParts {
    std::optional<std::string> mode;
    std::optional<double> token;
    std::vector<std::pair<double, double>> selected;  // group and id of each selected item
    std::optional<double> carousel;
};

class InputController {
public:
    // The three pointers are not owned and must outlive the controller.
    InputController(input::InputModel* model, NativeApi* native, Settings* settings);

    // Applies the input settings, loads the recipe (its errors are thrown)
    // and, unless a GPU probe is armed, starts a game when one is named.
    void start();
    // One action that the touch controller did not consume.
    void handle_action(const std::string& action, const ActionEvent& event);
    // 0 focus lost, 1 focus gained, 2 minimized, 3 restored, 4 resized.
    void window_event(int32_t kind);
    void stop();
    // "vorn.debug_input" is on, read at every call.
    bool debug_input() const;
    void set_paused(bool paused);
    void set_status(int32_t kind, std::string text);
    // Once per frame; dt is the frame time in seconds.
    void update(double dt);

    std::vector<ScriptStep> steps;
    double clock = 0;  // seconds: the sum of the frame times since start
    bool paused_by_key = false;
    input::InputModel* model;
    NativeApi* native;
    Settings* settings;
    input::DeviceInputs devices;
    input::HapticTracker haptic_tracker;
    double next_statistics_time = 0;
    bool pause_at_done = false;
    bool resume_at_done = false;
    bool ui_automation_active = false;
    bool direct_mouse = true;
    bool direct_touch = true;
    std::optional<std::string> last_ui_line;
    std::optional<MinimapProbe> minimap_probe;
    std::map<int32_t, input::ControllerState> last_pad;

private:
    struct Frame;
    struct PlayerFrame;

    // The recipe steps each playback pass still has to look at, in recipe
    // order: a played-out step (a key released, a one-shot step fired, a hold
    // whose window has passed) leaves its list, so a long recipe costs a
    // frame only what is still to come. Rebuilt by start and whenever
    // `steps` changes its size or storage.
    struct RecipeQueues {
        std::vector<size_t> keys;
        std::vector<size_t> one_shots;
        std::vector<size_t> holds;
        const ScriptStep* built_for = nullptr;
        size_t built_size = 0;
    };
    RecipeQueues recipe_queues_;
    // The parts of last_ui_line, so that a frame showing the same selection
    // formats no text; empty until the first debug frame.
    std::optional<SelectionParts> selection_parts_;
    // An error notice of the game for the touch HUD's notice line, held until
    // frames are shown.
    std::string game_notice_;
    void queue_recipe_steps();

    void request_launcher_dialog(int32_t button, const std::string& pointer, bool released);
    void update_launcher_choice();
    void take_notice();
    void timed_pause();
    void merge_player(Frame& frame, int32_t player);
    void steer_cursor_directly(const Frame& frame, PlayerFrame& player, input::ControllerState& state);
    void hand_over_minimap_jump(const Frame& frame, PlayerFrame& player, input::ControllerState& state);

    // Recipe playback.
    void play_key_steps(const Frame& frame);
    void play_one_shot_steps(const Frame& frame);
    void play_hold_steps(const Frame& frame, int32_t player, PlayerFrame& merge, input::ControllerState& state);
    void play_pointer_step(const Frame& frame, ScriptStep& step);

    // Telemetry lines.
    void log_line(const std::string& event, const nlohmann::json& object);
    void log_interface_lines(const Frame& frame);
    void log_minimap_result(const Frame& frame);
    void log_pad(const Frame& frame, int32_t player, const PlayerFrame& merge, const input::ControllerState& state);
    void log_statistics();
};

}  // namespace vorn::shell

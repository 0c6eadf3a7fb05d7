// Start-up: the input settings, the recipe, then the game named by the
// settings. Both start calls are synchronous, so the "Loading" status stays
// until the call returns.
#include <optional>
#include <string>

#include "shell/input_controller.h"
#include "shell/setting_table.h"

namespace vorn::shell {

namespace {

constexpr auto status_kind = static_cast<int32_t>(NoticeKind::status);
constexpr auto start_error_kind = static_cast<int32_t>(NoticeKind::error);

// Shows `loading`, makes the start call and shows its outcome; a failure is
// also logged with `warning_prefix`.
template <typename StartCall>
void start_game(InputController& controller, const char* loading, const char* warning_prefix, StartCall start_call) {
    controller.set_status(status_kind, loading);
    if (const std::optional<std::string> error = start_call()) {
        controller.set_status(start_error_kind, *error);
        controller.native->log_warning(warning_prefix + *error);
    } else {
        controller.set_status(status_kind, "Starting game...");
    }
}

}  // namespace

void InputController::start() {
    native->set_haptics_enabled(read_on_off(*settings, Setting::haptics));
    direct_mouse = read_on_off(*settings, Setting::direct_mouse);
    direct_touch = read_on_off(*settings, Setting::direct_touch);
    clock = 0;
    paused_by_key = false;
    next_statistics_time = 0;
    model->paused = false;
    steps.clear();
    recipe_queues_ = {};

    const std::string recipe = read_text(*settings, Setting::inputs);
    if (!recipe.empty()) load_input_recipe(recipe, steps);
    if (!read_text(*settings, Setting::gpu_probe).empty()) return;

    if (read_on_off(*settings, Setting::bundled_rom)) {
        start_game(*this, "Loading bundled ROM...", "VORN bundled ROM load failed: ",
                   [&] { return native->start_packaged_rom(); });
        return;
    }
    std::string rom = read_text(*settings, Setting::rom);
    if (rom.empty()) rom = native->private_rom_path().value_or("");
    if (rom.empty()) return;
    start_game(*this, "Loading ROM...", "VORN load failed: ", [&] { return native->start_rom_file(rom); });
}

}  // namespace vorn::shell

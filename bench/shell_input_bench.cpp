// The input controller's frame update with a recipe of 10,000 steps that
// have all been played out (key steps pressed and released, one-shot steps
// fired, hold windows over) beside the baseline update without a recipe,
// and the baseline with debug input on while no telemetry line is due. All
// run on the play screen with the recording NativeApi, whose records are
// emptied every frame.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "input/input_model.h"
#include "shell/input_controller.h"
#include "shell/settings.h"
#include "shell/tests/support/recording_native.h"
#include "support/game_screens.h"

namespace vorn::shell {
namespace {

constexpr double now = 1000;
constexpr int recipe_steps = 10000;

std::vector<ScriptStep> played_out_recipe() {
    std::vector<ScriptStep> steps(recipe_steps);
    for (int i = 0; i < recipe_steps; ++i) {
        ScriptStep& step = steps[i];
        step.field = i % 100;
        switch (i % 4) {
            case 0:
                step.key = "a";
                step.started = true;
                step.released = true;
                step.release_field = step.field + 6;
                break;
            case 1:
                step.pointer = {{"mouse", "down", 100, 120}};
                step.started = true;
                break;
            case 2:
                step.point = {{150, 100}};
                step.started = true;
                break;
            default:
                step.duration = 10;  // a hold whose window is over
                step.buttons = 0x8000;
                break;
        }
    }
    return steps;
}

void run_updates(benchmark::State& state, const char* settings_text, std::vector<ScriptStep> steps) {
    input::InputModel model;
    model.pad.visible = false;
    testing::RecordingNative native;
    native.view = input::test_support::play_screen(now);
    Settings settings;
    settings.parse_text(settings_text);
    InputController controller(&model, &native, &settings);
    controller.steps = std::move(steps);
    controller.update(0);  // the first frame's statistics and telemetry lines
    for (auto _ : state) {
        controller.update(0);
        native.controllers.clear();
        native.image_rects.clear();
        native.direct_requests.clear();
        native.pick_requests.clear();
        native.debug_lines.clear();
    }
    benchmark::DoNotOptimize(native.controllers.data());
}

void BM_UpdateBaseline(benchmark::State& state) { run_updates(state, "", {}); }
BENCHMARK(BM_UpdateBaseline);

void BM_UpdatePlayedOutRecipe(benchmark::State& state) { run_updates(state, "", played_out_recipe()); }
BENCHMARK(BM_UpdatePlayedOutRecipe);

void BM_UpdateDebugInputNoLineDue(benchmark::State& state) { run_updates(state, "vorn.debug_input=1", {}); }
BENCHMARK(BM_UpdateDebugInputNoLineDue);

}  // namespace
}  // namespace vorn::shell

BENCHMARK_MAIN();

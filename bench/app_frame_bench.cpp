// One frame of vorn-app (app_iterate) with the shell's own input and touch
// controllers, the pause banner and the launcher panel, on the game screen
// with no new guest image, beside the baseline of drawing and presenting the
// same layers with the same presentation. The ratio is what the shell's work
// adds to a frame. Dummy video driver, software renderer.
#include <benchmark/benchmark.h>

#include "app/app_callbacks.h"
#include "app/tests/support/recording_parts.h"
#include "support/game_screens.h"

namespace vorn::app {
namespace {

struct GameScreenApp {
    GameScreenApp() {
        rig.shell_controllers = true;
        if (rig.init() != platform::AppResult::continue_running) {
            return;
        }
        input::GameView view = input::test_support::play_screen(1000);
        view.presented = 500;
        rig.recorder.api->view = view;
        app_iterate(&rig.state());  // the launcher dismisses itself
        ready = true;
    }
    testing::AppRig rig;
    bool ready = false;
};

void BM_AppFrame(benchmark::State& bench) {
    GameScreenApp app;
    if (!app.ready) {
        bench.SkipWithError("start-up failed");
        return;
    }
    for (auto _ : bench) {
        benchmark::DoNotOptimize(app_iterate(&app.rig.state()));
    }
}
BENCHMARK(BM_AppFrame)->Unit(benchmark::kMicrosecond);

void BM_DrawAndPresentBaseline(benchmark::State& bench) {
    GameScreenApp app;
    if (!app.ready) {
        bench.SkipWithError("start-up failed");
        return;
    }
    AppState& state = app.rig.state();
    for (auto _ : bench) {
        state.presentation.draw(state.native->frame_present(), state.native->image_width(),
                                state.native->image_height(), &state.touch_controller->layer(),
                                &state.launcher_panel->items, &state.pause_overlay->banner);
        state.presentation.present();
    }
}
BENCHMARK(BM_DrawAndPresentBaseline)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vorn::app

BENCHMARK_MAIN();
